#include "FileReplacement.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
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

Result written() { return {Status::Written, 0, {}, true}; }
Result leftAlone() { return {Status::LeftAlone, 0, {}, true}; }
Result refused(std::string reason) { return {Status::Refused, 0, std::move(reason), true}; }
Result failed(int error, bool oldKept = true) { return {Status::Failed, error, {}, oldKept}; }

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
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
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
            m_fd = FileDescriptor(::openat(m_folder, name.c_str(),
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
    const FileDescriptor fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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

} // namespace

std::string FileReplacement::Result::why() const
{
    if (status == Status::Refused)
        return reason;
    if (status == Status::LeftAlone)
        return "файл доступен только для чтения";
    return std::strerror(error);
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
    if (::fcntl(m_resolved.folder.get(), F_GETFL) & O_PATH) {
        m_failure = failed(EACCES); // a folder this user may not list cannot be locked
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + options.lockWait;
    bool lockable = true;
    while (::flock(m_resolved.folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == ENOLCK) {
            lockable = false;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_failure = failed(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_failure = {Status::Busy, EWOULDBLOCK, {}, true};
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_locked = lockable;
    if (m_locked)
        removeTemporaries(m_resolved.folder.get(), m_resolved.name);
    m_failure = written();
}

FileReplacement::~FileReplacement()
{
    if (m_locked)
        ::flock(m_resolved.folder.get(), LOCK_UN);
}

const PathRules &FileReplacement::rules() const { return m_options.rules ? *m_options.rules : ownRules(); }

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

FileReplacement::Result FileReplacement::replace(std::string_view bytes) const
{
    if (!isReady())
        return m_failure;
    const int folder = m_resolved.folder.get();
    const std::string &name = m_resolved.name;
    struct stat old {};
    bool exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failed(errno);
    // A link here leads to nothing (see endAtDanglingLink): it is replaced.
    exists = exists && !S_ISLNK(old.st_mode);
    if (exists && !S_ISREG(old.st_mode))
        return leftAlone();
    if (exists) {
        if (auto problem = rules().fileProblem(path(), old); !problem.empty())
            return refused(std::move(problem));
        if (mayNotWrite(folder, name, old))
            return leftAlone();
    }
    if (exceedsFileSizeLimit(bytes.size()))
        return failed(EFBIG);
    const FileSizeSignalHold hold;
    if (exists && old.st_uid != ::geteuid())
        return writeInPlace(folder, name, old, bytes);
    if (auto replaced = replaceByRename(folder, name, exists ? &old : nullptr, m_options.newFileMode, bytes))
        return *replaced;
    return writeInPlace(folder, name, old, bytes);
}

void FileReplacement::removeStaleTemporaries(const std::string &path, const PathRules &rules)
{
    WalkOptions walk;
    walk.endAtDanglingLink = true;
    const ResolvedPath resolved = resolvePath(path, rules, walk);
    if (!resolved.resolved() || ::flock(resolved.folder.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    removeTemporaries(resolved.folder.get(), resolved.name);
    ::flock(resolved.folder.get(), LOCK_UN);
}

} // namespace io
