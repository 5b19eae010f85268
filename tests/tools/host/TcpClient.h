#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A plain TCP client for the tools' tests: connects to a loopback address,
// sends bytes and collects everything that comes back, each wait bounded.
class TcpClient {
public:
    TcpClient(const std::string &address, int port); // throws std::runtime_error
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    void send(std::string_view bytes);
    // Reads until marker has arrived (looked for past the last marker
    // found), the peer closes, or limit passes; true when the marker came.
    bool readUntil(const std::string &marker, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until count bytes in all have arrived; false when the peer
    // ended or limit passed first.
    bool readAtLeast(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until the peer closes or resets; true when it did within limit.
    bool readToEnd(std::chrono::milliseconds limit = std::chrono::seconds(5));

    const std::string &received() const { return m_received; }
    bool ended() const { return m_ended; }
    // The peer ended the connection with a reset, not a close.
    bool wasReset() const { return m_reset; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_received;
    size_t m_searchFrom = 0;
    bool m_ended = false;
    bool m_reset = false;
};
