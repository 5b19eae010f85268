/*
 * Swaps QB_CLASS_REGISTRY and XDG_CONFIG_DIRS for paths inside the object's TempDir. It saves each
 * earlier value, or the fact that there was none, and restores them in reverse order on
 * destruction. add() writes registrations into that same file through automation::ClassRegistry.
 */
#include "ScopedRegistry.h"

#include "platform/automation-host/ClassRegistry.h"

#include <cstdlib>

// m_dir is declared before both SavedVariable members, so it already exists when file() and
// systemFolder() run here.
ScopedRegistry::ScopedRegistry()
    : m_registry(replace("QB_CLASS_REGISTRY", file())), m_systemFolders(replace("XDG_CONFIG_DIRS", systemFolder()))
{
}

ScopedRegistry::~ScopedRegistry()
{
    restore(m_systemFolders);
    restore(m_registry);
}

ScopedRegistry::SavedVariable ScopedRegistry::replace(const char *name, const std::string &value)
{
    // wasSet tells an unset variable from one set to an empty string, so restore() unsets the
    // first instead of leaving it set but empty.
    SavedVariable saved{name, {}, false};
    if (const char *old = std::getenv(name)) {
        saved.value = old;
        saved.wasSet = true;
    }
    ::setenv(name, value.c_str(), 1);
    return saved;
}

void ScopedRegistry::restore(const SavedVariable &saved)
{
    if (saved.wasSet)
        ::setenv(saved.name, saved.value.c_str(), 1);
    else
        ::unsetenv(saved.name);
}

void ScopedRegistry::add(const std::string &progId, const std::string &modulePath)
{
    automation::ClassRegistry(file()).registerClass(progId, modulePath);
}
