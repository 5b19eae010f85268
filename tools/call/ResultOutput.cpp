#include "ResultOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = ResultOutput::Clock;

// Waits until fd takes bytes or deadline passes (at once when it has);
// false at the deadline.
bool waitWritable(int fd, Clock::time_point deadline)
{
    for (;;) {
        int wait = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, wait);
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return true; // the write says what is wrong, if anything
        if (rc == 0)
            return false;
    }
}

} // namespace

ResultOutput::ResultOutput(int fd) : m_fd(fd), m_holds(::isatty(fd) == 0)
{
    // A descriptor that cannot take a write (closed, or one the program was
    // given read-only in place of a closed one) fails the output at once,
    // before any call whose result it could not show.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        m_error = errno;
    else if ((flags & O_ACCMODE) == O_RDONLY)
        m_error = EBADF;
}

bool ResultOutput::add(std::string_view lines)
{
    const std::lock_guard lock(m_mutex);
    if (m_error != 0)
        return false;
    m_held.append(lines);
    if (!m_holds || m_held.size() >= maxHeldBytes)
        return writeHeld(Clock::time_point::max(), Rest::Kept);
    return true;
}

bool ResultOutput::flush()
{
    const std::lock_guard lock(m_mutex);
    return writeHeld(Clock::time_point::max(), Rest::Kept);
}

bool ResultOutput::flushReady()
{
    const std::lock_guard lock(m_mutex);
    writeHeld(Clock::now(), Rest::Kept);
    return m_error == 0;
}

bool ResultOutput::flushBefore(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex, deadline);
    return lock.owns_lock() && writeHeld(deadline, Rest::Dropped);
}

bool ResultOutput::holding() const
{
    const std::lock_guard lock(m_mutex);
    return !m_held.empty();
}

bool ResultOutput::failed() const
{
    const std::lock_guard lock(m_mutex);
    return m_error != 0;
}

int ResultOutput::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

bool ResultOutput::writeHeld(Clock::time_point deadline, Rest rest)
{
    // With a deadline, a piece at a time, which a pipe the poll found room
    // in takes without blocking.
    const bool waits = deadline == Clock::time_point::max();
    size_t written = 0;
    while (written < m_held.size() && m_error == 0) {
        if (!waits && !waitWritable(m_fd, deadline))
            break;
        const size_t piece = waits ? m_held.size() - written : std::min<size_t>(PIPE_BUF, m_held.size() - written);
        const ssize_t n = ::write(m_fd, m_held.data() + written, piece);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            waitWritable(m_fd, deadline); // a descriptor another program made non-blocking
        else if (n == 0 || errno != EINTR)
            fail(n == 0 ? EIO : errno);
    }
    if (m_error != 0)
        return false;
    const bool whole = written == m_held.size();
    if (whole || rest == Rest::Dropped)
        m_held.clear();
    else
        m_held.erase(0, written);
    return whole;
}

void ResultOutput::fail(int error)
{
    m_error = error;
    m_held.clear();
}
