#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A one-connection TCP peer on 127.0.0.1 that answers the first request it
// receives with a script. A step either waits its delay, counted from the
// end of the step before (the first from the request's arrival), or first
// waits for the client's next request; then it sends its bytes. The peer
// then reads and drops whatever comes until the client closes, the peer is
// destroyed, or a few seconds pass; a step that closes ends the script and
// the connection at once.
//
// A test whose outcome rests on the peer keeping its pace (a pause shorter
// than the client's quiet gap) asks sent() how the script really went: on
// a busy machine a sleep may last much longer than asked, and such a run
// proves nothing.
class ScriptedPeer {
public:
    using Clock = std::chrono::steady_clock;

    struct Step {
        int delayMs;
        std::string bytes;
        bool awaitsRequest = false; // the delay counts from the next request's arrival
        bool thenCloses = false;    // the peer closes the connection after this step
    };
    // When one step's bytes were handed to the system.
    struct Sent {
        Clock::time_point begin;
        Clock::time_point end;
    };

    explicit ScriptedPeer(std::vector<Step> script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    int port() const { return m_port; }
    // Waits (a few seconds at most) until every step was sent (and the
    // connection closed, where a step closes it), and tells when each went;
    // empty when the script did not run to its end.
    std::vector<Sent> sent();
    // The longest the client can have waited for more, from the start of
    // one step's send to the end of the next's, among steps that do not
    // await a request; none when the script did not run to its end.
    std::optional<Clock::duration> longestPause();

private:
    void serve();
    bool awaitRequest(int fd);
    void finishScript(bool complete);

    std::vector<Step> m_script;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::vector<Sent> m_sent;
    std::thread m_thread;
};
