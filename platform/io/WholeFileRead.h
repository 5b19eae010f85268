#pragma once

#include "ResolvedPath.h"

#include <cstddef>
#include <string>

// The one read of a whole file, for every file the programs read: the
// settings file, class registries, scripts, files loaded into the send pane.
//
// - Only a regular file is read. Anything else (a FIFO, a device, a socket, a
//   folder) is NotRegular and is never opened, so nothing blocks and no
//   device is acted on; what is opened is opened with O_NONBLOCK and checked
//   again on its descriptor.
// - The caller's cap is checked against the file's size before a byte is
//   read, and again while reading (a file that grows): a file larger than
//   maxBytes is TooLarge, and the memory held never passes about maxBytes.
// - Interrupted reads (EINTR) and short reads are retried until the end of
//   the file.
// - A path's symbolic links are resolved once, by resolvePath() under the
//   caller's rules (by default the protected_symlinks rule: a link another
//   user planted in a shared folder is Refused, not followed); the rules'
//   fileProblem() is asked about the file on its open descriptor.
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
    // Why the file was not read, for a message: "это не обычный файл",
    // "файл больше 1024 КиБ", the rule's words or the system's text.
    std::string why() const;
};

// The file at path.
ReadResult readFile(const std::string &path, std::size_t maxBytes, const PathRules &rules = PathRules{});
// The file name in an open folder, no link followed; where names it for the
// rules.
ReadResult readFileAt(int folder, const std::string &name, std::size_t maxBytes, const PathRules &rules = PathRules{},
                      const std::string &where = {});
// What is left to read of a descriptor the caller opened (at its offset).
ReadResult readOpenFile(int fd, std::size_t maxBytes);

} // namespace io
