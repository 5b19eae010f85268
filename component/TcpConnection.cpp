#include "TcpConnection.h"

#include "NameLookup.h"
#include "platform/module-kit/Interruption.h"
#include "platform/net/ConnectWithin.h"
#include "platform/system/SystemErrorText.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using net::pollUntil;

} // namespace

bool TcpConnection::interruptRequested() const { return m_interruption && m_interruption->isRequested(); }

int TcpConnection::wakeDescriptor() const { return m_interruption ? m_interruption->descriptor() : -1; }

bool TcpConnection::takeWakeUp() const { return m_interruption && m_interruption->takeWakeUp(); }

bool TcpConnection::open(const std::string &host, int port, Clock::time_point deadline, std::string &error)
{
    close();
    NameLookup lookup;
    if (lookup.resolve(host, port, deadline, error, m_interruption) != NameLookup::Result::Found)
        return false;
    std::string reason = "нет адресов";
    for (const addrinfo *a = lookup.addresses(); a && !interruptRequested(); a = a->ai_next) {
        if (tryAddress(*a, deadline, reason))
            break;
    }
    if (!isOpen() && interruptRequested())
        reason = NameLookup::interruptedReason;
    if (!isOpen())
        error = reason;
    return isOpen();
}

bool TcpConnection::tryAddress(const addrinfo &address, Clock::time_point deadline, std::string &reason)
{
    int error = 0;
    const auto stop = [this] { return takeWakeUp(); };
    const int fd = m_interruption ? net::connectWithin(*address.ai_addr, address.ai_addrlen, deadline, error, stop,
                                                       wakeDescriptor())
                                  : net::connectWithin(*address.ai_addr, address.ai_addrlen, deadline, error);
    if (fd < 0) {
        reason = error == ETIMEDOUT    ? "время ожидания подключения истекло"
                 : error == ECANCELED ? NameLookup::interruptedReason
                                      : systemerror::text(error);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    return true;
}

void TcpConnection::adopt(int fd)
{
    close();
    m_fd = fd;
}

void TcpConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // never retried: the descriptor is gone even when close reports EINTR
    m_fd = -1;
    m_receiveTimeout = Clock::duration::zero();
}

bool TcpConnection::sendAll(std::string_view bytes, Clock::time_point deadline, std::string &error)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = systemerror::text(errno);
            return false;
        }
        const int rc = pollUntil(m_fd, POLLOUT, deadline, wakeDescriptor());
        if (rc == 0) {
            error = "время ожидания отправки истекло, хост не принимает данные";
            return false;
        }
        if (rc < 0 && errno == ECANCELED) {
            if (!takeWakeUp())
                continue;
            error = NameLookup::interruptedReason;
            return false;
        }
        if (rc < 0) {
            error = systemerror::text(errno);
            return false;
        }
    }
    return true;
}

// A blocking read is the cheapest wait, but the socket's own receive
// time-out runs on the kernel's coarse timer wheel, which may fire up to an
// eighth late, and a tick more. So it is only used with a time-out that ends
// well before the deadline; ppoll() then waits out the rest exactly. The
// time-out is set once and kept while it fits, so a read usually costs one
// system call. A read that may be interrupted never blocks in recv(), which
// nothing but a signal could end.
bool TcpConnection::canWaitInReceive(Clock::time_point deadline)
{
    if (m_interruption)
        return false;
    const auto fits = (deadline - Clock::now() - 20ms) * 3 / 4;
    if (fits < 100ms)
        return false;
    if (m_receiveTimeout >= fits / 2 && m_receiveTimeout <= fits)
        return true;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(fits).count();
    const timeval timeout{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        m_receiveTimeout = Clock::duration::zero();
        return false;
    }
    m_receiveTimeout = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(us));
    return true;
}

TcpConnection::Receive TcpConnection::receive(char *out, size_t room, Clock::time_point deadline, size_t &got,
                                              std::string &error)
{
    if (room == 0) { // a read of nothing would look like the end of the stream
        error = "нет места для приема";
        return Receive::Failed;
    }
    for (;;) {
        if (interruptRequested())
            return Receive::Interrupted;
        const int flags = canWaitInReceive(deadline) ? 0 : MSG_DONTWAIT;
        const ssize_t n = ::recv(m_fd, out, room, flags);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Receive::Data;
        }
        if (n == 0)
            return Receive::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = systemerror::text(errno);
            return Receive::Failed;
        }
        // Nothing yet, or the socket's time-out ended the wait early.
        const int rc = pollUntil(m_fd, POLLIN, deadline, wakeDescriptor());
        if (rc == 0)
            return Receive::TimedOut;
        if (rc < 0 && errno == ECANCELED) {
            if (takeWakeUp())
                return Receive::Interrupted;
            continue;
        }
        if (rc < 0) {
            error = systemerror::text(errno);
            return Receive::Failed;
        }
    }
}
