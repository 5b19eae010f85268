/*
 * Wraps one accepted socket and reports every transfer, close and reset to the taps through tell.
 * The constructor records both addresses and sets a 50 ms send timeout, so that a blocked send
 * returns regularly to look at the stop flag. The flags m_peerClosed, m_peerReset and m_writeShut
 * make later calls give the same answer. close() and reset() both set m_fd to -1, so a second call
 * does nothing and each tap is told ended once.
 */
#include "Connection.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// How long one blocking step may last before the stop flag is looked at again.
constexpr std::chrono::milliseconds stopCheck{50};

} // namespace

Connection::Connection(int fd, int number, const std::atomic<bool> &stopping, std::vector<WireTap *> taps)
    : m_fd(fd), m_stopping(stopping), m_taps(std::move(taps))
{
    m_info.number = number;
    socklen_t len = sizeof m_info.host;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&m_info.host), &len);
    len = sizeof m_info.peer;
    ::getpeername(fd, reinterpret_cast<sockaddr *>(&m_info.peer), &len);
    // stopCheck of 50 ms gives timeval{0, 50000}. A send blocked on a full buffer then fails with
    // EAGAIN after that long, and send() checks m_stopping before trying again.
    const timeval sendStep{0, static_cast<suseconds_t>(std::chrono::microseconds(stopCheck).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendStep, sizeof sendStep);
    tell([&](WireTap &t) { t.opened(m_info); });
}

Connection::~Connection() { close(); }

Connection::Wait Connection::waitReadable(std::chrono::milliseconds limit)
{
    // Once the peer has closed or reset, waiting would be pointless; the caller goes on to
    // receive(), which repeats the lasting answer.
    if (m_peerClosed || m_peerReset)
        return Wait::Readable;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (m_stopping)
            return Wait::Stopping;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd p{m_fd, POLLIN, 0};
        // Each poll lasts at most 50 ms so that the stop flag is seen quickly. A 120 ms limit, for
        // example, polls for 50, 50 and then 20 ms.
        const int rc = ::poll(&p, 1, static_cast<int>(std::min(left, stopCheck).count()));
        if (rc > 0)
            return Wait::Readable;
        if (rc < 0 && errno != EINTR)
            return Wait::Readable; // let receive() find out what is wrong
    }
}

Connection::Received Connection::receive(std::string &out)
{
    if (m_peerReset)
        return Received::Reset;
    if (m_peerClosed)
        return Received::Closed;
    char buffer[maxPiece];
    for (;;) {
        // MSG_DONTWAIT keeps this read from blocking even though the socket itself blocks; an
        // empty socket gives Nothing.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            const std::string_view bytes(buffer, static_cast<size_t>(n));
            out.append(bytes);
            tell([&](WireTap &t) { t.transferred(m_info, Side::Peer, bytes); });
            return Received::Data;
        }
        if (n == 0) {
            m_peerClosed = true;
            tell([&](WireTap &t) { t.closed(m_info, Side::Peer); });
            return Received::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Received::Nothing;
        // Any other error is treated as a reset from the peer and recorded once.
        peerReset();
        return Received::Reset;
    }
}

bool Connection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_fd < 0 || m_writeShut || m_peerReset)
            return false;
        // A piece at a time: each write is told to the taps, which make
        // records of it (the dump five bytes of each).
        const ssize_t n = ::send(m_fd, bytes.data(), std::min(bytes.size(), maxPiece), MSG_NOSIGNAL);
        if (n > 0) {
            const auto sent = bytes.substr(0, static_cast<size_t>(n));
            tell([&](WireTap &t) { t.transferred(m_info, Side::Host, sent); });
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // With SO_SNDTIMEO set, this is the 50 ms timeout expiring.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_stopping)
                return false;
            continue; // the peer reads slowly; try again
        }
        // Only ECONNRESET changes the connection's state; any other error just makes this send
        // return false.
        if (n < 0 && errno == ECONNRESET)
            peerReset();
        return false;
    }
    return true;
}

void Connection::sendEachWriteAtOnce()
{
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Connection::forwarded(const std::string &target)
{
    tell([&](WireTap &t) { t.forwarded(m_info, target); });
}

void Connection::shutdownWrite()
{
    if (m_fd < 0 || m_writeShut)
        return;
    // The flag is set before shutdown, so a repeated call returns early. Host closed is not told
    // after a reset.
    m_writeShut = true;
    ::shutdown(m_fd, SHUT_WR);
    if (!m_peerReset)
        tell([&](WireTap &t) { t.closed(m_info, Side::Host); });
}

void Connection::close()
{
    if (m_fd < 0)
        return;
    // The host's FIN goes through shutdownWrite first, so taps see closed by the host before
    // ended.
    shutdownWrite();
    ::close(m_fd);
    m_fd = -1;
    tell([&](WireTap &t) { t.ended(m_info); });
}

void Connection::reset()
{
    if (m_fd < 0)
        return;
    // SO_LINGER with l_onoff 1 and l_linger 0 makes close() drop unsent data and send RST instead
    // of FIN.
    const linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(m_fd);
    m_fd = -1;
    if (!m_peerReset)
        tell([&](WireTap &t) { t.reset(m_info, Side::Host); });
    tell([&](WireTap &t) { t.ended(m_info); });
}

void Connection::pause(std::chrono::milliseconds time) const
{
    const auto end = std::chrono::steady_clock::now() + time;
    // Sleeps in steps of at most 50 ms and returns early once m_stopping is set.
    while (!m_stopping) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        std::this_thread::sleep_for(std::min(left, stopCheck));
    }
}

void Connection::peerReset()
{
    // Idempotent, so the taps hear of the peer's reset only once, whether it is found by receive()
    // or by send().
    if (m_peerReset)
        return;
    m_peerReset = true;
    tell([&](WireTap &t) { t.reset(m_info, Side::Peer); });
}
