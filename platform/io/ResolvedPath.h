#pragma once

#include "FileDescriptor.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace io {

// What a walk down a path accepts on the way. Each check says why the thing
// may not be used, or returns nothing when it may. Where a check is given a
// descriptor (fd), it is one of the thing itself, perhaps opened with O_PATH,
// for what its status does not tell (an access control list, say).
class PathRules {
public:
    virtual ~PathRules() = default;
    // Every folder on the way, "/" (or the working folder) included, and the
    // folder the path ends in. By default any folder.
    virtual std::string folderProblem(const std::string &where, int fd, const struct stat &folder) const;
    // A symbolic link about to be followed, in the folder that holds it. By
    // default the kernel's protected_symlinks rule, whether or not the kernel
    // applies it: a link in a sticky folder that others may write is
    // followed only when it belongs to this user or to the folder's owner.
    virtual std::string linkProblem(const std::string &where, const struct stat &link,
                                    const struct stat &folder) const;
    // The regular file at the end, for the callers that read or replace it.
    // By default any file.
    virtual std::string fileProblem(const std::string &where, int fd, const struct stat &file) const;
};

struct WalkOptions {
    // A symbolic link at the end of the path that leads to nothing is the
    // end itself (to be replaced), rather than a missing file.
    bool endAtDanglingLink = false;
    // Folders missing on the way are made, each with exactly this mode and
    // only after the folder above it passed the rules; otherwise a missing
    // folder fails with ENOENT.
    std::optional<mode_t> makeFolders;
};

struct ResolvedPath {
    enum class Status {
        Resolved, // folder and name are set
        Failed,   // error is the errno of the step that failed
        Refused,  // a rule refused; reason names the place and says why
    };
    Status status = Status::Failed;
    FileDescriptor folder;   // the folder the path ends in: open for reading where this user may, else O_PATH
    struct stat folderStat {};
    std::string folderPath;  // that folder's path with no link in it: absolute for an absolute path, else
                             // from the working folder (".", "a/b", "../..")
    std::string name;        // the last part: no link (but see endAtDanglingLink), may not exist;
                             // empty when the path ends at a folder ("/", "a/..", "a/")
    int error = 0;
    std::string reason;

    bool resolved() const { return status == Status::Resolved; }
    // The end's path with no link in it.
    std::string path() const;

    // What the end is, to tell two paths of one file apart from two files:
    // the device and inode of what stands at the end (a link there not
    // followed), or, where nothing does, the folder's with the name.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::string missingName; // empty when something stands there
        bool operator==(const Identity &) const = default;
    };
    // nullopt when the path did not resolve or the end cannot be looked at.
    std::optional<Identity> identity() const;
};

// Walks path one part at a time from "/" (or from the working folder's
// descriptor for a relative path, however deep that folder is), each step on
// the descriptor of the folder before it, so that what is checked is what is
// used; each symbolic link is read once and its target walked the same way,
// at most 40 in all (ELOOP). Nothing that could block is opened: folders are
// opened with O_PATH or O_DIRECTORY and O_NOFOLLOW, the end not at all. A
// path that ends in "/" (or "/.") names a folder, as for the kernel: when
// its end is not one, ENOTDIR; when nothing is there, ENOENT (EISDIR for a
// walk with endAtDanglingLink, which is one to make a file there). The
// empty path is ENOENT.
ResolvedPath resolvePath(const std::string &path, const PathRules &rules, const WalkOptions &options = {});
ResolvedPath resolvePath(const std::string &path);

} // namespace io
