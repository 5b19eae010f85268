#include "ModuleLibrary.h"

#include "AutomationError.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace automation {

namespace {

std::string lastDlError()
{
    const char *e = dlerror();
    return e ? e : "неизвестная причина";
}

} // namespace

std::shared_ptr<ModuleLibrary> ModuleLibrary::open(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw AutomationError(AutomationError::Code::ModuleNotFound,
                              "Не найден модуль " + path + ": " + std::strerror(errno));
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw AutomationError(AutomationError::Code::ModuleLoadFailed,
                              "Не удается загрузить модуль " + path + ": " + lastDlError());
    std::shared_ptr<ModuleLibrary> module(new ModuleLibrary(path, handle));
    module->m_classes = reinterpret_cast<qb_module_classes_fn>(dlsym(handle, QB_MODULE_CLASSES_SYMBOL));
    module->m_create = reinterpret_cast<qb_module_create_fn>(dlsym(handle, QB_MODULE_CREATE_SYMBOL));
    if (!module->m_classes || !module->m_create)
        throw AutomationError(AutomationError::Code::EntryPointMissing,
                              "Модуль " + path + " не является модулем автоматизации: нет точки входа " +
                                  (module->m_classes ? QB_MODULE_CREATE_SYMBOL : QB_MODULE_CLASSES_SYMBOL));
    return module;
}

ModuleLibrary::ModuleLibrary(std::string path, void *handle) : m_path(std::move(path)), m_handle(handle) {}

ModuleLibrary::~ModuleLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

std::vector<std::string> ModuleLibrary::classes() const
{
    const char *const *ids = nullptr;
    uint32_t count = 0;
    if (m_classes(&ids, &count) != QB_OK || !ids)
        return {};
    return std::vector<std::string>(ids, ids + count);
}

qb_object *ModuleLibrary::create(const std::string &progId) const
{
    qb_object *object = nullptr;
    if (m_create(progId.c_str(), &object) != QB_OK)
        return nullptr;
    return object;
}

} // namespace automation
