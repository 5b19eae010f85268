#include "ModuleLibrary.h"

#include "AutomationError.h"
#include "ClassRegistry.h"
#include "TrustedPath.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <set>

namespace automation {

namespace {

using Code = AutomationError::Code;

// The loader's message, naming the module by its path rather than by the
// descriptor path it was opened through.
std::string lastDlError(const std::string &openedAs, const std::string &path)
{
    const char *e = dlerror();
    std::string text = e ? e : "неизвестная причина";
    for (size_t at = text.find(openedAs); at != std::string::npos; at = text.find(openedAs, at + path.size()))
        text.replace(at, openedAs.size(), path);
    return text;
}

int collectName(dl_phdr_info *info, size_t, void *names)
{
    if (info->dlpi_name)
        static_cast<std::set<std::string> *>(names)->insert(info->dlpi_name);
    return 0;
}

// A module is loaded through its open descriptor, so that what is loaded is
// the file that was checked. The loader knows an object by every name it was
// asked for, for as long as the object stays (often the whole process, for
// C++ code), and hands that object back when a name comes again: a later
// module opened as the same /proc/self/fd/N would silently be the earlier
// one. So every load is asked for under a name never used before in this
// process (an extra slash changes the name, not the file it names).
std::string unusedName(int fd)
{
    static std::set<std::string> used;
    std::set<std::string> loaded;
    dl_iterate_phdr(collectName, &loaded);
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    const size_t slash = name.rfind('/');
    while (used.count(name) || loaded.count(name)) {
        if (name.size() > 2048)
            return {};
        name.insert(slash, "/");
    }
    used.insert(name);
    return name;
}

std::mutex loading;

} // namespace

std::shared_ptr<ModuleLibrary> ModuleLibrary::open(const std::string &path)
{
    const auto file = openTrusted(path, Owners::UserOrRoot, Expect::File);
    if (file.status == TrustedOpen::Status::Missing)
        throw AutomationError(Code::ModuleNotFound, "Не найден модуль " + path + ": " + file.reason);
    if (file.status == TrustedOpen::Status::Refused)
        throw AutomationError(Code::Refused, "Модуль " + path + " отвергнут: " + file.reason);
    void *handle = nullptr;
    std::string openedAs;
    {
        const std::lock_guard lock(loading);
        openedAs = unusedName(file.file.get());
        if (openedAs.empty())
            throw AutomationError(Code::ModuleLoadFailed,
                                  "Не удается загрузить модуль " + path + ": слишком много загрузок модулей");
        handle = dlopen(openedAs.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle)
        throw AutomationError(Code::ModuleLoadFailed,
                              "Не удается загрузить модуль " + path + ": " + lastDlError(openedAs, path));
    std::shared_ptr<ModuleLibrary> module(new ModuleLibrary(path, handle));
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
    if (m_handle && !m_keepLoaded)
        dlclose(m_handle);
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
