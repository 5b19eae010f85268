/*
 * Defines recv, send, poll and ppoll in the program, so calls from linked code land here. Each
 * wrapper checks the shared atomics against the armed descriptor, then injects a fault or goes to
 * the kernel through syscall(). Because syscall() does not pass through these names, the wrappers
 * cannot call themselves. Each arming call runs disarm() first, so counts start from zero and only
 * one mode is active.
 */
#include "SystemCallFaults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> armedFd{-1};
std::atomic<bool> interrupting{false};
std::atomic<int> earlyEnds{0};
std::atomic<int> injectedCount{0};
std::atomic<unsigned> callCount{0};

bool interruptNow(int fd)
{
    // The counter moves only for the armed descriptor while interrupting, and all four wrappers
    // share it: the first call fails, the second goes through, the third fails again.
    if (fd != armedFd.load() || !interrupting.load() || (callCount.fetch_add(1) & 1) != 0)
        return false;
    ++injectedCount;
    errno = EINTR;
    return true;
}

bool endWaitNow(int fd)
{
    if (fd != armedFd.load())
        return false;
    int left = earlyEnds.load();
    // On failure compare_exchange_weak reloads left, so callers racing here can never take the
    // count below zero. With a count of 2, two waits end early and the third runs normally.
    while (left > 0 && !earlyEnds.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0)
        return false;
    ++injectedCount;
    return true;
}

} // namespace

namespace syscallfaults {

void interruptCalls(int fd)
{
    disarm();
    interrupting = true;
    // The descriptor is set last, so a call on it already sees the mode in place.
    armedFd = fd;
}

void endWaitsEarly(int fd, int count)
{
    disarm();
    earlyEnds = count;
    armedFd = fd;
}

void disarm()
{
    armedFd = -1;
    interrupting = false;
    earlyEnds = 0;
    injectedCount = 0;
    callCount = 0;
}

int injected() { return injectedCount.load(); }

} // namespace syscallfaults

extern "C" ssize_t recv(int fd, void *buf, size_t size, int flags)
{
    if (interruptNow(fd))
        return -1;
    // A recv with MSG_DONTWAIT never waits, so there is no wait to end early.
    if ((flags & MSG_DONTWAIT) == 0 && endWaitNow(fd)) {
        errno = EAGAIN;
        return -1;
    }
    return ::syscall(SYS_recvfrom, fd, buf, size, flags, nullptr, nullptr);
}

extern "C" ssize_t send(int fd, const void *buf, size_t size, int flags)
{
    if (interruptNow(fd))
        return -1;
    return ::syscall(SYS_sendto, fd, buf, size, flags, nullptr, 0);
}

// The C library declares the descriptor array of poll and ppoll write-only;
// the wrappers read it, as the kernel does.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

extern "C" int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask)
{
    if (count == 1 && interruptNow(fds[0].fd))
        return -1;
    if (count == 1 && endWaitNow(fds[0].fd))
        return 0;
    // The caller's timeout is const, so the kernel writes into a copy instead.
    timespec left{}; // the kernel writes back what is left
    if (timeout)
        left = *timeout;
    // _NSIG / 8 is the byte size of the kernel's signal set, which the raw ppoll call needs.
    return static_cast<int>(::syscall(SYS_ppoll, fds, count, timeout ? &left : nullptr, mask, _NSIG / 8));
}

extern "C" int poll(struct pollfd *fds, nfds_t count, int timeoutMs)
{
    if (count == 1 && interruptNow(fds[0].fd))
        return -1;
    if (count == 1 && endWaitNow(fds[0].fd))
        return 0;
    // Example: 1500 ms becomes {1 s, 500000000 ns}; a negative timeout is passed as no timeout,
    // meaning wait without end.
    timespec left{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return static_cast<int>(::syscall(SYS_ppoll, fds, count, timeoutMs < 0 ? nullptr : &left, nullptr, _NSIG / 8));
}
