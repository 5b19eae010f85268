#include "SettingsFileWriter.h"

#include "platform/io/FileDescriptor.h"
#include "platform/io/FileIo.h"
#include "platform/system/SystemErrorText.h"

#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = SettingsFileWriter::Result;
using Outcome = SettingsFileWriter::Outcome;

Result failed(int error) { return {Outcome::Failed, systemerror::text(error)}; }
Result leftAlone() { return {Outcome::LeftAlone, {}}; }

using io::FileDescriptor;

struct PathParts {
    QByteArray directory;
    QByteArray name;
};

PathParts split(const QByteArray &path)
{
    const auto slash = path.lastIndexOf('/');
    if (slash < 0)
        return {".", path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

int openDirectory(const QByteArray &directory)
{
    return ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool mayNotWrite(int dirFd, const QByteArray &name, const struct stat &st)
{
    return !S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::faccessat(dirFd, name.constData(), W_OK, AT_EACCESS) != 0;
}

bool exceedsFileSizeLimit(qsizetype size)
{
    rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(size) > limit.rlim_cur;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return fileio::writeAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

// A writer's shared hold on the directory while a temporary file of its own
// may stand there. Tries for about a second; a directory that cannot be
// locked is written without.
class DirectoryShare {
public:
    explicit DirectoryShare(int dirFd) : m_fd(dirFd)
    {
        for (int i = 0; i < 100; ++i) {
            if (::flock(m_fd, LOCK_SH | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            const timespec pause {0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ~DirectoryShare()
    {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
    }
    DirectoryShare(const DirectoryShare &) = delete;
    DirectoryShare &operator=(const DirectoryShare &) = delete;

private:
    int m_fd;
    bool m_held = false;
};

QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out = name + SettingsFileWriter::temporaryInfix;
    for (int i = 0; i < 6; ++i)
        out += alphabet[QRandomGenerator::global()->bounded(62)];
    return out;
}

bool isTemporaryName(const QByteArray &entry, const QByteArray &name)
{
    const QByteArray prefix = name + SettingsFileWriter::temporaryInfix;
    if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix))
        return false;
    for (char c : entry.sliced(prefix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The new text before it takes the old file's place: unnamed where the file
// system allows it, so that a crash leaves nothing behind; otherwise, and
// from the moment it is given a name, named after the file with our infix.
// Removed on destruction unless it has been renamed.
class TemporaryFile {
public:
    TemporaryFile(int dirFd, QByteArray name) : m_dirFd(dirFd), m_target(std::move(name))
    {
        m_fd = ::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return;
        for (int i = 0; i < 100 && m_fd < 0; ++i) {
            m_name = temporaryName(m_target);
            m_fd = ::openat(m_dirFd, m_name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_name.clear();
    }
    ~TemporaryFile()
    {
        const int error = errno;
        if (!m_name.isEmpty())
            ::unlinkat(m_dirFd, m_name.constData(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
        errno = error;
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // Gives an unnamed file its name, then renames it over the target.
    bool replaceTarget()
    {
        if (m_name.isEmpty() && !giveName())
            return false;
        if (::renameat(m_dirFd, m_name.constData(), m_dirFd, m_target.constData()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    bool giveName()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int i = 0; i < 100; ++i) {
            const QByteArray name = temporaryName(m_target);
            if (::linkat(AT_FDCWD, self.constData(), m_dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(m_fd, "", m_dirFd, name.constData(), AT_EMPTY_PATH) == 0)) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int m_dirFd;
    int m_fd = -1;
    QByteArray m_target;
    QByteArray m_name;
};

// Creating a file here is not this user's to do (or not possible): a file
// that exists may still be written in place.
bool cannotCreateHere(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// nullopt: the file cannot be replaced by this user, try it in place.
std::optional<Result> replace(int dirFd, const QByteArray &name, const struct stat *old, const QByteArray &bytes)
{
    DirectoryShare share(dirFd);
    TemporaryFile temp(dirFd, name);
    if (!temp.isOpen())
        return old && cannotCreateHere(errno) ? std::nullopt : std::optional(failed(errno));
    if (!writeAll(temp.fd(), bytes))
        return failed(errno);
    if (::fchmod(temp.fd(), old ? old->st_mode & 07777 : 0644) != 0)
        return failed(errno);
    struct stat made {};
    if (old && ::fstat(temp.fd(), &made) == 0 && made.st_gid != old->st_gid &&
        ::fchown(temp.fd(), static_cast<uid_t>(-1), old->st_gid) != 0)
        return errno == EPERM ? std::nullopt : std::optional(failed(errno));
    if (::fsync(temp.fd()) != 0 || !temp.replaceTarget())
        return failed(errno);
    ::fsync(dirFd);
    return Result {Outcome::Written, {}};
}

// Overwrites the file itself, which keeps its owner, mode and links. Room
// for the whole text is taken first where the file system can, so that a
// full disk fails before the old text is touched.
Result writeInPlace(int dirFd, const QByteArray &name, const struct stat &old, const QByteArray &bytes)
{
    FileDescriptor fd(::openat(dirFd, name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return errno == EACCES || errno == EPERM || errno == EROFS ? leftAlone() : failed(errno);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino)
        return leftAlone();
    if (!bytes.isEmpty() && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return failed(errno);
    if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), bytes.size()) != 0 || ::fsync(fd.get()) != 0)
        return failed(errno);
    return {Outcome::Written, {}};
}

} // namespace

QByteArray SettingsFileWriter::target() const
{
    char resolved[PATH_MAX];
    return ::realpath(m_path.constData(), resolved) ? QByteArray(resolved) : m_path;
}

bool SettingsFileWriter::isWriteProtected() const
{
    const auto [directory, name] = split(target());
    const FileDescriptor dirFd(openDirectory(directory));
    struct stat st {};
    return dirFd && ::fstatat(dirFd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           mayNotWrite(dirFd.get(), name, st);
}

SettingsFileWriter::Result SettingsFileWriter::write(const QByteArray &bytes) const
{
    const auto [directory, name] = split(target());
    const FileDescriptor dirFd(openDirectory(directory));
    if (!dirFd)
        return failed(errno);
    struct stat old {};
    bool exists = ::fstatat(dirFd.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failed(errno);
    // A link that leads to no file is replaced by the file; nothing is
    // created where it points.
    exists = exists && !S_ISLNK(old.st_mode);
    if (exists && mayNotWrite(dirFd.get(), name, old))
        return leftAlone();
    if (exceedsFileSizeLimit(bytes.size()))
        return failed(EFBIG);
    const FileSizeSignalHold hold;
    if (exists && old.st_uid != ::geteuid())
        return writeInPlace(dirFd.get(), name, old, bytes);
    if (const auto replaced = replace(dirFd.get(), name, exists ? &old : nullptr, bytes))
        return *replaced;
    return writeInPlace(dirFd.get(), name, old, bytes);
}

void SettingsFileWriter::removeStaleTemporaries() const
{
    const auto [directory, name] = split(target());
    const FileDescriptor dirFd(openDirectory(directory));
    if (!dirFd || ::flock(dirFd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (DIR *listing = ::fdopendir(::dup(dirFd.get()))) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray entryName(entry->d_name);
            struct stat st {};
            if (isTemporaryName(entryName, name) &&
                ::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(dirFd.get(), entry->d_name, 0);
        }
        ::closedir(listing);
    }
    ::flock(dirFd.get(), LOCK_UN);
}
