#pragma once

#include <atomic>
#include <thread>

// A loopback echo peer for benchmarks: answers each read with the same bytes,
// one blocking thread per connection. Given a CPU, all its threads run there.
class EchoServer {
public:
    explicit EchoServer(int cpu = -1);
    ~EchoServer();
    int port() const { return m_port; }

private:
    int m_listenFd = -1;
    int m_port = 0;
    int m_cpu = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the calling thread on the given CPU only (-1: leaves it as it is).
void pinToCpu(int cpu);
