#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ConnectionHandler;
class WireTap;

// A small TCP host on loopback for trying the client and for its tests. It
// accepts connections and hands each, on a thread of its own, to one
// handler (a fault mode, a script or a proxy), with the taps watching the
// traffic; it ends by itself after its lifetime or its connection count.
class DemoHost {
public:
    using Report = std::function<void(const std::string &line)>;

    struct Options {
        std::string bindAddress = "127.0.0.1";
        int port = 49152; // 0: any free port
        std::chrono::seconds lifetime{3600};
        int maxConnections = 1000;
    };

    static bool isLoopback(const std::string &address);

    // Troubles that do not stop the host (no descriptor left to accept a
    // connection with) go to report.
    DemoHost(Options options, ConnectionHandler &handler, std::vector<WireTap *> taps, Report report = nullptr);
    ~DemoHost();
    DemoHost(const DemoHost &) = delete;
    DemoHost &operator=(const DemoHost &) = delete;

    // Binds and listens, with the longest queue of pending connections the
    // system allows; false with a reason when it cannot.
    bool listen(std::string &error);
    static int listenBacklog();
    int boundPort() const { return m_port; }
    // Serves until the lifetime or connection count is used up, or stop(),
    // then waits for the connections being served to end.
    void run();
    // Safe to call from a signal handler.
    void stop() { m_stopping = true; }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void start(int fd, int number);
    // After a failed accept: false when it is worth trying again at once;
    // otherwise it waits a while (no descriptor or memory left: the
    // connection stays queued, and trying at once would only spin).
    bool acceptFailed(int error);
    void joinFinished();

    Options m_options;
    ConnectionHandler &m_handler;
    std::vector<WireTap *> m_taps;
    Report m_report;
    bool m_acceptTroubleSaid = false;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::list<Worker> m_workers;
};
