#include "FileReplacement.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace io {

namespace {

using Status = FileReplacement::Status;
using Result = FileReplacement::Result;

Result written() { return {Status::Written, 0, {}, true, false}; }
Result leftAlone(bool notRegular = false) { return {Status::LeftAlone, 0, {}, true, notRegular}; }
Result refused(std::string reason) { return {Status::Refused, 0, std::move(reason), true, false}; }
Result failed(int error, bool oldKept = true) { return {Status::Failed, error, {}, oldKept, false}; }

const PathRules &ownRules()
{
    static const PathRules rules;
    return rules;
}

bool mayNotWrite(int folder, const std::string &name, const struct stat &st)
{
    return !S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0;
}

bool exceedsFileSizeLimit(std::size_t size)
{
    rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(size) > limit.rlim_cur;
}

// While it lives, a write past the file-size limit fails with EFBIG instead
// of ending the program: SIGXFSZ is held back for this thread, and one that
// came meanwhile is taken before the old mask returns.
class FileSizeSignalHold {
public:
    FileSizeSignalHold()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~FileSizeSignalHold()
    {
        const timespec none {0, 0};
        for (int i = 0; i < 2 && ::sigtimedwait(&m_set, nullptr, &none) == SIGXFSZ; ++i) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    FileSizeSignalHold(const FileSizeSignalHold &) = delete;
    FileSizeSignalHold &operator=(const FileSizeSignalHold &) = delete;

private:
    sigset_t m_set {};
    sigset_t m_old {};
};

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 6;

std::string temporaryName(const std::string &name)
{
    unsigned char random[suffixLength] {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        for (std::size_t i = 0; i < suffixLength; ++i)
            random[i] = static_cast<unsigned char>((now.tv_nsec >> (5 * i)) ^ (::getpid() >> i));
    }
    std::string out = name + FileReplacement::temporaryInfix;
    for (unsigned char r : random)
        out += alphabet[r % (sizeof alphabet - 1)];
    return out;
}

bool isTemporaryName(std::string_view entry, const std::string &name)
{
    const std::string prefix = name + FileReplacement::temporaryInfix;
    if (entry.size() != prefix.size() + suffixLength || entry.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : entry.substr(prefix.size()))
        if (!std::strchr(alphabet, c) || c == '\0')
            return false;
    return true;
}

void removeTemporaries(int folder, const std::string &name)
{
    if (name.empty())
        return;
    const int listed = adoptDescriptor(::fcntl(folder, F_DUPFD_CLOEXEC, 3)).release();
    if (listed < 0)
        return;
    DIR *listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        struct stat st {};
        if (isTemporaryName(entry->d_name, name) &&
            ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

// An exclusive temporary file beside the target, removed on destruction
// unless it took the target's place.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string &target, mode_t mode) : m_folder(folder)
    {
        for (int i = 0; i < 100; ++i) {
            std::string name = temporaryName(target);
            // O_EXCL: whatever stands at the name already (a file planted
            // there, a hard link to another file, a link) is not written
            // through; another name is drawn.
            m_fd = adoptDescriptor(::openat(m_folder, name.c_str(),
                                            O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
            if (m_fd) {
                m_name = std::move(name);
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }
    ~TemporaryFile()
    {
        const int error = errno;
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
        errno = error;
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    explicit operator bool() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }

    bool replace(const std::string &target)
    {
        if (::renameat(m_folder, m_name.c_str(), m_folder, target.c_str()) != 0)
            return false;
        m_name.clear();
        return true;
    }
    FileDescriptor release() { return std::move(m_fd); }

private:
    int m_folder;
    FileDescriptor m_fd;
    std::string m_name;
};

// Creating a file here is not this user's to do (or not possible): a file
// that exists may still be written in place.
bool cannotCreateHere(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// nullopt: the file cannot be replaced keeping what it is; write it in place.
std::optional<Result> replaceByRename(int folder, const std::string &name, const struct stat *old,
                                      std::optional<mode_t> newFileMode, std::string_view bytes)
{
    // Until it is complete, the new file is this user's alone; a new file
    // of no asked mode gets what the umask makes of 0666 right away.
    const bool privateUntilDone = old || newFileMode;
    TemporaryFile temp(folder, name, privateUntilDone ? 0600 : 0666);
    if (!temp)
        return old && cannotCreateHere(errno) ? std::nullopt : std::optional(failed(errno));
    struct stat made {};
    if (::fstat(temp.fd(), &made) != 0)
        return failed(errno);
    if (old && made.st_gid != old->st_gid && ::fchown(temp.fd(), static_cast<uid_t>(-1), old->st_gid) != 0)
        return errno == EPERM ? std::nullopt : std::optional(failed(errno));
    if (!fileio::writeAll(temp.fd(), bytes.data(), bytes.size()))
        return failed(errno);
    // After fchown, which takes away set-id bits.
    const std::optional<mode_t> mode = old ? std::optional<mode_t>(old->st_mode & 07777) : newFileMode;
    if (mode && ::fchmod(temp.fd(), *mode) != 0)
        return failed(errno);
    if (::fsync(temp.fd()) != 0 || !temp.replace(name))
        return failed(errno);
    ::fsync(folder);
    return written();
}

bool rewrite(int fd, std::string_view bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && fileio::writeAll(fd, bytes.data(), bytes.size()) &&
           ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// Overwrites the file itself, which keeps its owner, mode and links; a
// failure puts the old bytes back.
Result writeInPlace(int folder, const std::string &name, const struct stat &old, std::string_view bytes)
{
    const FileDescriptor fd =
        adoptDescriptor(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return cannotCreateHere(errno) ? leftAlone() : failed(errno);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino || !S_ISREG(now.st_mode))
        return leftAlone();
    const ReadResult before = readOpenFile(fd.get(), FileReplacement::maxRestorableBytes);
    if (!before)
        return failed(before.status == ReadResult::Status::TooLarge ? EFBIG : before.error);
    // Room for the whole text first, where the file system can: a full disk
    // then fails before the old text is touched.
    if (!bytes.empty() && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return failed(errno);
    if (rewrite(fd.get(), bytes))
        return written();
    const int error = errno;
    return failed(error, rewrite(fd.get(), before.bytes));
}

// What stands at the file's place, seen on a descriptor of its own (O_PATH:
// nothing that could block is opened). A link there leads to nothing (see
// endAtDanglingLink) and is replaced like a missing file.
struct Standing {
    bool exists = false;
    FileDescriptor fd;
    struct stat st {};
    int error = 0; // when it could not be looked at
};

Standing standing(int folder, const std::string &name)
{
    Standing at;
    at.fd = adoptDescriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!at.fd) {
        if (errno != ENOENT)
            at.error = errno;
        return at;
    }
    if (::fstat(at.fd.get(), &at.st) != 0) {
        at.error = errno;
        return at;
    }
    at.exists = !S_ISLNK(at.st.st_mode);
    return at;
}

// Whether this user may make files in the folder.
int creationError(int folder)
{
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

} // namespace

// The process's hold on one folder's lock, shared by its replacements there,
// and the turns they take. The table knows each folder's hold while one of
// its replacements lives.
class FileReplacement::FolderHold {
public:
    using Key = std::pair<dev_t, ino_t>;

    FolderHold(FileDescriptor fd, bool locked) : m_fd(std::move(fd)), m_locked(locked) {}
    ~FolderHold()
    {
        if (m_locked)
            ::flock(m_fd.get(), LOCK_UN);
    }
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    std::mutex &turns() { return m_turns; }

    // The process's hold on the folder, when it has one.
    static std::shared_ptr<FolderHold> join(const Key &key)
    {
        const std::lock_guard lock(tableMutex());
        auto &holds = table();
        const auto found = holds.find(key);
        if (found == holds.end())
            return nullptr;
        auto hold = found->second.lock();
        if (!hold)
            holds.erase(found);
        return hold;
    }
    // A hold on the folder fd locks (or would lock, where there are no
    // locks); joined is set when one was there already.
    static std::shared_ptr<FolderHold> add(const Key &key, int fd, bool locked, bool &joined)
    {
        const std::lock_guard lock(tableMutex());
        auto &slot = table()[key];
        if (auto hold = slot.lock()) {
            joined = true;
            return hold;
        }
        joined = false;
        // A descriptor of its own on the same open folder keeps the lock
        // when the replacement that took it goes before the others.
        FileDescriptor kept = adoptDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
        if (!kept)
            return nullptr;
        auto hold = std::make_shared<FolderHold>(std::move(kept), locked);
        slot = hold;
        return hold;
    }

private:
    static std::mutex &tableMutex()
    {
        static auto *mutex = new std::mutex; // outlives every replacement, also at exit
        return *mutex;
    }
    static std::map<Key, std::weak_ptr<FolderHold>> &table()
    {
        static auto *holds = new std::map<Key, std::weak_ptr<FolderHold>>;
        return *holds;
    }

    FileDescriptor m_fd;
    bool m_locked;
    std::mutex m_turns;
};

FileOutcome FileReplacement::Result::outcome() const
{
    using Kind = FileOutcome::Kind;
    switch (status) {
    case Status::Written:
        return {Kind::Done, 0, {}, 0};
    case Status::LeftAlone:
        return {notRegular ? Kind::NotRegular : Kind::ReadOnly, 0, {}, 0};
    case Status::Refused:
        return {Kind::Refused, 0, reason, 0};
    case Status::Busy:
        return {Kind::Busy, error, {}, 0};
    case Status::Failed:
        break;
    }
    return {Kind::Failed, error, {}, 0};
}

FileReplacement::FileReplacement(const std::string &path) : FileReplacement(path, Options {}) {}

FileReplacement::FileReplacement(const std::string &path, const Options &options) : m_options(options)
{
    WalkOptions walk;
    walk.endAtDanglingLink = true;
    walk.makeFolders = options.makeFolders;
    m_resolved = resolvePath(path, rules(), walk);
    if (m_resolved.status == ResolvedPath::Status::Refused) {
        m_failure = refused(m_resolved.reason);
        return;
    }
    if (m_resolved.status == ResolvedPath::Status::Failed) {
        m_failure = failed(m_resolved.error);
        return;
    }
    if (m_resolved.name.empty()) {
        m_failure = failed(EISDIR);
        return;
    }
    const int folder = m_resolved.folder.get();
    if (::fcntl(folder, F_GETFL) & O_PATH) {
        m_failure = failed(EACCES); // a folder this user may not list cannot be locked
        return;
    }
    const FolderHold::Key key {m_resolved.folderStat.st_dev, m_resolved.folderStat.st_ino};
    const auto deadline = std::chrono::steady_clock::now() + options.lockWait;
    bool sweep = false;
    for (;;) {
        if ((m_hold = FolderHold::join(key)))
            break;
        bool joined = false;
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            m_hold = FolderHold::add(key, folder, true, joined);
            if (joined || !m_hold)
                ::flock(folder, LOCK_UN);
            sweep = !joined;
            if (!m_hold) {
                m_failure = failed(errno);
                return;
            }
            break;
        }
        if (errno == ENOLCK) {
            m_hold = FolderHold::add(key, folder, false, joined);
            if (!m_hold) {
                m_failure = failed(errno);
                return;
            }
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_failure = failed(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_failure = {Status::Busy, EWOULDBLOCK, {}, true, false};
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (sweep)
        removeTemporaries(folder, m_resolved.name);
    m_failure = written();
}

FileReplacement::~FileReplacement() = default;

const PathRules &FileReplacement::rules() const { return m_options.rules ? *m_options.rules : ownRules(); }

std::optional<FileReplacement::Result> FileReplacement::refusal(int fd, const struct stat &old) const
{
    if (!S_ISREG(old.st_mode))
        return leftAlone(true);
    if (auto problem = rules().fileProblem(path(), fd, old); !problem.empty())
        return refused(std::move(problem));
    if (mayNotWrite(m_resolved.folder.get(), m_resolved.name, old))
        return leftAlone();
    return std::nullopt;
}

bool FileReplacement::exists() const
{
    struct stat st {};
    return isReady() && ::fstatat(m_resolved.folder.get(), m_resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FileReplacement::isWriteProtected() const
{
    return isReady() && isWriteProtected(m_resolved.folder.get(), m_resolved.name);
}

bool FileReplacement::isWriteProtected(int folder, const std::string &name)
{
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           mayNotWrite(folder, name, st);
}

ReadResult FileReplacement::read(std::size_t maxBytes) const
{
    if (!isReady()) {
        ReadResult result;
        result.status = m_failure.status == Status::Refused ? ReadResult::Status::Refused : ReadResult::Status::Failed;
        result.error = m_failure.error;
        result.reason = m_failure.reason;
        result.limit = maxBytes;
        return result;
    }
    // A link here leads to nothing (see endAtDanglingLink).
    struct stat st {};
    if (::fstatat(m_resolved.folder.get(), m_resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        ReadResult missing;
        missing.status = ReadResult::Status::Missing;
        missing.error = ENOENT;
        missing.limit = maxBytes;
        return missing;
    }
    return readFileAt(m_resolved.folder.get(), m_resolved.name, maxBytes, rules(), path());
}

FileReplacement::Result FileReplacement::check(Use use) const
{
    if (!isReady())
        return m_failure;
    const Standing old = standing(m_resolved.folder.get(), m_resolved.name);
    if (old.error != 0)
        return failed(old.error);
    if (old.exists)
        if (auto refused = refusal(old.fd.get(), old.st))
            return *refused;
    if (!old.exists || use == Use::Fresh)
        if (const int error = creationError(m_resolved.folder.get()); error != 0)
            return failed(error);
    return written();
}

FileReplacement::Result FileReplacement::replace(std::string_view bytes) const
{
    if (!isReady())
        return m_failure;
    const std::lock_guard turn(m_hold->turns());
    const int folder = m_resolved.folder.get();
    const std::string &name = m_resolved.name;
    const Standing old = standing(folder, name);
    if (old.error != 0)
        return failed(old.error);
    if (old.exists)
        if (auto refused = refusal(old.fd.get(), old.st))
            return *refused;
    if (exceedsFileSizeLimit(bytes.size()))
        return failed(EFBIG);
    const FileSizeSignalHold hold;
    if (old.exists && old.st.st_uid != ::geteuid())
        return writeInPlace(folder, name, old.st, bytes);
    if (auto replaced = replaceByRename(folder, name, old.exists ? &old.st : nullptr, m_options.newFileMode, bytes))
        return *replaced;
    return writeInPlace(folder, name, old.st, bytes);
}

FileReplacement::Result FileReplacement::createFresh(FileDescriptor &file) const
{
    if (!isReady())
        return m_failure;
    const std::lock_guard turn(m_hold->turns());
    const int folder = m_resolved.folder.get();
    const Standing old = standing(folder, m_resolved.name);
    if (old.error != 0)
        return failed(old.error);
    if (old.exists)
        if (auto refused = refusal(old.fd.get(), old.st))
            return *refused;
    TemporaryFile temp(folder, m_resolved.name, m_options.newFileMode ? 0600 : 0666);
    if (!temp)
        return failed(errno);
    if (m_options.newFileMode && ::fchmod(temp.fd(), *m_options.newFileMode) != 0)
        return failed(errno);
    if (!temp.replace(m_resolved.name))
        return failed(errno);
    ::fsync(folder);
    file = temp.release();
    return written();
}

void FileReplacement::removeStaleTemporaries(const std::string &path, const PathRules &rules)
{
    WalkOptions walk;
    walk.endAtDanglingLink = true;
    const ResolvedPath resolved = resolvePath(path, rules, walk);
    // A folder this process holds (a replacement of its own is alive there)
    // cannot be locked again here either: nothing is removed under it.
    if (!resolved.resolved() || ::flock(resolved.folder.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    removeTemporaries(resolved.folder.get(), resolved.name);
    ::flock(resolved.folder.get(), LOCK_UN);
}

} // namespace io
