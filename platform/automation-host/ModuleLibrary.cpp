#include "ModuleLibrary.h"

#include "AutomationError.h"
#include "ClassRegistry.h"
#include "platform/system/SystemErrorText.h"
#include "TrustedPath.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace automation {

namespace {

using Code = AutomationError::Code;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity identityOf(const struct stat &st) { return {st.st_dev, st.st_ino}; }

// The loader knows an object by the name it was loaded under, and hands it
// back when the name comes again, whatever file stands there by then. So
// the file each object was loaded from is noted when it is first loaded
// through here, and stays noted while the object stays loaded.
std::mutex loading;
std::map<const link_map *, FileIdentity> loadedFrom;

const link_map *linkMapOf(void *handle)
{
    link_map *map = nullptr;
    return ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// The file the object of handle was loaded from; nullopt when unknown.
std::optional<FileIdentity> loadedFile(const link_map *map)
{
    if (!map || !map->l_name)
        return std::nullopt;
    if (const auto noted = loadedFrom.find(map); noted != loadedFrom.end())
        return noted->second;
    struct stat st {};
    if (::stat(map->l_name, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::string loaderMessage()
{
    const char *e = dlerror();
    return e ? e : "неизвестная причина";
}

} // namespace

std::shared_ptr<ModuleLibrary> ModuleLibrary::open(const std::string &path) { return load(path, openChecked(path)); }

TrustedOpen ModuleLibrary::openChecked(const std::string &path)
{
    auto file = openTrusted(path, Owners::UserOrRoot);
    switch (file.status) {
    case TrustedOpen::Status::Missing:
        throw AutomationError(Code::ModuleNotFound, "Не найден модуль " + path + ": " + file.reason);
    case TrustedOpen::Status::Failed:
        throw AutomationError(Code::ModuleLoadFailed, "Не удается открыть модуль " + path + ": " + file.reason);
    case TrustedOpen::Status::Refused:
        throw AutomationError(Code::Refused, "Модуль " + path + " отвергнут: " + file.reason);
    case TrustedOpen::Status::Opened:
        break;
    }
    // The loader would put a path of its own choosing in place of $ORIGIN,
    // $LIB or $PLATFORM, and run what it found there before it could be
    // compared with the file checked.
    if (file.path.find('$') != std::string::npos)
        throw AutomationError(Code::Refused, "Модуль " + path +
                                                 " отвергнут: путь содержит «$», вместо которого загрузчик подставил бы "
                                                 "другой путь");
    return file;
}

std::shared_ptr<ModuleLibrary> ModuleLibrary::load(const std::string &path, const TrustedOpen &file)
{
    struct stat checked {};
    if (file.status != TrustedOpen::Status::Opened || ::fstat(file.file.get(), &checked) != 0)
        throw AutomationError(Code::ModuleLoadFailed, "Не удается открыть модуль " + path + ": " + systemerror::text(errno));
    // Loaded by the path that was checked, with no link in it, so that the
    // loader finds the module's own libraries ($ORIGIN) as any program
    // would; nobody but this user or root can change any part of that path.
    void *handle = nullptr;
    {
        const std::lock_guard lock(loading);
        handle = dlopen(file.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw AutomationError(Code::ModuleLoadFailed,
                                  "Не удается загрузить модуль " + path + ": " + loaderMessage());
        const link_map *map = linkMapOf(handle);
        const auto loaded = loadedFile(map);
        if (!loaded || *loaded != identityOf(checked)) {
            dlclose(handle);
            throw AutomationError(Code::ModuleLoadFailed,
                                  "Не удается загрузить модуль " + path +
                                      ": загружен не тот файл, что проверен (модуль заменён, пока программа работает)");
        }
        loadedFrom[map] = *loaded;
    }
    std::shared_ptr<ModuleLibrary> module(new ModuleLibrary(path, handle));
    module->m_loadedAs = file.path;
    module->m_device = checked.st_dev;
    module->m_inode = checked.st_ino;
    module->m_classes = reinterpret_cast<qb_module_classes_fn>(dlsym(handle, QB_MODULE_CLASSES_SYMBOL));
    module->m_create = reinterpret_cast<qb_module_create_fn>(dlsym(handle, QB_MODULE_CREATE_SYMBOL));
    if (!module->m_classes || !module->m_create)
        throw AutomationError(Code::EntryPointMissing,
                              "Модуль " + path + " не является модулем автоматизации: нет точки входа " +
                                  (module->m_classes ? QB_MODULE_CREATE_SYMBOL : QB_MODULE_CLASSES_SYMBOL));
    return module;
}

ModuleLibrary::ModuleLibrary(std::string path, void *handle) : m_path(std::move(path)), m_handle(handle) {}

ModuleLibrary::~ModuleLibrary()
{
    if (!m_handle || m_keepLoaded)
        return;
    const std::lock_guard lock(loading);
    const link_map *map = linkMapOf(m_handle);
    dlclose(m_handle);
    // Unloaded, its note goes: another object may take its place.
    if (void *still = dlopen(m_loadedAs.c_str(), RTLD_NOW | RTLD_NOLOAD))
        dlclose(still);
    else
        loadedFrom.erase(map);
}

std::vector<std::string> ModuleLibrary::classes() const
{
    const char *const *ids = nullptr;
    uint32_t count = 0;
    if (m_classes(&ids, &count) != QB_OK || !ids)
        return {};
    if (count > maxClasses)
        throw AutomationError(Code::Refused, "Модуль " + m_path + " объявляет " + std::to_string(count) +
                                                 " классов: это больше " + std::to_string(maxClasses));
    std::vector<std::string> result;
    for (uint32_t i = 0; i < count; ++i) {
        if (!ids[i])
            throw AutomationError(Code::Refused, "Модуль " + m_path + " объявляет пустой (NULL) идентификатор класса №" +
                                                     std::to_string(i + 1));
        const std::string_view id(ids[i], ::strnlen(ids[i], 256));
        if (!ClassRegistry::isValidProgId(id))
            throw AutomationError(Code::Refused, "Модуль " + m_path +
                                                     " объявляет недопустимый идентификатор класса №" +
                                                     std::to_string(i + 1));
        result.emplace_back(id);
    }
    return result;
}

qb_object *ModuleLibrary::create(const std::string &progId) const
{
    qb_object *object = nullptr;
    if (m_create(progId.c_str(), &object) != QB_OK)
        return nullptr;
    return object;
}

} // namespace automation
