#include "ScopedRegistry.h"

#include "platform/automation/ClassRegistry.h"

#include <cstdlib>

ScopedRegistry::ScopedRegistry()
{
    if (const char *old = std::getenv("QB_CLASS_REGISTRY")) {
        m_previous = old;
        m_hadPrevious = true;
    }
    ::setenv("QB_CLASS_REGISTRY", file().c_str(), 1);
}

ScopedRegistry::~ScopedRegistry()
{
    if (m_hadPrevious)
        ::setenv("QB_CLASS_REGISTRY", m_previous.c_str(), 1);
    else
        ::unsetenv("QB_CLASS_REGISTRY");
}

void ScopedRegistry::add(const std::string &progId, const std::string &modulePath)
{
    automation::ClassRegistry(file()).registerClass(progId, modulePath);
}
