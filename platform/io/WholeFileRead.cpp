#include "WholeFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace io {

namespace {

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
    return outcome(error == ENOENT ? ReadResult::Status::Missing : ReadResult::Status::Failed, limit, error);
}

// Reads from fd to its end, holding at most maxBytes + 1 bytes.
ReadResult readToEnd(int fd, std::size_t expected, std::size_t maxBytes)
{
    ReadResult result = outcome(ReadResult::Status::Read, maxBytes);
    std::string &bytes = result.bytes;
    // One more than the size, so that the end is seen without a resize.
    bytes.resize(std::min(expected, maxBytes) + 1);
    std::size_t held = 0;
    for (;;) {
        if (held == bytes.size()) {
            if (held > maxBytes)
                return outcome(ReadResult::Status::TooLarge, maxBytes);
            bytes.resize(std::min(held + chunk, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno, maxBytes);
        if (n == 0)
            break;
        held += static_cast<std::size_t>(n);
    }
    if (held > maxBytes)
        return outcome(ReadResult::Status::TooLarge, maxBytes);
    bytes.resize(held);
    return result;
}

ReadResult readChecked(int fd, std::size_t maxBytes, const PathRules &rules, const std::string &where)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(errno, maxBytes);
    if (!S_ISREG(st.st_mode))
        return outcome(ReadResult::Status::NotRegular, maxBytes);
    if (auto problem = rules.fileProblem(where, st); !problem.empty())
        return outcome(ReadResult::Status::Refused, maxBytes, 0, std::move(problem));
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return outcome(ReadResult::Status::TooLarge, maxBytes);
    return readToEnd(fd, static_cast<std::size_t>(st.st_size), maxBytes);
}

} // namespace

std::string ReadResult::why() const
{
    switch (status) {
    case Status::Read:
        return {};
    case Status::Refused:
        return reason;
    case Status::NotRegular:
        return "это не обычный файл";
    case Status::TooLarge:
        return limit % 1024 == 0 ? "файл больше " + std::to_string(limit / 1024) + " КиБ"
                                 : "файл больше " + std::to_string(limit) + " байт";
    case Status::Missing:
    case Status::Failed:
        break;
    }
    return std::strerror(error);
}

ReadResult readFile(const std::string &path, std::size_t maxBytes, const PathRules &rules)
{
    const ResolvedPath resolved = resolvePath(path, rules);
    switch (resolved.status) {
    case ResolvedPath::Status::Resolved:
        if (resolved.name.empty())
            return outcome(ReadResult::Status::NotRegular, maxBytes);
        return readFileAt(resolved.folder.get(), resolved.name, maxBytes, rules, resolved.path());
    case ResolvedPath::Status::Refused:
        return outcome(ReadResult::Status::Refused, maxBytes, 0, resolved.reason);
    case ResolvedPath::Status::Failed:
        break;
    }
    return failed(resolved.error, maxBytes);
}

ReadResult readFileAt(int folder, const std::string &name, std::size_t maxBytes, const PathRules &rules,
                      const std::string &where)
{
    // Looked at before it is opened: opening a FIFO waits for a writer, and
    // opening a device can act on it.
    struct stat seen {};
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(errno, maxBytes);
    if (S_ISLNK(seen.st_mode))
        return failed(ELOOP, maxBytes);
    if (!S_ISREG(seen.st_mode))
        return outcome(ReadResult::Status::NotRegular, maxBytes);
    const FileDescriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failed(errno, maxBytes);
    return readChecked(fd.get(), maxBytes, rules, where.empty() ? name : where);
}

ReadResult readOpenFile(int fd, std::size_t maxBytes) { return readChecked(fd, maxBytes, PathRules{}, {}); }

} // namespace io
