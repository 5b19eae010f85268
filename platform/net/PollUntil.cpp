#include "PollUntil.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace net {

int pollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int rc = ::ppoll(&p, 1, &wait, nullptr);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0 && Clock::now() < deadline)
            continue;
        return rc;
    }
}

} // namespace net
