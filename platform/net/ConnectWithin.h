#pragma once

#include "PollUntil.h"

#include <functional>
#include <sys/socket.h>

// Opens a TCP connection to one address without waiting past a deadline:
// the socket connects in the background while the caller's clock runs, and
// the attempt is given up when the deadline passes (or, when a stop test
// is given, soon after it says so).
namespace net {

// The connected socket, close-on-exec and blocking again (each later call
// says whether it may wait), or -1 with `error` set: the system's error
// number, ETIMEDOUT when the deadline passed, ECANCELED when `stop` said so.
// Without wakeFd, `stop` is asked at least every 50 ms while the connection
// is under way. With wakeFd (not -1; `stop` must then be given), `stop` is
// asked at once whenever wakeFd is readable, and only then: it must empty
// wakeFd when it says no, or it is asked again and again.
int connectWithin(const sockaddr &address, socklen_t length, Clock::time_point deadline, int &error,
                  const std::function<bool()> &stop = {}, int wakeFd = -1);

} // namespace net
