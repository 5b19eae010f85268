#pragma once

#include "platform/io/FileDescriptor.h"
#include "platform/io/ResolvedPath.h"

#include <string>
#include <sys/types.h>

namespace automation {

using io::FileDescriptor;

// Who may own a file that decides which code runs in this process (a class
// registry, a module), every folder on the way to it, and every symbolic link
// followed on the way.
enum class Owners {
    UserOrRoot, // the effective user or root
    RootOnly,   // root alone: the system-wide registries
};

// The one trust rule, for every walk to a registry or a module:
// - every folder, from "/" down (after following symbolic links): owned by an
//   allowed owner and writable by no one else, except a root-owned folder
//   with the sticky bit, such as /tmp;
// - every symbolic link followed: owned by an allowed owner;
// - the file: a regular file owned by an allowed owner and writable by no one
//   else.
// "Writable" is by the mode and by the POSIX access control list (ACL),
// read on the descriptor of the folder or file checked: an entry that lets
// a named user write (other than an allowed owner) or a group (other than
// the user's private group) refuses it, whatever the group bits seem to
// say (with an ACL they show its mask). An ACL that cannot be read refuses
// it too; a file system without ACLs has only the mode.
// "No one else" lets a group write where the group is the user's private
// group (for UserOrRoot only): a group named like the user whose only member
// is the user, by /etc/group and by every account's primary group, as on
// systems that give each user such a group and umask 002.
class TrustRules : public io::PathRules {
public:
    explicit TrustRules(Owners owners) : m_owners(owners) {}

    std::string folderProblem(const std::string &where, int fd, const struct stat &folder) const override;
    std::string linkProblem(const std::string &where, const struct stat &link, const struct stat &folder) const override;
    std::string fileProblem(const std::string &where, int fd, const struct stat &file) const override;

private:
    // Who else may write a folder or file: no one, others (detail says
    // which ACL entry, when one does), or unknown (its ACL could not be
    // read; detail says why).
    struct Writers {
        enum Kind { NoOne, Others, Unknown } kind;
        std::string detail;
    };
    bool ownerAllowed(uid_t uid) const;
    bool groupAllowed(gid_t gid) const;
    std::string ownerProblem(uid_t uid) const;
    Writers otherWriters(int fd, const struct stat &st) const;

    Owners m_owners;
};

// Whether gid is the private group of the user uid (see TrustRules).
bool isPrivateGroup(gid_t gid, uid_t uid);

struct TrustedOpen {
    enum class Status {
        Opened,
        Missing, // no such file (ENOENT)
        Failed,  // it could not be reached or opened; error says why
        Refused, // the trust rule refused it; reason says why
    };
    Status status = Status::Refused;
    FileDescriptor file;  // when Opened: the regular file that passed the checks
    std::string path;     // when Opened: its path with no link in it
    int error = 0;        // errno, when Missing or Failed
    std::string reason;   // why, in the words of io::FileOutcome::why()
};

// Opens the regular file at the absolute path for reading, by the one open
// of a regular file (io::openRegularFile(), platform/io/OpenedFile.h) under
// TrustRules(owners). Every check is made on the descriptor actually opened,
// and nothing is opened that could block. A relative path is refused; a
// folder or anything else that is not a regular file is Refused.
TrustedOpen openTrusted(const std::string &path, Owners owners);

} // namespace automation
