#pragma once

#include <atomic>

namespace automation {

// A request to end the call an object is running, made from another thread
// through the interrupt entry of AutomationAbi.h, and what the call's waits
// watch to see it: a flag to test between steps, and a descriptor to wait on
// beside the call's own (readable, for poll's POLLIN, once a request came).
//
// request() is safe from any thread at any time while the object lives, and
// from a signal handler: it stores to a lock-free atomic and writes eight
// bytes to an eventfd; it never blocks, never allocates and keeps errno.
// clear() belongs to the thread that runs the object's calls, at the start
// of each call (ServedObject does it): a request made before then is
// forgotten, one made during the call stays until the next clear(). A
// request that overlaps clear() may apply to that call or be forgotten.
//
// The descriptor may be readable with no request pending: a wake-up left by
// a request the previous call never waited for. A wait that sees it
// readable calls takeWakeUp(), which empties it and says whether the
// request is real; when it is not, the wait goes on. This keeps clear()
// free of system calls, so a call costs nothing more for being
// interruptible.
//
// Linux only (eventfd). Not copyable or movable: the object's waits and the
// threads that interrupt it hold its address.
class Interruption {
public:
    // Not yet usable: isAvailable() is false until open() succeeds.
    Interruption() noexcept = default;
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // Opens the descriptor (close-on-exec, non-blocking, never 0, 1 or 2:
    // those belong to the program's standard streams even when it was
    // started with one closed). Returns true when
    // it is open (also when it already was), false when the system gave
    // none (errno says why; too many open files, most likely): requests then
    // set the flag alone.
    bool open() noexcept;
    bool isAvailable() const noexcept { return m_fd >= 0; }
    // The descriptor to wait on for POLLIN beside the call's own; -1 when
    // not available. Never read it directly: see takeWakeUp().
    int descriptor() const noexcept { return m_fd; }

    // Asks the running call to end. Any thread, or a signal handler.
    void request() noexcept;
    // Whether a request came since the last clear(). One atomic load.
    bool isRequested() const noexcept { return m_requested.load(); }
    // For a wait that saw descriptor() readable: empties it and returns
    // isRequested(). False: a stale wake-up, wait on.
    bool takeWakeUp() const noexcept;
    // Forgets any request: the start of a call. One atomic store.
    void clear() noexcept { m_requested.store(false); }

private:
    int m_fd = -1;
    std::atomic<bool> m_requested{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "request() must be safe in a signal handler");
};

} // namespace automation
