#include "PathSnapshot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>

namespace automation {

namespace {

int64_t nanoseconds(const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::atomic<int64_t> settleTime{PathSnapshot::defaultSettleTime.count()};
std::atomic<bool> watching{true};

// "/", "/a", "/a/b" for "/a/b" (repeated slashes and a slash at the end
// make no other prefix).
std::vector<std::string> prefixesOf(const std::string &path)
{
    std::vector<std::string> prefixes = {"/"};
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        if (path[at - 1] != '/')
            prefixes.push_back(path.substr(0, at));
    }
    return prefixes;
}

// File systems on which inotify sees every change, whoever makes it.
bool reportsEveryChange(const std::string &path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0xF2F52010: // F2FS
    case 0x2FC12FC1: // ZFS
        return true;
    default:
        return false;
    }
}

constexpr uint32_t watchedEvents = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
constexpr size_t mostWatches = 1024;

// The process's one inotify instance, and the events seen on each watch.
// A new instance (a new number) comes after the queue overflowed, after
// too many watches, and in a child after fork: the parent's queue is shared
// with it, and must not be read there.
class Watcher {
public:
    static Watcher &instance()
    {
        static auto *watcher = new Watcher; // never destroyed: other statics may look at the end
        return *watcher;
    }

    // Watches path (not following a link at its end): the watch and the
    // events seen on it so far; false when it cannot be watched.
    bool watch(const std::string &path, int &descriptor, uint64_t &events, uint64_t &instanceNumber)
    {
        const std::lock_guard lock(m_mutex);
        takeEvents();
        if (m_fd < 0 || m_watches >= mostWatches)
            reset();
        if (m_fd < 0)
            return false;
        descriptor = ::inotify_add_watch(m_fd, path.c_str(), watchedEvents | IN_DONT_FOLLOW);
        if (descriptor < 0)
            return false;
        auto [seen, added] = m_events.try_emplace(descriptor, 0);
        if (added)
            ++m_watches;
        events = seen->second;
        instanceNumber = m_number;
        return true;
    }

    // Whether instanceNumber is still the instance and no event came on any
    // of the watches since (their counts as given).
    template <typename Watches> bool quiet(uint64_t instanceNumber, const Watches &watches)
    {
        const std::lock_guard lock(m_mutex);
        takeEvents();
        if (instanceNumber != m_number || m_fd < 0)
            return false;
        return std::all_of(watches.begin(), watches.end(), [&](const auto &w) {
            const auto seen = m_events.find(w.descriptor);
            return seen != m_events.end() && seen->second == w.events;
        });
    }

private:
    Watcher() { ::pthread_atfork(nullptr, nullptr, [] { Watcher::instance().m_forked = true; }); }

    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd); // in a child after fork: its own copy, the parent's stays
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && m_fd < 3) { // never a standard stream's number, even one the program was started without
            const int high = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 3);
            ::close(m_fd);
            m_fd = high;
        }
        m_events.clear();
        m_watches = 0;
        ++m_number;
        m_forked = false;
    }

    // Counts every event queued; a lost one (overflow) ends the instance.
    void takeEvents()
    {
        if (m_forked)
            reset();
        if (m_fd < 0)
            return;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    reset();
                    return;
                }
                ++m_events[event->wd];
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::mutex m_mutex;
    int m_fd = -1;
    uint64_t m_number = 0;
    size_t m_watches = 0;
    std::unordered_map<int, uint64_t> m_events;
    std::atomic<bool> m_forked{false};
};

} // namespace

void PathSnapshot::setSettleTime(std::chrono::nanoseconds settle) { settleTime = settle.count(); }

void PathSnapshot::setWatching(bool on) { watching = on; }

PathSnapshot::Entry PathSnapshot::entryOf(const std::string &path)
{
    Entry entry;
    entry.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        entry.error = errno;
        return entry;
    }
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.mode = st.st_mode;
    entry.owner = st.st_uid;
    entry.group = st.st_gid;
    entry.links = st.st_nlink;
    entry.size = st.st_size;
    entry.modified = nanoseconds(st.st_mtim);
    entry.changed = nanoseconds(st.st_ctim);
    return entry;
}

PathSnapshot PathSnapshot::take(const std::vector<std::string> &paths)
{
    PathSnapshot snapshot;
    snapshot.m_user = ::geteuid();
    for (const auto &path : paths) {
        if (path.empty() || path.front() != '/')
            continue;
        for (const auto &prefix : prefixesOf(path)) {
            const auto &entries = snapshot.m_entries;
            const auto held = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.path == prefix; });
            if (held != entries.end()) {
                if (held->error != 0)
                    break;
                continue;
            }
            snapshot.m_entries.push_back(entryOf(prefix));
            if (snapshot.m_entries.back().error != 0)
                break;
        }
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t settledBefore = nanoseconds(now) - settleTime.load();
    snapshot.m_settled = !snapshot.m_entries.empty() &&
                         std::all_of(snapshot.m_entries.begin(), snapshot.m_entries.end(), [&](const Entry &e) {
                             return e.error != 0 || (e.modified <= settledBefore && e.changed <= settledBefore);
                         });
    // Watched after the look: a change between the two shows when this
    // snapshot is compared with one taken later (their entries differ),
    // and any change after it as an event.
    if (watching && !snapshot.m_entries.empty())
        snapshot.watch();
    return snapshot;
}

void PathSnapshot::watch()
{
    std::vector<Watch> watches;
    uint64_t instance = 0;
    for (const auto &entry : m_entries) {
        if (entry.error != 0)
            continue; // its folder's watch sees it appear
        if (!reportsEveryChange(entry.path))
            return;
        Watch w;
        uint64_t number = 0;
        if (!Watcher::instance().watch(entry.path, w.descriptor, w.events, number))
            return;
        if (!watches.empty() && number != instance)
            return; // a new instance in between: the first watches are gone
        instance = number;
        watches.push_back(w);
    }
    m_watches = std::move(watches);
    m_instance = instance;
    m_watched = true;
}

PathSnapshot PathSnapshot::takeResolving(const std::string &path)
{
    char resolved[PATH_MAX];
    return take({path, ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string()});
}

bool PathSnapshot::unchanged() const
{
    if (m_entries.empty() || ::geteuid() != m_user)
        return false;
    if (m_watched)
        return Watcher::instance().quiet(m_instance, m_watches);
    return m_settled && sameByLstat();
}

bool PathSnapshot::sameByLstat() const
{
    return std::all_of(m_entries.begin(), m_entries.end(), [](const Entry &e) { return entryOf(e.path) == e; });
}

} // namespace automation
