#include "ReportLines.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {

// How often a writer waiting for the output looks whether it was given up.
constexpr int abandonCheckMs = 50;

const char prefix[] = "quorbelin-host: ";

std::string dropNotice(long long count)
{
    return prefix + std::to_string(count) +
           (count == 1 ? " report line was dropped: standard error did not take it in time\n"
                       : " report lines were dropped: standard error did not take them in time\n");
}

} // namespace

struct ReportLines::State {
    explicit State(int out) : fd(out) {}

    // Queues the notice of the lines dropped so far when it fits; with
    // mutex held.
    void queueDropNotice()
    {
        std::string notice = dropNotice(dropped);
        if (queuedBytes + notice.size() > maxQueuedBytes)
            return;
        queuedBytes += notice.size();
        queue.push_back(std::move(notice));
        dropped = 0;
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    long long dropped = 0; // not yet told
    bool lost = false;     // a line was dropped or given up
    bool closing = false;
    std::atomic<bool> abandoned{false}; // also looked at while writing
    bool done = false;
};

ReportLines::ReportLines(int fd) : m_state(std::make_shared<State>(fd))
{
    m_writer = std::thread(writeQueued, m_state);
}

ReportLines::~ReportLines()
{
    const std::atomic<bool> now{true};
    if (m_writer.joinable())
        finish(Clock::now(), now);
}

void ReportLines::say(const std::string &line)
{
    std::string text = prefix + line + "\n";
    const std::lock_guard lock(m_state->mutex);
    State &s = *m_state;
    if (s.closing) {
        s.lost = true;
        return;
    }
    if (s.dropped > 0)
        s.queueDropNotice();
    if (s.dropped > 0 || s.queuedBytes + text.size() > maxQueuedBytes) {
        ++s.dropped;
        s.lost = true;
        return;
    }
    s.queuedBytes += text.size();
    s.queue.push_back(std::move(text));
    s.changed.notify_all();
}

bool ReportLines::finish(Clock::time_point deadline, const std::atomic<bool> &stopNow)
{
    std::unique_lock lock(m_state->mutex);
    State &s = *m_state;
    s.closing = true;
    s.changed.notify_all();
    for (bool stopSeen = false; !s.done && Clock::now() < deadline;) {
        if (stopNow && !stopSeen) {
            stopSeen = true;
            deadline = std::min(deadline, Clock::now() + stopGrace);
        }
        s.changed.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(abandonCheckMs)));
    }
    if (!s.done) {
        s.abandoned = true;
        s.lost = true;
        s.changed.notify_all();
        // A writer waits for the output a piece at a time and sees this;
        // one stuck in a write after all (another program filled the pipe
        // between its look and its write) is left to the end of the program.
        s.changed.wait_for(lock, std::chrono::milliseconds(4 * abandonCheckMs), [&] { return s.done; });
    }
    const bool whole = !s.lost;
    const bool writerEnded = s.done;
    lock.unlock();
    if (writerEnded)
        m_writer.join();
    else
        m_writer.detach();
    return whole;
}

void ReportLines::writeQueued(const std::shared_ptr<State> &state)
{
    State &s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return !s.queue.empty() || s.dropped > 0 || s.closing || s.abandoned; });
        if (s.abandoned)
            break;
        if (s.queue.empty() && s.dropped > 0)
            s.queueDropNotice();
        if (s.queue.empty()) {
            if (s.closing)
                break;
            continue;
        }
        const std::string text = std::move(s.queue.front());
        s.queue.pop_front();
        s.queuedBytes -= text.size();
        lock.unlock();
        // A piece at a time, each written only once the output takes it:
        // a pipe with room for one takes a piece of PIPE_BUF whole, at once.
        bool failed = false;
        for (size_t at = 0; at < text.size() && !failed && !s.abandoned;) {
            pollfd p{s.fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, abandonCheckMs);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            const ssize_t n = ::write(s.fd, text.data() + at, std::min<size_t>(PIPE_BUF, text.size() - at));
            if (n > 0)
                at += static_cast<size_t>(n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                failed = true; // nowhere to say it
        }
        lock.lock();
        if (failed) {
            s.lost = true;
            s.queue.clear();
            s.queuedBytes = 0;
            s.dropped = 0;
            s.closing = true; // nothing more can be said
        }
    }
    s.done = true;
    s.changed.notify_all();
}
