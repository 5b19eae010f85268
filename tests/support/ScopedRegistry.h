#pragma once

#include "TempDir.h"

#include <string>

// Points the automation layer at a class registry of the test's own for the
// object's lifetime, so tests never touch the user's registrations.
class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();

    void add(const std::string &progId, const std::string &modulePath);
    std::string file() const { return m_dir.file("classes.reg").string(); }

private:
    TempDir m_dir;
    std::string m_previous;
    bool m_hadPrevious = false;
};
