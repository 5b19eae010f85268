#include "ModuleCache.h"

#include "ModuleLibrary.h"
#include "PathSnapshot.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace automation {

namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
    std::weak_ptr<ModuleLibrary> module;
    std::shared_ptr<ModuleLibrary> held; // while keepFor has not passed
    Clock::time_point lastCreated;
    PathSnapshot snapshot;
};

// Never destroyed: at the process's end the modules it holds stay loaded,
// rather than be unloaded after the loader's notes (ModuleLibrary.cpp) are
// gone.
std::mutex keptMutex;
std::map<std::string, Kept> &kept = *new std::map<std::string, Kept>;

// Takes the modules past their second out of the cache's hands, into
// released (let go by the caller, outside the lock: unloading runs the
// module's own code).
void collectIdle(Clock::time_point now, std::vector<std::shared_ptr<ModuleLibrary>> &released)
{
    for (auto it = kept.begin(); it != kept.end();) {
        Kept &entry = it->second;
        if (entry.held && now - entry.lastCreated >= ModuleCache::keepFor)
            released.push_back(std::move(entry.held));
        if (!entry.held && entry.module.expired())
            it = kept.erase(it);
        else
            ++it;
    }
}

// The kept module for path, while it may be handed out again; nullptr
// otherwise (and the entry is dropped when the path now leads elsewhere).
std::shared_ptr<ModuleLibrary> reusable(const std::string &path, std::vector<std::shared_ptr<ModuleLibrary>> &released)
{
    std::shared_ptr<ModuleLibrary> module;
    {
        const std::lock_guard lock(keptMutex);
        const auto found = kept.find(path);
        if (found == kept.end())
            return nullptr;
        module = found->second.module.lock();
        if (!module)
            return nullptr;
        if (found->second.snapshot.unchanged())
            return module;
    }
    // Something on the way changed, or the snapshot had not settled: walked
    // and checked again, the file must be the one loaded.
    const auto before = PathSnapshot::take({path, module->checkedPath()});
    const auto file = ModuleLibrary::openChecked(path); // throws when it no longer passes
    struct stat st {};
    const bool same = ::fstat(file.file.get(), &st) == 0 && st.st_dev == module->device() &&
                      st.st_ino == module->inode() && file.path == module->checkedPath();
    const std::lock_guard lock(keptMutex);
    const auto found = kept.find(path);
    if (!same) {
        if (found != kept.end() && found->second.held)
            released.push_back(std::move(found->second.held));
        if (found != kept.end())
            kept.erase(found);
        return nullptr;
    }
    const auto after = PathSnapshot::take({path, file.path});
    if (found != kept.end() && before == after)
        found->second.snapshot = after;
    return module;
}

} // namespace

std::shared_ptr<ModuleLibrary> ModuleCache::open(const std::string &path)
{
    std::vector<std::shared_ptr<ModuleLibrary>> released; // let go after the lock
    auto module = reusable(path, released);
    // A module whose path now leads elsewhere goes first, when none of its
    // objects lives: loaded under the same name, it would stand in the new
    // file's way.
    released.clear();
    if (!module) {
        // As for the registry: the snapshot is kept only when nothing on
        // the way changed while the module was checked and loaded.
        const auto before = PathSnapshot::takeResolving(path);
        module = ModuleLibrary::open(path);
        const auto after = PathSnapshot::take({path, module->checkedPath()});
        const std::lock_guard lock(keptMutex);
        auto &entry = kept[path];
        if (entry.held && entry.held != module)
            released.push_back(std::move(entry.held));
        entry.snapshot = before == after ? after : PathSnapshot();
    }
    const auto now = Clock::now();
    const std::lock_guard lock(keptMutex);
    auto &entry = kept[path];
    entry.module = module;
    entry.held = module;
    entry.lastCreated = now;
    collectIdle(now, released);
    return module;
}

void ModuleCache::letGoOfIdle()
{
    std::vector<std::shared_ptr<ModuleLibrary>> released;
    const std::lock_guard lock(keptMutex);
    collectIdle(Clock::now(), released);
}

} // namespace automation
