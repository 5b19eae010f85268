/*
 * Blocking TCP client used by the tests. The constructor connects, and send writes every byte.
 * Each read call loops on readSome, which waits with poll up to a deadline the call fixes once,
 * then appends what arrives to m_received. m_ended and m_reset record how the peer finished.
 * m_searchFrom lets successive readUntil calls find successive occurrences of a marker.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TcpClient::TcpClient(const std::string &address, int port)
{
    sockaddr_storage addr{};
    socklen_t len = 0;
    // A colon appears only in an IPv6 literal, so it chooses the family.
    if (address.find(':') != std::string::npos) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(addr);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
        // connect needs the length of the family's own address struct, not of sockaddr_storage.
        len = sizeof a;
    } else {
        auto &a = reinterpret_cast<sockaddr_in &>(addr);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        len = sizeof a;
    }
    m_fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0)
        throw std::runtime_error("cannot connect to " + address + " port " + std::to_string(port));
}

TcpClient::~TcpClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TcpClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process. The loop covers partial sends.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool TcpClient::readSome(std::chrono::steady_clock::time_point deadline)
{
    // Remaining time is truncated to whole milliseconds, so 0.7 ms left counts as none and the
    // read gives up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_ended)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    // A timeout or poll error still returns true. The caller loops, and the next call finds no
    // time left.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return true;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // ECONNRESET is how a reset shows apart from an orderly close, which reads 0.
    if (n < 0 && errno == ECONNRESET)
        m_reset = true;
    // A close, a reset or any other error ends the connection, and later calls return false at
    // once.
    if (n <= 0)
        m_ended = true;
    else
        m_received.append(buffer, static_cast<size_t>(n));
    return true;
}

bool TcpClient::readUntil(const std::string &marker, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const size_t found = m_received.find(marker, m_searchFrom);
        if (found != std::string::npos) {
            // The next search starts past this marker, so waiting twice for the same marker needs
            // it to arrive twice.
            m_searchFrom = found + marker.size();
            return true;
        }
        if (!readSome(deadline))
            return false;
    }
}

bool TcpClient::readAtLeast(size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // count is measured against everything received since connecting, not since the previous call.
    while (m_received.size() < count)
        if (!readSome(deadline))
            return false;
    return true;
}

bool TcpClient::readToEnd(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_ended)
        if (!readSome(deadline))
            return false;
    return true;
}
