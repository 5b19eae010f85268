#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A client TCP connection on a non-blocking POSIX socket with poll-bounded
// waits. Failures are returned as false with a Russian description.
class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Wait { Readable, TimedOut, Failed };
    enum class Receive { Data, Closed, Failed };

    TcpConnection() = default;
    ~TcpConnection() { close(); }
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    bool open(const std::string &host, int port, Clock::time_point deadline, std::string &error);
    // Takes over a socket that is already connected (closing any other).
    void adopt(int fd);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    bool sendAll(std::string_view bytes, Clock::time_point deadline, std::string &error);
    Wait waitReadable(Clock::time_point deadline, std::string &error);
    // Appends what is available now (at most maxBytes) to buffer.
    Receive receiveSome(std::string &buffer, size_t maxBytes, std::string &error);
    bool hasPendingData();

private:
    bool tryAddress(const struct addrinfo &address, Clock::time_point deadline, std::string &reason);

    int m_fd = -1;
};
