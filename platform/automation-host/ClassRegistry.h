#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace automation {

// A class registry: a text file mapping programmatic identifiers to the
// absolute paths of the modules that serve them, one "identifier=path" line
// each, LF or CR LF line ends. Identifiers compare ignoring ASCII case. A
// registry that names a class more than once (a file edited by hand; the
// registration functions below never write one) answers with its last
// entry for it: registration adds the newest at the end, and a line added
// at the end overrides the ones above it.
//
// Two kinds are read, in this order, and the first that names a class wins:
// - the per-user registry: $QB_CLASS_REGISTRY when set, otherwise
//   $XDG_CONFIG_HOME/quorbelin-automation/classes.reg (with ~/.config when
//   XDG_CONFIG_HOME is unset);
// - the system-wide registries: quorbelin-automation/classes.reg in each
//   absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when unset or empty).
//
// The registry decides which code runs in the process, so it is read only
// when it passes TrustRules (the system-wide ones, and every folder on the
// way to them, must belong to root) and holds at most maxFileSize bytes, by
// the one whole-file read. Changes go through the one whole-file replacement
// (io::FileReplacement) under the same rules: the links on the way resolved
// once and checked, the registry's folder checked and locked, a symbolic link
// to the registry kept and its target replaced, the file's mode and group
// kept. Missing folders are made (only below folders that passed) 0700 for a
// per-user registry and 0755 for a system-wide one, a new file 0600 or 0644,
// whatever the umask. A registry this user may not write is not changed.
//
// What a registry holds is read again only when a file or folder on its way
// has changed, or the process's effective user (PathSnapshot: watched by
// inotify on local file systems, where a lookup then costs one read of the
// process's inotify descriptor; compared by lstat elsewhere). A registry
// that could not be read is read again at the next look. The process keeps
// at most eight registries so.
class ClassRegistry {
public:
    using Entry = std::pair<std::string, std::string>;
    enum class Scope { User, System };
    static constexpr std::size_t maxFileSize = 1024 * 1024;

    explicit ClassRegistry(std::filesystem::path file, Scope scope = Scope::User);
    static ClassRegistry forCurrentUser();
    // The system-wide registry that registration writes: the one in the first
    // folder of $XDG_CONFIG_DIRS.
    static ClassRegistry systemWide();
    static std::filesystem::path defaultPath();
    // Every system-wide registry, in the order they are read.
    static std::vector<std::filesystem::path> systemPaths();

    struct Found {
        std::string modulePath;
        std::filesystem::path registry;
    };
    // The module registered for progId: in the per-user registry, else in the
    // first system-wide one that names it. A per-user registry that is
    // refused or cannot be read is reported in one line on standard error
    // and passed over; a system-wide one throws as entries() does.
    static std::optional<Found> find(const std::string &progId);

    const std::filesystem::path &file() const { return m_file; }

    // This registry's entries, in the file's order; none when the file does
    // not exist. Throws AutomationError: Refused when the file or a folder
    // on the way fails the checks, RegistryIo when it cannot be read or is
    // larger than maxFileSize.
    std::vector<Entry> entries() const;
    // The module this registry names for progId: its last entry for it.
    std::optional<std::string> modulePath(const std::string &progId) const;

    // Adds, or replaces, an entry for each of progIds served by the module at
    // the absolute modulePath; all or none. Throws AutomationError: Refused
    // for an identifier or path that cannot be stored, the errors of
    // entries(), RegistryIo when the registry cannot be written.
    void registerClasses(const std::vector<std::string> &progIds, const std::string &modulePath);
    void registerClass(const std::string &progId, const std::string &modulePath)
    {
        registerClasses({progId}, modulePath);
    }
    // Removes every entry whose module path is one of modulePaths, whatever
    // the module now is or whether it still exists; returns the identifiers
    // removed (none: nothing was written).
    std::vector<std::string> unregisterModule(const std::vector<std::string> &modulePaths);
    // Removes the entry of progId; false when there was none.
    bool unregisterClass(const std::string &progId);

    // 1 to 255 printable ASCII characters other than '=' and space.
    static bool isValidProgId(std::string_view progId);

private:
    // entries(), shared with what is kept.
    std::shared_ptr<const std::vector<Entry>> sharedEntries() const;
    // Reads the file; readAt is the path it was read by (no link in it).
    std::vector<Entry> readEntries(std::string &readAt) const;
    // Runs change on the current entries under the lock; writes them back
    // when it returns true.
    void update(const std::function<bool(std::vector<Entry> &)> &change);

    std::filesystem::path m_file;
    Scope m_scope;
};

} // namespace automation
