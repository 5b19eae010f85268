#pragma once

#include <string>
#include <thread>

// A one-connection TCP peer on 127.0.0.1 that records the bytes it receives
// and answers the first request with a fixed reply. Ends by itself after a
// few seconds.
class RawPeer {
public:
    explicit RawPeer(std::string reply);
    ~RawPeer();

    int port() const { return m_port; }
    // The bytes received until the client went quiet for a moment.
    std::string received();

private:
    void serve();

    std::string m_reply;
    std::string m_received;
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A port on 127.0.0.1 with nobody listening (bound, then released).
int unusedLoopbackPort();
