#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace automation {

class ModuleLibrary;

// The modules of the objects createObject() makes, kept loaded between
// objects: creating and releasing objects one after another would
// otherwise load and unload the module each time.
//
// A module stays loaded while any of its objects lives (each holds it) or
// while keepFor has not passed since an object of it was last created. It
// is handed out again for the same registered path only while that path
// still leads to the same file (device and inode) and still passes the
// trust rule: while nothing on the way changed (PathSnapshot), or else
// after the path is walked and checked again (ModuleLibrary::openChecked).
// A path that leads elsewhere now is loaded afresh, as ModuleLibrary::open
// does (which refuses a file replaced under a module still loaded).
// Modules past their second and without objects are let go at the next
// creation or release, so an idle program may keep one loaded until then.
class ModuleCache {
public:
    static constexpr auto keepFor = std::chrono::seconds(1);

    // The module registered at path, for an object to be created now.
    // Throws what ModuleLibrary::open throws.
    static std::shared_ptr<ModuleLibrary> open(const std::string &path);
    // Lets go of the modules past their second (the others stay).
    static void letGoOfIdle();
};

} // namespace automation
