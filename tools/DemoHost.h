#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

// A small TCP host on loopback for trying the client and for its tests.
// Every connection is served by the same mode; the host ends by itself after
// its lifetime or its connection count.
class DemoHost {
public:
    enum class Mode { Echo, Close, Reset, Delay, Trickle, Flood, NoLineBreak, Silent };

    struct Options {
        std::string bindAddress = "127.0.0.1";
        int port = 49152; // 0: any free port
        Mode mode = Mode::Echo;
        std::chrono::milliseconds delay{1000};   // Delay: before replying
        std::chrono::milliseconds interval{20};  // Trickle: between bytes
        size_t floodBytes = 65u * 1024 * 1024;   // Flood: bytes sent per request
        size_t floodLine = 0;                    // Flood: a line break after every this many bytes (0: none)
        std::chrono::seconds lifetime{3600};
        int maxConnections = 1000;
    };

    static bool parseMode(const std::string &name, Mode &mode);
    static bool isLoopback(const std::string &address);

    explicit DemoHost(Options options) : m_options(std::move(options)) {}

    // Binds and listens; false with a reason when it cannot.
    bool listen(std::string &error);
    int boundPort() const { return m_port; }
    // Serves until the lifetime or connection count is used up, or stop().
    void run();
    void stop() { m_stopping = true; }

private:
    void serve(int fd) const;
    void replyTo(int fd, const std::string &request) const;

    Options m_options;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
};
