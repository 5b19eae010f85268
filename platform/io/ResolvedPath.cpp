/*
 * Resolves a path one part at a time through folder descriptors, so the rules check each folder
 * and symbolic link before it is used. Walk keeps a stack of opened folders and a queue of parts
 * still to walk; a link's target parts go in front of the queue, and an absolute target restarts
 * at "/". ".." pops the stack or, above the start, opens the parent by descriptor. The result is
 * the folder holding the end, reopened, plus the final name, or a Failed errno, or a Refused
 * reason. The default folder and file checks accept everything.
 */
#include "ResolvedPath.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace io {

std::string PathRules::folderProblem(const std::string &, int, const struct stat &) const { return {}; }

std::string PathRules::linkProblem(const std::string &where, const struct stat &link, const struct stat &folder) const
{
    // A shared folder is sticky and writable by others. There, a link is refused only when neither
    // the effective user nor the folder's owner owns it.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid)
        return {};
    return "символическая ссылка " + where + " в общей папке принадлежит другому пользователю (uid " +
           std::to_string(link.st_uid) + ")";
}

std::string PathRules::fileProblem(const std::string &, int, const struct stat &) const { return {}; }

std::string ResolvedPath::path() const
{
    if (name.empty())
        return folderPath;
    return folderPath == "/" ? "/" + name : folderPath + "/" + name;
}

std::optional<ResolvedPath::Identity> ResolvedPath::identity() const
{
    if (!resolved())
        return std::nullopt;
    // An empty name stands for the folder itself, so the folder's own device and inode identify
    // it.
    if (name.empty())
        return Identity {folderStat.st_dev, folderStat.st_ino, {}};
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Identity {st.st_dev, st.st_ino, {}};
    // A file not there yet is identified by its folder and the name it would take.
    if (errno == ENOENT)
        return Identity {folderStat.st_dev, folderStat.st_ino, name};
    return std::nullopt;
}

namespace {

constexpr int maxLinks = 40; // the kernel's own limit for one lookup

struct Folder {
    FileDescriptor fd;
    std::string path;
    struct stat st {};
};

std::string joined(const std::string &folder, const std::string &name)
{
    // A relative walk starts at ".", so its paths stay relative: joined(".", "a") is "a".
    if (folder == ".")
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Puts the parts of path in front of the queue, in order; "" and "." name
// nothing.
void prependParts(std::deque<std::string> &queue, const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" takes the part after the last slash too. For "a//b/" this gives "a", "", "b", "",
    // and only a and b are kept.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = slash + 1;
    }
    // Inserting at the front keeps the order, so a link's target is walked before the rest of the
    // original path.
    queue.insert(queue.begin(), parts.begin(), parts.end());
}

// Whether the path names a folder by its form: it ends in "/" or "/.", or
// is ".".
bool namesAFolder(const std::string &path)
{
    // Needs a non-empty path; run() returns ENOENT for "" before calling this.
    return path.back() == '/' || path == "." || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
}

// The target of the link, or an errno value.
int readLink(int dir, const std::string &name, std::string &target)
{
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0)
        return errno;
    // A result that fills the buffer may be cut short, so it is reported as ENAMETOOLONG rather
    // than used.
    if (static_cast<size_t>(n) >= buffer.size())
        return ENAMETOOLONG;
    // An empty target counts as missing; this also keeps run()'s target.front() off an empty
    // string.
    if (n == 0)
        return ENOENT;
    target.assign(buffer.data(), static_cast<size_t>(n));
    return 0;
}

// Makes the folder name in parent with exactly mode (mkdir takes the umask
// off); EEXIST is no failure, whoever made it.
int makeFolder(const Folder &parent, const std::string &name, mode_t mode)
{
    if (::mkdirat(parent.fd.get(), name.c_str(), mode) != 0)
        return errno == EEXIST ? 0 : errno;
    const FileDescriptor made =
        adoptDescriptor(::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!made || ::fstat(made.get(), &st) != 0)
        return errno;
    // mkdir took the umask off; fchmod puts the exact mode back. For example, 0755 under umask 077
    // becomes 0700 and is then set to 0755. This is skipped for a folder this user does not own.
    if (st.st_uid == ::geteuid() && ::fchmod(made.get(), mode) != 0)
        return errno;
    return 0;
}

class Walk {
public:
    Walk(const PathRules &rules, const WalkOptions &options) : m_rules(rules), m_options(options) {}

    ResolvedPath run(const std::string &path)
    {
        if (path.empty())
            return failed(ENOENT);
        // Decided from the text, since prependParts drops a trailing "/" or ".".
        const bool endsAtFolder = namesAFolder(path);
        if (auto problem = path.front() == '/' ? enterRoot() : enterWorkingFolder(); problem)
            return std::move(*problem);
        std::deque<std::string> queue;
        prependParts(queue, path);
        int links = 0;
        while (!queue.empty()) {
            std::string name = std::move(queue.front());
            queue.pop_front();
            // ".." pops the folder last entered, which is the real parent because the stack holds
            // the folders actually opened, links included.
            if (name == "..") {
                if (auto problem = up(); problem)
                    return std::move(*problem);
                continue;
            }
            const bool last = queue.empty();
            const Folder &folder = m_folders.back();
            const std::string where = joined(folder.path, name);
            struct stat seen {};
            if (::fstatat(folder.fd.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                if (error != ENOENT)
                    return failed(error);
                // A missing final name written as a folder ("x/") fails: EISDIR when a dangling
                // end is allowed, else ENOENT.
                if (last && endsAtFolder)
                    return failed(m_options.endAtDanglingLink ? EISDIR : ENOENT);
                // When the end was a dangling link, the link itself is the result; otherwise the
                // missing name in this folder is.
                if (last)
                    return m_endLink ? std::move(*m_endLink) : resolved(std::move(name));
                // A missing folder on the way to a dangling end link's target also gives back the
                // link, so nothing is made where it points.
                if (m_endLink)
                    return std::move(*m_endLink);
                if (!m_options.makeFolders)
                    return failed(ENOENT);
                if (const int made = makeFolder(folder, name, *m_options.makeFolders); made != 0)
                    return failed(made);
                // The made folder's name goes back on the queue, so the next round checks and
                // enters it like an existing one.
                queue.push_front(std::move(name));
                continue;
            }
            if (S_ISLNK(seen.st_mode)) {
                if (auto problem = m_rules.linkProblem(where, seen, folder.st); !problem.empty())
                    return refused(std::move(problem));
                // Counted over the whole walk, not per part: the 41st link fails with ELOOP.
                if (++links > maxLinks)
                    return failed(ELOOP);
                std::string target;
                if (const int error = readLink(folder.fd.get(), name, target); error != 0)
                    return failed(error);
                // Only the first link at the end is recorded. If its target turns out to exist,
                // the walk goes on and returns the target instead.
                if (last && m_options.endAtDanglingLink && !endsAtFolder && !m_endLink)
                    m_endLink = resolved(std::move(name));
                // An absolute target drops every folder and restarts at "/". A relative one is
                // walked from the link's own folder, still on top.
                if (target.front() == '/') {
                    m_folders.clear();
                    if (auto problem = enterRoot(); problem)
                        return std::move(*problem);
                }
                prependParts(queue, target);
                continue;
            }
            // The last existing entry is returned whatever its type; callers decide whether they
            // accept it.
            if (last && !endsAtFolder)
                return resolved(std::move(name));
            // A middle part that is not a folder stops the walk with ENOTDIR.
            if (!S_ISDIR(seen.st_mode))
                return failed(ENOTDIR);
            if (auto problem = enter(name); problem)
                return std::move(*problem);
        }
        // The path ends at a folder ("/", "a/..", "a/").
        return resolved({});
    }

private:
    std::optional<ResolvedPath> enterRoot()
    {
        return push(Folder {adoptDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/", {}});
    }

    // The start of a relative path: the working folder by its descriptor,
    // never by its name (which may be longer than any buffer for it).
    std::optional<ResolvedPath> enterWorkingFolder()
    {
        return push(Folder {adoptDescriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)), ".", {}});
    }

    std::optional<ResolvedPath> enter(const std::string &name)
    {
        const Folder &parent = m_folders.back();
        return push(Folder {adoptDescriptor(::openat(parent.fd.get(), name.c_str(),
                                                     O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                            joined(parent.path, name), {}});
    }

    // "..": back to the folder before, or, above the working folder, up
    // from it by its descriptor ("/" is its own parent).
    std::optional<ResolvedPath> up()
    {
        if (m_folders.size() > 1) {
            m_folders.pop_back();
            return std::nullopt;
        }
        const Folder &here = m_folders.back();
        if (here.path == "/")
            return std::nullopt;
        Folder parent {adoptDescriptor(::openat(here.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                       here.path == "." ? ".." : here.path + "/..", {}};
        // The parent becomes the only folder on the stack, since nothing below it was entered.
        m_folders.clear();
        return push(std::move(parent));
    }

    // A folder opened on the way: checked by the rules, then the one looked in.
    std::optional<ResolvedPath> push(Folder folder)
    {
        // An invalid descriptor means the open failed, so errno is the open's error.
        if (!folder.fd || ::fstat(folder.fd.get(), &folder.st) != 0)
            return failed(errno);
        if (auto problem = m_rules.folderProblem(folder.path, folder.fd.get(), folder.st); !problem.empty())
            return refused(std::move(problem));
        m_folders.push_back(std::move(folder));
        return std::nullopt;
    }

    // The end, in the folder on top: that folder opened again for reading
    // (to list, lock and flush it) where this user may read it.
    ResolvedPath resolved(std::string name)
    {
        Folder &folder = m_folders.back();
        ResolvedPath result;
        result.status = ResolvedPath::Status::Resolved;
        // The O_PATH descriptor cannot list, lock or flush, so the folder is reopened read-only.
        // Where that fails, the O_PATH descriptor is duplicated at 3 or above instead.
        result.folder = adoptDescriptor(::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!result.folder)
            result.folder = adoptDescriptor(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 3));
        if (!result.folder)
            return failed(errno);
        result.folderStat = folder.st;
        result.folderPath = folder.path;
        result.name = std::move(name);
        return result;
    }

    static ResolvedPath failed(int error)
    {
        ResolvedPath result;
        result.status = ResolvedPath::Status::Failed;
        result.error = error;
        return result;
    }

    static ResolvedPath refused(std::string reason)
    {
        ResolvedPath result;
        result.status = ResolvedPath::Status::Refused;
        result.reason = std::move(reason);
        return result;
    }

    const PathRules &m_rules;
    const WalkOptions &m_options;
    std::vector<Folder> m_folders; // from "/" (or the working folder, or above it) to the folder being looked in
    // The dangling link at the end, held while its target is walked, to be returned if the target
    // is missing.
    std::optional<ResolvedPath> m_endLink;
};

} // namespace

ResolvedPath resolvePath(const std::string &path, const PathRules &rules, const WalkOptions &options)
{
    // Each call gets a fresh Walk, which only refers to rules and options and does not outlive the
    // call.
    return Walk(rules, options).run(path);
}

ResolvedPath resolvePath(const std::string &path) { return resolvePath(path, PathRules{}); }

} // namespace io
