/*
 * Opens an absolute path only after checking each step, resolving symbolic links itself instead of
 * letting the kernel follow them. openTrusted keeps a stack of open folder descriptors from "/"
 * down and a queue of components still to walk; a link's target is spliced in front of the queue
 * and ".." pops the stack. Every folder is opened relative to the one before with O_NOFOLLOW and
 * checked on its own descriptor, and openEnd opens and checks the last component.
 */
#include "TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace automation {

namespace {

constexpr int maxLinks = 40; // as the kernel's own limit for one lookup

// Root passes under either rule, the effective user only under UserOrRoot: under RootOnly a file
// of uid 1000 is refused even when this process runs as uid 1000.
bool ownerAllowed(uid_t uid, Owners owners)
{
    return uid == 0 || (owners == Owners::UserOrRoot && uid == ::geteuid());
}

std::string ownerProblem(uid_t uid, Owners owners)
{
    return owners == Owners::RootOnly ? "принадлежит не root (uid " + std::to_string(uid) + ")"
                                      : "принадлежит другому пользователю (uid " + std::to_string(uid) + ")";
}

bool writableByOthers(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Returns the first problem found, or empty. The sticky exemption needs root ownership, so a
// group-writable sticky folder owned by a user is still refused.
std::string folderProblem(const std::string &where, const struct stat &st, Owners owners)
{
    if (!S_ISDIR(st.st_mode))
        return where + " не папка";
    if (!ownerAllowed(st.st_uid, owners))
        return "папка " + where + " " + ownerProblem(st.st_uid, owners);
    const bool rootSticky = st.st_uid == 0 && (st.st_mode & S_ISVTX);
    if (writableByOthers(st) && !rootSticky)
        return "папка " + where + " доступна для записи не только владельцу";
    return {};
}

std::string fileProblem(const struct stat &st, Owners owners)
{
    if (!S_ISREG(st.st_mode))
        return "это не обычный файл";
    if (!ownerAllowed(st.st_uid, owners))
        return "файл " + ownerProblem(st.st_uid, owners);
    if (writableByOthers(st))
        return "файл доступен для записи не только владельцу";
    return {};
}

struct Folder {
    FileDescriptor fd;
    std::string path;
};

TrustedOpen refused(std::string reason) { return {TrustedOpen::Status::Refused, {}, 0, std::move(reason)}; }

TrustedOpen missing(int error) { return {TrustedOpen::Status::Missing, {}, error, std::strerror(error)}; }

TrustedOpen opened(FileDescriptor fd) { return {TrustedOpen::Status::Opened, std::move(fd), 0, {}}; }

// Puts the components of path in front of the queue, in order; "" and "."
// name nothing.
void prependComponents(std::deque<std::string> &queue, const std::string &path)
{
    // For "/a//./b/" the loop yields "a" and "b", dropping the empty pieces and the "." while
    // keeping ".." for the walk. Letting start reach path.size() catches a last piece that no
    // slash ends.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = slash + 1;
    }
    queue.insert(queue.begin(), parts.begin(), parts.end());
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The target of the link, or an errno value.
int readLink(int dir, const std::string &name, std::string &target)
{
    // readlinkat adds no terminator, so exactly n bytes are copied. A result that fills the buffer
    // may be cut short, hence ENAMETOOLONG; an empty target is ENOENT, which lets the walk read
    // target.front().
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0)
        return errno;
    if (static_cast<size_t>(n) >= buffer.size())
        return ENAMETOOLONG;
    if (n == 0)
        return ENOENT;
    target.assign(buffer.data(), static_cast<size_t>(n));
    return 0;
}

// The type is decided from what fstatat saw before opening, then checked again on the opened
// descriptor, since the entry may be swapped in between; O_NOFOLLOW makes a link put there fail
// the open.
TrustedOpen openEnd(const Folder &folder, const std::string &name, const struct stat &seen, Owners owners,
                    Expect expect)
{
    if (expect == Expect::Folder) {
        if (!S_ISDIR(seen.st_mode))
            return refused(joined(folder.path, name) + " не папка");
        FileDescriptor fd(::openat(folder.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return missing(errno);
        if (auto problem = folderProblem(joined(folder.path, name), st, owners); !problem.empty())
            return refused(problem);
        return opened(std::move(fd));
    }
    // Only a regular file is opened at all: opening a FIFO for reading would
    // wait for a writer, and opening a device can act on it.
    if (!S_ISREG(seen.st_mode))
        return refused("это не обычный файл");
    FileDescriptor fd(
        ::openat(folder.fd.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return missing(errno);
    if (auto problem = fileProblem(st, owners); !problem.empty())
        return refused(problem);
    return opened(std::move(fd));
}

} // namespace

TrustedOpen openTrusted(const std::string &path, Owners owners, Expect expect)
{
    if (path.empty() || path.front() != '/')
        return refused("путь не абсолютный");
    std::vector<Folder> folders; // from "/" to the folder being looked in
    {
        FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!root || ::fstat(root.get(), &st) != 0)
            return missing(errno);
        if (auto problem = folderProblem("/", st, owners); !problem.empty())
            return refused(problem);
        folders.push_back({std::move(root), "/"});
    }
    std::deque<std::string> queue;
    prependComponents(queue, path);
    int links = 0;
    while (!queue.empty()) {
        const std::string name = std::move(queue.front());
        queue.pop_front();
        // ".." pops the folder stack, so it leaves the folder actually reached (after a link, the
        // link's target), not the folder named in the text; at "/" it stays put.
        if (name == "..") {
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const Folder &folder = folders.back();
        const std::string where = joined(folder.path, name);
        struct stat seen {};
        if (::fstatat(folder.fd.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return missing(errno);
        // The link's owner is checked before its target is read. A relative target is walked from
        // the folder holding the link, so /usr/lib/x -> ../y queues "..", "y" and ends at /usr/y;
        // an absolute one drops back to the root descriptor.
        if (S_ISLNK(seen.st_mode)) {
            if (!ownerAllowed(seen.st_uid, owners))
                return refused("символическая ссылка " + where + " " + ownerProblem(seen.st_uid, owners));
            std::string target;
            if (++links > maxLinks)
                return missing(ELOOP);
            if (const int error = readLink(folder.fd.get(), name, target); error != 0)
                return missing(error);
            if (target.front() == '/')
                folders.resize(1);
            prependComponents(queue, target);
            continue;
        }
        if (queue.empty())
            return openEnd(folder, name, seen, owners, expect);
        if (!S_ISDIR(seen.st_mode))
            return missing(ENOTDIR);
        // O_DIRECTORY with O_NOFOLLOW makes the open fail if a link or a non-folder was put here
        // after fstatat; the folder is then checked on this descriptor before it becomes the next
        // place to look.
        FileDescriptor fd(::openat(folder.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return missing(errno);
        if (auto problem = folderProblem(where, st, owners); !problem.empty())
            return refused(problem);
        folders.push_back({std::move(fd), where});
    }
    // The path ended at a folder already on the way ("/", or "..").
    if (expect == Expect::File)
        return refused("это не обычный файл");
    // Already checked when it was pushed; reopened through "." because the stack holds O_PATH
    // descriptors, which cannot be read.
    const Folder &end = folders.back();
    FileDescriptor fd(::openat(end.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return missing(errno);
    return opened(std::move(fd));
}

} // namespace automation
