#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The host's report: the lines it says on standard error ("quorbelin-host: "
// and the line), from any thread, without ever waiting for standard error.
//
// say() queues a line and returns at once; a thread of the report's own
// writes the queue out. A standard error that takes nothing (a pipe nobody
// reads) holds up that thread alone: the queue keeps at most maxQueuedBytes,
// and a line that would pass them is dropped and counted. Once lines flow
// again, "N report lines were dropped ..." says how many were lost, in
// their place.
class ReportLines {
public:
    using Clock = std::chrono::steady_clock;

    // Writes to fd, which stays the caller's.
    explicit ReportLines(int fd);
    // Gives up what is left at once; see finish().
    ~ReportLines();
    ReportLines(const ReportLines &) = delete;
    ReportLines &operator=(const ReportLines &) = delete;

    // Queues one line (without its line break); never waits on the output.
    void say(const std::string &line);
    // Writes out what is queued until deadline at the latest (the output
    // is only ever waited on a piece at a time, so the deadline holds
    // whatever it does; sooner, stopGrace after stopNow turns true), then
    // gives the rest up; later lines are dropped. true when every line said
    // was written.
    bool finish(Clock::time_point deadline, const std::atomic<bool> &stopNow);

    static constexpr std::chrono::milliseconds stopGrace{200};

    static constexpr size_t maxQueuedBytes = 256 * 1024;

private:
    struct State;
    static void writeQueued(const std::shared_ptr<State> &state);

    // Shared with the writing thread, which may outlive the report when the
    // output never takes its last piece.
    std::shared_ptr<State> m_state;
    std::thread m_writer;
};
