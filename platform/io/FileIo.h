#pragma once

#include <cstddef>
#include <string>

// The loops under the whole-file read and replace (WholeFileRead.h,
// FileReplacement.h), for a descriptor already open: an interrupted call is
// repeated, never taken for an end or an error, and a short one continued
// where it stopped. To read or write a whole file, use those.
namespace fileio {

enum class ReadResult {
    Done,     // the end of the file was reached
    TooLarge, // it holds more than the cap; `out` has what came before
    Failed,   // errno tells why
};

// Appends what is left to read from fd to `out`, holding no more than
// maxBytes of it.
ReadResult readAll(int fd, std::size_t maxBytes, std::string &out);

// Writes all of the bytes at the descriptor's offset. On false errno tells
// why (EIO for a write that took nothing).
bool writeAll(int fd, const char *data, std::size_t size);
inline bool writeAll(int fd, const std::string &bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

} // namespace fileio
