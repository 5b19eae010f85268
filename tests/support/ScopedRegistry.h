#pragma once

#include "TempDir.h"

#include <string>

// Points the automation layer at a class registry of the test's own for the
// object's lifetime, so tests never touch the user's registrations, and at
// system configuration folders of its own (empty unless a test fills them),
// so a registration installed on the machine cannot answer for a test.
class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry &) = delete;
    ScopedRegistry &operator=(const ScopedRegistry &) = delete;

    void add(const std::string &progId, const std::string &modulePath);
    std::string file() const { return m_dir.file("classes.reg").string(); }
    // The value XDG_CONFIG_DIRS holds meanwhile: one folder, not created.
    std::string systemFolder() const { return m_dir.file("xdg").string(); }

private:
    struct SavedVariable {
        const char *name;
        std::string value;
        bool wasSet = false;
    };
    static SavedVariable replace(const char *name, const std::string &value);
    static void restore(const SavedVariable &saved);

    TempDir m_dir;
    SavedVariable m_registry;
    SavedVariable m_systemFolders;
};
