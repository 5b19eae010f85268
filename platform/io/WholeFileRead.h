#pragma once

#include "FileOutcome.h"
#include "ResolvedPath.h"

#include <cstddef>
#include <string>

// The one read of a whole file, for every file the programs read: the
// settings file, class registries, scripts, files loaded into the send pane.
//
// - The file is opened by the one open of a regular file (OpenedFile.h):
//   its links resolved once under the caller's rules (by default the
//   protected_symlinks rule: a link another user planted in a shared folder
//   is Refused, not followed), anything but a regular file (a FIFO, a
//   device, a socket, a folder) NotRegular and never opened, the rules'
//   fileProblem() asked about the file on its open descriptor.
// - The caller's cap is checked against the file's size before a byte is
//   read, and again while reading: a file whose content passes the cap
//   (one that grows, or one that reports less than it holds, as those in
//   /proc do) is TooLarge as soon as the read passes it. The buffer holds at
//   most maxBytes + 1 bytes; it is sized from the reported size, and where
//   the content goes past that it grows by doubling, up to that bound, each
//   step a moment's copy. Any cap works, SIZE_MAX included (then only
//   memory limits the read: ENOMEM when it runs out).
// - Interrupted reads (EINTR) and short reads are retried until the end of
//   the file.
namespace io {

struct ReadResult {
    enum class Status {
        Read,       // bytes holds the whole file
        Missing,    // no such file (ENOENT, also for a folder missing on the way)
        Refused,    // a rule refused the file or the way to it; reason says why
        NotRegular, // not a regular file
        TooLarge,   // larger than the cap
        Failed,     // error is the errno (EACCES, ELOOP, ENOTDIR, EIO ...)
    };
    Status status = Status::Failed;
    std::string bytes;
    int error = 0;
    std::string reason;
    std::size_t limit = 0; // the cap the read was made with

    explicit operator bool() const { return status == Status::Read; }
    FileOutcome outcome() const;
    // Why the file was not read, for a message: outcome().why() ("это не
    // обычный файл", "файл больше 1024 КиБ", the rule's words or the
    // system's text).
    std::string why() const { return outcome().why(); }
};

// The file at path.
ReadResult readFile(const std::string &path, std::size_t maxBytes, const PathRules &rules = PathRules{});
// The file name in an open folder, no link followed; where names it for the
// rules.
ReadResult readFileAt(int folder, const std::string &name, std::size_t maxBytes, const PathRules &rules = PathRules{},
                      const std::string &where = {});
// What is left to read of a descriptor the caller opened (at its offset),
// when it is a regular file.
ReadResult readOpenFile(int fd, std::size_t maxBytes);

} // namespace io
