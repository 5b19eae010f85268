#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace automation {

// The per-user class registry: a text file mapping programmatic identifiers
// to the absolute paths of the modules that serve them, one
// "identifier=path" line each. Identifiers compare ignoring ASCII case.
//
// Its location is $QB_CLASS_REGISTRY when set, otherwise
// $XDG_CONFIG_HOME/quorbelin-automation/classes.reg (with ~/.config when
// XDG_CONFIG_HOME is unset).
class ClassRegistry {
public:
    using Entry = std::pair<std::string, std::string>;

    explicit ClassRegistry(std::filesystem::path file);
    static ClassRegistry forCurrentUser();
    static std::filesystem::path defaultPath();

    // The module registered for progId; nullopt when none is.
    std::optional<std::string> modulePath(const std::string &progId) const;
    std::vector<Entry> entries() const;

    // Adds or replaces an entry; throws AutomationError(RegistryIo).
    void registerClass(const std::string &progId, const std::string &modulePath);
    // Removes an entry; false when it was not there.
    bool unregisterClass(const std::string &progId);

private:
    void save(const std::vector<Entry> &entries) const;

    std::filesystem::path m_file;
};

} // namespace automation
