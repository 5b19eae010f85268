#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// quorbelin-call's standard output: every result line goes through here, and
// this is the one place that writes it.
//
// At a terminal each line is written as it is added. Anywhere else (a file, a
// pipe) lines are held and written together, so a session makes no system
// call per line: when maxHeldBytes are held, and whenever a flush point asks
// for it: before the program waits for input, before a message on standard
// error (so that the two keep their order when they go to one place), at the
// end, and from CallWatch while a call runs long or when a stop signal ends
// the program. Safe to use from two threads.
//
// A write that fails (a full disk, a closed descriptor) ends the output: what
// is held is dropped, nothing more is written, and failed() tells so. A
// descriptor that is not open for writing has failed from the start.
class ResultOutput {
public:
    using Clock = std::chrono::steady_clock;

    // Writes to fd, which stays the caller's.
    explicit ResultOutput(int fd);
    ResultOutput(const ResultOutput &) = delete;
    ResultOutput &operator=(const ResultOutput &) = delete;

    // Whether lines are held (the descriptor is not a terminal).
    bool holds() const { return m_holds; }

    // Adds whole lines: written now at a terminal, else held. false once
    // the output has failed.
    bool add(std::string_view lines);
    // Writes every line held, waiting as long as the descriptor makes it
    // wait; true when nothing is held any more and no write has failed.
    bool flush();
    // Writes what the descriptor takes without waiting; the rest stays
    // held. false once a write has failed.
    bool flushReady();
    // The same, for a program about to end: gives up at deadline (the
    // output a full pipe nobody reads, or another thread writing into one);
    // what is left then is dropped. true when everything was written.
    bool flushBefore(Clock::time_point deadline);

    // Whether lines wait to be written.
    bool holding() const;
    bool failed() const;
    // The system's error number of the failed write (0 while none failed).
    int error() const;

    static constexpr size_t maxHeldBytes = 64 * 1024;

private:
    enum class Rest { Dropped, Kept };
    // Writes what is held until deadline (max: however long it takes); what
    // is not written by then is dropped or kept. true when all was written.
    bool writeHeld(Clock::time_point deadline, Rest rest); // with m_mutex held
    void fail(int error);                       // with m_mutex held

    const int m_fd;
    const bool m_holds;
    mutable std::timed_mutex m_mutex;
    std::string m_held;
    int m_error = 0;
};
