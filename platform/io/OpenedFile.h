#pragma once

#include "FileDescriptor.h"
#include "FileOutcome.h"
#include "ResolvedPath.h"

#include <string>
#include <sys/stat.h>

namespace io {

// The one open of a regular file for reading, under a walk's rules: for the
// whole-file read (WholeFileRead.h) and the trust rule's open of registries
// and modules (platform/automation-host/TrustedPath.h).
//
// - The path's links are resolved once, by resolvePath() under the rules.
// - Only a regular file is opened at all: the end is looked at first (not
//   followed), so a FIFO is never waited on and a device never acted on;
//   what is opened is opened with O_NONBLOCK, O_NOFOLLOW and O_NOCTTY and
//   checked again on its descriptor, and the rules' fileProblem() is asked
//   about that descriptor and its status.
// - The descriptor is never 0, 1 or 2 (adoptDescriptor()).
struct OpenedFile {
    // Done, Missing, Refused, NotRegular or Failed (ELOOP for a link at the
    // end of a name in a folder, EISDIR never: a folder is NotRegular).
    FileOutcome outcome;
    FileDescriptor fd;   // when Done: open for reading
    struct stat st {};   // when Done: its status
    std::string path;    // when Done: its path with no link in it (readFile), or where

    explicit operator bool() const { return static_cast<bool>(outcome); }
};

OpenedFile openRegularFile(const std::string &path, const PathRules &rules = PathRules {});
// The file name in an open folder, no link followed; where names it for the
// rules (by default name).
OpenedFile openRegularFileAt(int folder, const std::string &name, const PathRules &rules = PathRules {},
                             const std::string &where = {});

} // namespace io
