#pragma once

#include "ResultOutput.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <termios.h>
#include <thread>

// A thread of quorbelin-call's own that watches its calls and its stop
// signals, for the two moments the program's own thread cannot act in:
// - a call that has run for callPatience waits on something (the network, a
//   time-out): the watch writes the results held before it (ResultOutput),
//   so whoever reads them through a pipe does not wait with the call. It
//   looks every callPatience while calls run, so a result waits at most
//   twice that once the next call waits;
// - SIGINT, SIGTERM and SIGHUP come here alone (every other thread has them
//   blocked): the watch writes the results held (for at most
//   stopFlushLimit), puts the terminal's modes back as they were at the
//   start when standard input is one (line editing changes them), and ends
//   the program by that signal, as it would have ended without the watch.
//   stopSignal() is that one path, for whatever else must happen on a stop.
//
// Construct it in main() before any other thread starts, so that every
// thread inherits the blocked signals. While no call has run for restAfter,
// the watch rests until the next call starts.
class CallWatch {
public:
    CallWatch(ResultOutput &output, int terminalFd);
    // Stops the thread; the signals stay blocked.
    ~CallWatch();
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;

    // Marks around each call into the object.
    void callStarts();
    void callEnded();

    static constexpr std::chrono::milliseconds callPatience{5};
    static constexpr std::chrono::milliseconds restAfter{1000};
    static constexpr std::chrono::milliseconds stopFlushLimit{1000};

private:
    void watch();
    // Writes what is held, restores the terminal, and ends the program by
    // signal. Does not return.
    [[noreturn]] void stopSignal(int signal);
    // How long to wait before looking at the calls again; -1: until woken.
    int nextLook(int &quietLooks);

    ResultOutput &m_output;
    int m_terminalFd;
    bool m_terminalSaved = false;
    termios m_terminal{};
    sigset_t m_stopSignals{};
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_inCall{false};
    std::atomic<unsigned long long> m_calls{0}; // calls started
    std::atomic<bool> m_resting{false};
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
