#pragma once

#include <cstddef>

// The loop under the whole-file replace (FileReplacement.h), for a
// descriptor already open: an interrupted write is repeated, never taken for
// an error, and a short one continued where it stopped. To write a whole
// file, use that.
namespace fileio {

// Writes all of the bytes at the descriptor's offset. On false errno tells
// why (EIO for a write that took nothing).
bool writeAll(int fd, const char *data, std::size_t size);

} // namespace fileio
