/*
 * Runs a one-connection peer on its own thread. The constructor listens on loopback and starts
 * serve(), which accepts, plays the steps and times each send. serve() stores the timings and the
 * outcome under m_mutex and wakes sent(), which longestPause() reads through. The destructor sets
 * m_stop and joins, so it may wait out a pending request wait or the final drain.
 */
#include "ScriptedPeer.h"

#include "support/LoopbackListener.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int requestWaitMs = 5000;

} // namespace

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : m_script(std::move(script))
{
    m_listenFd = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

std::vector<ScriptedPeer::Sent> ScriptedPeer::sent()
{
    std::unique_lock lock(m_mutex);
    m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_finished; });
    return m_finished ? m_sent : std::vector<Sent>{};
}

std::optional<ScriptedPeer::Clock::duration> ScriptedPeer::longestPause()
{
    const auto times = sent();
    // Fewer entries than steps means the script failed or a closing step came before the last one;
    // either way there is no pause to report.
    if (times.size() != m_script.size())
        return std::nullopt;
    Clock::duration longest{};
    // Steps that await a request are skipped, since the wait before them is the client's own.
    // Example: step 0 sent over 0–1 ms and step 1 over 201–202 ms gives a pause of 202 ms.
    for (size_t i = 1; i < times.size(); ++i)
        if (!m_script[i].awaitsRequest)
            longest = std::max(longest, times[i].end - times[i - 1].begin);
    return longest;
}

// Takes the client's next request (whatever one read gives).
bool ScriptedPeer::awaitRequest(int fd)
{
    char buf[4096];
    pollfd q{fd, POLLIN, 0};
    return ::poll(&q, 1, requestWaitMs) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0;
}

void ScriptedPeer::finishScript(bool complete)
{
    const std::lock_guard lock(m_mutex);
    m_finished = complete;
    m_done.notify_all();
}

void ScriptedPeer::serve()
{
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, requestWaitMs) <= 0)
        return finishScript(false);
    int fd = ::accept(m_listenFd, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // This is the request that starts the script; a step that awaits a request waits for a further
    // one.
    bool complete = awaitRequest(fd);
    std::vector<Sent> sent;
    for (size_t i = 0; complete && i < m_script.size(); ++i) {
        const auto &step = m_script[i];
        if (step.awaitsRequest && !awaitRequest(fd)) {
            complete = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
        const auto begin = Clock::now();
        ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        sent.push_back({begin, Clock::now()});
        if (step.thenCloses) {
            ::close(fd);
            fd = -1;
            break;
        }
    }
    {
        // The timings are published before finishScript() so that a woken sent() finds them in
        // place.
        const std::lock_guard lock(m_mutex);
        m_sent = std::move(sent);
    }
    finishScript(complete);
    if (fd < 0)
        return;
    char buf[4096];
    pollfd q{fd, POLLIN, 0};
    // 50 polls of 100 ms make the 5 s bound; a recv of zero or less means the client closed or the
    // read failed.
    for (int idle = 0; idle < 50 && !m_stop; ++idle) { // until the client closes, 5 s at most
        if (::poll(&q, 1, 100) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
            break;
    }
    ::close(fd);
}
