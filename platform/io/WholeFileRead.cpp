/*
 * Reads a whole regular file into a string under a byte cap. readFile and readFileAt open the file
 * through openRegularFile(At) and, when that fails, turn its outcome into a ReadResult with
 * fromOpened; readOpenFile takes the caller's descriptor and its fstat. All three then pass
 * through readChecked, which turns away anything but a regular file and any file whose reported
 * size is over the cap. readToEnd then reads until end of file, retrying on EINTR and growing the
 * buffer with growTo. ReadResult::outcome converts the result back into a FileOutcome.
 */
#include "WholeFileRead.h"

#include "OpenedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace io {

namespace {

// The least the buffer grows by once it is full, so a file that reports size 0, as those in /proc
// do, first grows by 64 KiB.
constexpr std::size_t chunk = 64 * 1024;

ReadResult outcome(ReadResult::Status status, std::size_t limit, int error = 0, std::string reason = {})
{
    ReadResult result;
    result.status = status;
    result.limit = limit;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

ReadResult failed(int error, std::size_t limit)
{
    // Only ENOENT is Missing; every other errno is Failed.
    return outcome(error == ENOENT ? ReadResult::Status::Missing : ReadResult::Status::Failed, limit, error);
}

ReadResult fromOpened(const OpenedFile &file, std::size_t limit)
{
    using Kind = FileOutcome::Kind;
    switch (file.outcome.kind) {
    case Kind::Refused:
        return outcome(ReadResult::Status::Refused, limit, 0, file.outcome.reason);
    case Kind::NotRegular:
        return outcome(ReadResult::Status::NotRegular, limit);
    // Any other kind is sorted by its errno: ENOENT gives Missing, anything else Failed.
    default:
        return failed(file.outcome.error, limit);
    }
}

// Makes the buffer size bytes long (more than it is), its capacity exactly
// that: a string's own growth could take up to twice what is asked.
void growTo(std::string &bytes, std::size_t held, std::size_t size)
{
    std::string bigger;
    bigger.reserve(size);
    bigger.append(bytes.data(), held);
    bigger.resize(size);
    bytes.swap(bigger);
}

// Reads from fd to its end, holding at most maxBytes + 1 bytes.
ReadResult readToEnd(int fd, std::size_t expected, std::size_t maxBytes)
{
    // One more than the cap, so that a file past it is seen as one.
    const std::size_t ceiling = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    ReadResult result = outcome(ReadResult::Status::Read, maxBytes);
    std::string &bytes = result.bytes;
    std::size_t held = 0;
    try {
        // One more than the size, so that the end is seen without growing.
        growTo(bytes, 0, std::min(expected, ceiling - 1) + 1);
        for (;;) {
            if (held == bytes.size()) {
                // A full buffer of maxBytes + 1 bytes whose file has not yet ended means the
                // content goes past the cap.
                if (held >= ceiling)
                    return outcome(ReadResult::Status::TooLarge, maxBytes);
                const std::size_t step = std::max(held, chunk);
                growTo(bytes, held, held < ceiling - step ? held + step : ceiling);
            }
            // A short read only moves held on; the loop reads again into what is left of the
            // buffer.
            const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failed(errno, maxBytes);
            if (n == 0)
                break;
            held += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc &) {
        // reserve can throw either exception for a huge size; both are reported as ENOMEM.
        return failed(ENOMEM, maxBytes);
    } catch (const std::length_error &) {
        return failed(ENOMEM, maxBytes);
    }
    // A read that ended past the cap is still TooLarge.
    if (held > maxBytes)
        return outcome(ReadResult::Status::TooLarge, maxBytes);
    bytes.resize(held);
    return result;
}

ReadResult readChecked(int fd, const struct stat &st, std::size_t maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return outcome(ReadResult::Status::NotRegular, maxBytes);
    // Checked before any byte is read; the size is widened so off_t and size_t compare without
    // narrowing.
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return outcome(ReadResult::Status::TooLarge, maxBytes);
    return readToEnd(fd, static_cast<std::size_t>(st.st_size), maxBytes);
}

} // namespace

// The errno is carried only for Missing and Failed, the reason only for Refused, and the limit
// always.
FileOutcome ReadResult::outcome() const
{
    using Kind = FileOutcome::Kind;
    switch (status) {
    case Status::Read:
        return {Kind::Done, 0, {}, limit};
    case Status::Missing:
        return {Kind::Missing, error, {}, limit};
    case Status::Refused:
        return {Kind::Refused, 0, reason, limit};
    case Status::NotRegular:
        return {Kind::NotRegular, 0, {}, limit};
    case Status::TooLarge:
        return {Kind::TooLarge, 0, {}, limit};
    case Status::Failed:
        // Leaves the switch for the Failed return below, which also takes any value outside the
        // enum.
        break;
    }
    return {Kind::Failed, error, {}, limit};
}

ReadResult readFile(const std::string &path, std::size_t maxBytes, const PathRules &rules)
{
    const OpenedFile file = openRegularFile(path, rules);
    if (!file)
        return fromOpened(file, maxBytes);
    return readChecked(file.fd.get(), file.st, maxBytes);
}

ReadResult readFileAt(int folder, const std::string &name, std::size_t maxBytes, const PathRules &rules,
                      const std::string &where)
{
    const OpenedFile file = openRegularFileAt(folder, name, rules, where);
    if (!file)
        return fromOpened(file, maxBytes);
    return readChecked(file.fd.get(), file.st, maxBytes);
}

// The buffer is sized from st_size, the whole file, even when the offset is partway in.
ReadResult readOpenFile(int fd, std::size_t maxBytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(errno, maxBytes);
    return readChecked(fd, st, maxBytes);
}

} // namespace io
