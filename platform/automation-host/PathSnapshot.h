#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace automation {

// What the files and folders on the way to some paths looked like, to tell
// cheaply whether any of them has changed since: the class registry and the
// module cache keep what they read while nothing on its way changed.
//
// A snapshot holds every prefix of each absolute path given ("/", "/a",
// "/a/b", ...; each once), up to the first that cannot be reached, as lstat
// sees it: so a symbolic link on the way is taken as itself, and what
// follows it as what it leads to. A path that comes to lead elsewhere
// changes a folder on the way (its entries), a link, or the end itself.
//
// How a change is seen:
// - Watched (where every prefix is on a local file system that reports
//   every change to inotify: ext2/3/4, XFS, Btrfs, tmpfs, ramfs, F2FS, ZFS):
//   each prefix is watched by the process's one inotify instance from the
//   moment the snapshot is taken; any event on one of them (its attributes,
//   mode, owner, ACL, content, entries added, removed or renamed, itself
//   moved or removed), a lost event (the queue overflowed) or a fork since
//   makes it changed. A look costs one read of the instance. The instance
//   is one descriptor (never 0, 1 or 2), kept for the process's life; it
//   is started again after 1024 watches.
// - Otherwise (a network or FUSE file system, no inotify instance to be
//   had, a watch refused): by lstat, one per prefix, comparing device,
//   inode, type and mode, owner, group, link count, size, and modification
//   and change times. Time stamps tick coarsely (milliseconds; seconds on
//   some file systems), so a second change in the tick of the first may
//   leave them as they were: a snapshot that holds a time within the settle
//   time (two seconds) of its taking is never taken as unchanged.
// Either way, a change of the process's effective user counts as a change.
// Limits: a link reached only through another link (a chain across
// folders) is not itself held, only where the chain ends; a mount made over
// a folder of the way after the snapshot is seen only by lstat.
class PathSnapshot {
public:
    static constexpr std::chrono::nanoseconds defaultSettleTime = std::chrono::seconds(2);
    // For tests, whose files are always new: 0 takes any snapshot as
    // settled, so that what is kept is used at once. Any thread.
    static void setSettleTime(std::chrono::nanoseconds settle);
    // For tests: false makes every snapshot taken from now on use lstat.
    static void setWatching(bool watching);

    // An empty snapshot: never unchanged.
    PathSnapshot() = default;
    // Takes the state now of every prefix of each path given; empty paths
    // and relative ones are passed over.
    static PathSnapshot take(const std::vector<std::string> &paths);
    // take() of path and of where it leads now (realpath), for a snapshot
    // to be compared with one taken of path and the path it was opened by.
    static PathSnapshot takeResolving(const std::string &path);

    // Whether nothing held has changed since the snapshot was taken (see
    // above). False for an empty one.
    bool unchanged() const;
    // Whether it is watched rather than compared by lstat.
    bool isWatched() const { return m_watched; }

    // Equal: the same prefixes in the same state, watched alike, and (when
    // watched) no event on any of them between the two.
    bool operator==(const PathSnapshot &other) const = default;

private:
    struct Entry {
        std::string path;
        int error = 0; // of lstat; 0: the fields below are set
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        nlink_t links = 0;
        off_t size = 0;
        int64_t modified = 0; // nanoseconds since the epoch
        int64_t changed = 0;
        bool operator==(const Entry &) const = default;
    };
    struct Watch {
        int descriptor = -1;
        uint64_t events = 0; // seen on it when the snapshot was taken
        bool operator==(const Watch &) const = default;
    };
    static Entry entryOf(const std::string &path);
    bool sameByLstat() const;
    void watch();

    std::vector<Entry> m_entries;
    std::vector<Watch> m_watches;
    uint64_t m_instance = 0; // of the inotify instance the watches belong to
    uid_t m_user = 0;
    bool m_settled = false;
    bool m_watched = false;
};

} // namespace automation
