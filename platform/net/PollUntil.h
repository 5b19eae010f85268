#pragma once

#include <chrono>

// Waits for events on one descriptor until a deadline, and no shorter: the
// wait resumes after signals and after a wake-up that came before the
// clock reached the deadline, so a wait is exactly as long as asked.
namespace net {

using Clock = std::chrono::steady_clock;

// ppoll's result: above 0 an event came (revents is not kept), 0 the
// deadline has passed, below 0 errno tells why. With wakeFd (not -1), the
// wait also ends when wakeFd becomes readable: -1 with errno ECANCELED,
// whatever fd shows then; nothing is read from wakeFd (the caller empties
// it, or it stays readable).
int pollUntil(int fd, short events, Clock::time_point deadline, int wakeFd = -1);

} // namespace net
