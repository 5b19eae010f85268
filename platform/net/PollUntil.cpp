/*
 * Loops ppoll over fd and, when given, wakeFd, recomputing the time left on each pass. A signal or
 * early return therefore restarts the wait with only the remaining time.
 */
#include "PollUntil.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace net {

int pollUntil(int fd, short events, Clock::time_point deadline, int wakeFd)
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // ppoll wants seconds and nanoseconds, so 1.5 s left becomes {1, 500000000}. A passed
        // deadline becomes zero, a single check that does not wait.
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int rc = ::ppoll(p, wakeFd >= 0 ? 2 : 1, &wait, nullptr);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc > 0 && p[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        if (rc == 0 && Clock::now() < deadline)
            continue;
        return rc;
    }
}

} // namespace net
