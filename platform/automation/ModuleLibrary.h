#pragma once

#include "AutomationAbi.h"

#include <memory>
#include <string>
#include <vector>

namespace automation {

// A loaded module with its two entry points resolved. Stays loaded while any
// object it created is alive (objects hold a shared_ptr to it).
class ModuleLibrary {
public:
    // Throws AutomationError: ModuleNotFound, ModuleLoadFailed, EntryPointMissing.
    static std::shared_ptr<ModuleLibrary> open(const std::string &path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    const std::string &path() const { return m_path; }
    std::vector<std::string> classes() const;
    // The created object, or nullptr when the module refused.
    qb_object *create(const std::string &progId) const;

private:
    ModuleLibrary(std::string path, void *handle);

    std::string m_path;
    void *m_handle = nullptr;
    qb_module_classes_fn m_classes = nullptr;
    qb_module_create_fn m_create = nullptr;
};

} // namespace automation
