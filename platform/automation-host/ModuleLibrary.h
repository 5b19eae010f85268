#pragma once

#include "TrustedPath.h"
#include "platform/module-kit/AutomationAbi.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace automation {

// A loaded module with its two entry points resolved. Stays loaded while any
// object it created is alive (objects hold a shared_ptr to it).
class ModuleLibrary {
public:
    // Loads the module at the absolute path, which must pass openTrusted()
    // for the user (a regular file of the user or root that no one else may
    // write, in folders no one else may write to). It is loaded by the
    // checked path (links resolved), so the loader finds the libraries it
    // brings along ($ORIGIN), and then it is made sure the object loaded is
    // the file checked (the same device and inode as the checked
    // descriptor): a module replaced on disk after this process loaded it
    // under that name is refused rather than silently taken for the new one.
    // A checked path that holds a '$' is refused before the loader sees it:
    // the loader reads $ORIGIN, $LIB and $PLATFORM in it as its own names.
    // Throws AutomationError: ModuleNotFound (no such file), Refused,
    // ModuleLoadFailed (it cannot be opened or loaded), EntryPointMissing.
    static std::shared_ptr<ModuleLibrary> open(const std::string &path);
    // The first half of open(): the module's file opened and checked as
    // above (the '$' rule included), for reading it without loading it.
    // Returns it Opened; throws what open() throws for the same faults.
    static TrustedOpen openChecked(const std::string &path);
    // The second half: loads the file openChecked() gave for path.
    static std::shared_ptr<ModuleLibrary> load(const std::string &path, const TrustedOpen &file);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    const std::string &path() const { return m_path; }
    // The path the module was checked and loaded by: absolute, no link in it.
    const std::string &checkedPath() const { return m_loadedAs; }
    // The file it was loaded from.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    // The identifiers the module declares. Throws AutomationError(Refused)
    // when the list holds a null or unusable identifier or is implausibly long.
    std::vector<std::string> classes() const;
    // The created object, or nullptr when the module refused.
    qb_object *create(const std::string &progId) const;
    // Never unloads the module: for when something of it may still be in use
    // that cannot be released (an object of a foreign layout).
    void keepLoaded() { m_keepLoaded = true; }

    static constexpr uint32_t maxClasses = 1024;

private:
    ModuleLibrary(std::string path, void *handle);

    std::string m_path;
    std::string m_loadedAs; // the checked path, with no link in it
    dev_t m_device = 0;
    ino_t m_inode = 0;
    void *m_handle = nullptr;
    bool m_keepLoaded = false;
    qb_module_classes_fn m_classes = nullptr;
    qb_module_create_fn m_create = nullptr;
};

} // namespace automation
