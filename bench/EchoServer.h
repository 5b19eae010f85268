#pragma once

#include <atomic>
#include <thread>

// A loopback echo peer for benchmarks: answers each read with the same bytes.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    int port() const { return m_port; }

private:
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
