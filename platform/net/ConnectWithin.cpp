/*
 * Opens a non-blocking socket, starts connect(), then polls for writability until the deadline.
 * The stop test is asked between slices of at most 50 ms, or whenever wakeFd wakes the poll. A
 * connection that is made is switched back to blocking before it is returned.
 */
#include "ConnectWithin.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace net {

namespace {

constexpr auto stopCheckInterval = std::chrono::milliseconds(50);

// The error the connection under way ends in: 0 once it is made.
int awaitConnection(int fd, Clock::time_point deadline, const std::function<bool()> &stop, int wakeFd)
{
    // Without wakeFd nothing would wake the poll for a stop, so the wait is cut into 50 ms slices
    // and stop() is asked between them.
    const bool checkEvery = stop && wakeFd < 0;
    for (;;) {
        const auto until = checkEvery ? std::min(deadline, Clock::now() + stopCheckInterval) : deadline;
        const int rc = pollUntil(fd, POLLOUT, until, stop ? wakeFd : -1);
        // wakeFd became readable. When stop() says no, it is expected to have emptied wakeFd, and
        // the wait resumes.
        if (rc < 0 && errno == ECANCELED) {
            if (stop())
                return ECANCELED;
            continue;
        }
        if (rc < 0)
            return errno;
        // Writable means the attempt has ended; SO_ERROR tells how: 0 when connected, an error
        // such as ECONNREFUSED otherwise.
        if (rc > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
        }
        // pollUntil returned 0 at the end of a slice, which is not necessarily the deadline.
        if (Clock::now() >= deadline)
            return ETIMEDOUT;
        if (checkEvery && stop())
            return ECANCELED;
    }
}

int connectOrError(int fd, const sockaddr &address, socklen_t length, Clock::time_point deadline,
                   const std::function<bool()> &stop, int wakeFd)
{
    if (::connect(fd, &address, length) == 0)
        return 0;
    const int error = errno;
    if (error != EINPROGRESS && error != EINTR) // after EINTR, too, the connection goes on by itself
        return error;
    return awaitConnection(fd, deadline, stop, wakeFd);
}

} // namespace

int connectWithin(const sockaddr &address, socklen_t length, Clock::time_point deadline, int &error,
                  const std::function<bool()> &stop, int wakeFd)
{
    const int fd = ::socket(address.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = connectOrError(fd, address, length, deadline, stop, wakeFd);
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace net
