/*
 * Opens, checks and writes files named on the command line so that no symbolic link is followed at
 * the last step and only regular files are read or replaced. canReplace is the shared precheck.
 * createFresh and replaceWith call it first, then make a uniquely named hidden temporary file
 * beside the target with mkostemp and rename it onto the path, so the target changes in one step.
 * readWhole goes through openRegular, which checks the file type both before and after opening,
 * and leaves the capped read to fileio::readAll.
 */
#include "SafeFile.h"

#include "platform/io/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string reason(const std::string &path, const std::string &what) { return path + ": " + what; }
std::string systemReason(const std::string &path) { return reason(path, std::strerror(errno)); }

// Opens without blocking (a FIFO with no reader would hang) and makes sure
// the result is a regular file; the descriptor is blocking again on return.
int openRegular(const std::string &path, int flags, std::string &error)
{
    struct stat before {};
    // lstat rejects a symbolic link or special file by name without opening it; a missing path
    // falls through, so open's own errno describes it.
    if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = reason(path, S_ISLNK(before.st_mode) ? "is a symbolic link" : "is not a regular file");
        return -1;
    }
    // O_NOFOLLOW makes open fail with ELOOP if a link was put at path after the lstat; O_NONBLOCK
    // lets a FIFO open return at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? reason(path, "is a symbolic link") : systemReason(path);
        return -1;
    }
    struct stat st {};
    // Checked again on the descriptor itself, because the path may have changed between lstat and
    // open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = reason(path, "is not a regular file");
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string folderOf(const std::string &path)
{
    // For "notes.txt" the parent is empty, so "." is used; for "/tmp/a.txt" it is "/tmp".
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

} // namespace

int SafeFile::createFresh(const std::string &path, std::string &error)
{
    if (!canReplace(path, error))
        return -1;
    // A hidden name beside the target, such as "out/.rec.txt.XXXXXX", keeps the rename within one
    // folder, so the new file takes path's place in one step.
    std::string temp = folderOf(path) + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created 0600, exclusively
    if (fd < 0) {
        error = systemReason(path);
        return -1;
    }
    // The descriptor stays open across the rename and then refers to the file now at path.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = systemReason(path);
        ::unlink(temp.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SafeFile::canReplace(const std::string &path, std::string &error)
{
    struct stat st {};
    const std::string folder = folderOf(path);
    // stat follows links, so a folder reached through a symbolic link is accepted; only the last
    // step of path is checked with lstat.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = reason(folder, "is not a folder");
        return false;
    }
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = reason(path, S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a regular file");
        return false;
    }
    // The folder must take a new file: try one.
    std::string probe = folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    // A folder that will not take a new file fails here with its errno; the probe is removed at
    // once.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        error = systemReason(path);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool SafeFile::replaceWith(const std::string &path, const std::string &contents, std::string &error)
{
    if (!canReplace(path, error))
        return false;
    std::string temp = folderOf(path) + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created 0600, exclusively
    if (fd < 0) {
        error = systemReason(temp);
        return false;
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) // a file replaced keeps its mode; a new one stays private
        ::fchmod(fd, existing.st_mode & 07777);
    // fsync before the rename, so the file that appears at path already holds the written bytes on
    // disk.
    const bool written = fileio::writeAll(fd, contents) && ::fsync(fd) == 0;
    // close may change errno, so the write's errno is kept; when the write succeeded and the
    // rename failed, the rename's errno is reported instead.
    const int savedErrno = errno;
    ::close(fd);
    // On any failure the temporary file is unlinked and path is left as it was.
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        errno = written ? errno : savedErrno;
        error = systemReason(path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool SafeFile::readWhole(const std::string &path, size_t maxBytes, std::string &contents, std::string &error)
{
    const int fd = openRegular(path, O_RDONLY, error);
    if (fd < 0)
        return false;
    contents.clear();
    const auto result = fileio::readAll(fd, maxBytes, contents);
    // Only Done counts as success; TooLarge and Failed both return false, each with its own
    // reason.
    if (result == fileio::ReadResult::Failed)
        error = systemReason(path);
    else if (result == fileio::ReadResult::TooLarge)
        error = reason(path, "is larger than " + std::to_string(maxBytes) + " bytes");
    ::close(fd);
    return result == fileio::ReadResult::Done;
}
