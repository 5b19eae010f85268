/*
 * Loops that read a descriptor to its end or write a buffer whole, restarting a call that a signal
 * interrupted (EINTR) and continuing after a short one.
 */
#include "FileIo.h"

#include <cerrno>
#include <unistd.h>

namespace fileio {

// Appends to out without clearing it. The read that would pass maxBytes is dropped: with maxBytes
// 100000, reads of 65536 and 65536 give TooLarge with 65536 bytes appended.
ReadResult readAll(int fd, std::size_t maxBytes, std::string &out)
{
    char buffer[65536];
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0)
            return ReadResult::Done;
        if (held + static_cast<std::size_t>(n) > maxBytes)
            return ReadResult::TooLarge;
        out.append(buffer, static_cast<std::size_t>(n));
        held += static_cast<std::size_t>(n);
    }
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that takes nothing would loop forever, so it ends as EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace fileio
