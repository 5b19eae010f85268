#pragma once

#include "platform/io/FileDescriptor.h"

#include <string>

namespace automation {

using io::FileDescriptor;

// Who may own a file that decides which code runs in this process (a class
// registry, a module), every folder on the way to it, and every symbolic link
// followed on the way.
enum class Owners {
    UserOrRoot, // the effective user or root
    RootOnly,   // root alone: the system-wide registries
};

enum class Expect { File, Folder };

struct TrustedOpen {
    enum class Status { Opened, Missing, Refused };
    Status status = Status::Refused;
    FileDescriptor file;  // when Opened: the file or folder that passed the checks
    int error = 0;        // errno, when Missing
    std::string reason;   // when Missing (the system's text) or Refused (why)
};

// Opens the absolute path for reading after checking, on the way:
// - every folder, from "/" down (after following symbolic links): owned by an
//   allowed owner and writable by no one else (no group or other write bit),
//   except a root-owned folder with the sticky bit, such as /tmp;
// - every symbolic link followed: owned by an allowed owner;
// - the end: for Expect::File a regular file owned by an allowed owner and
//   writable by no one else; for Expect::Folder a folder as above.
// Every check is made on the descriptor actually opened, and nothing is
// opened that could block: the end is opened only after it was seen to be a
// regular file, with O_NONBLOCK and O_NOFOLLOW, and checked again. A relative
// path is refused.
TrustedOpen openTrusted(const std::string &path, Owners owners, Expect expect);

} // namespace automation
