#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A one-connection TCP peer on 127.0.0.1 that answers the first request it
// receives with a script: each step waits its delay, counted from the end
// of the step before (the first from the request's arrival), then sends its
// bytes. It then reads and drops whatever comes until the client closes, the
// peer is destroyed, or a few seconds pass.
class ScriptedPeer {
public:
    struct Step {
        int delayMs;
        std::string bytes;
    };

    explicit ScriptedPeer(std::vector<Step> script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    int port() const { return m_port; }

private:
    void serve();

    std::vector<Step> m_script;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
