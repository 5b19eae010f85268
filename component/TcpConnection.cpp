#include "TcpConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int millisecondsUntil(TcpConnection::Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpConnection::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// poll() that resumes after signals until the deadline; returns poll's result.
int pollUntil(int fd, short events, TcpConnection::Clock::time_point deadline, short &revents)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, millisecondsUntil(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        revents = p.revents;
        return rc;
    }
}

std::string systemReason(int error) { return std::strerror(error); }

} // namespace

bool TcpConnection::open(const std::string &host, int port, Clock::time_point deadline, std::string &error)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo *list = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) { // AI_ADDRCONFIG hides loopback-only hosts
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    }
    if (rc != 0) {
        error = "не удается найти адрес хоста: " + std::string(rc == EAI_SYSTEM ? systemReason(errno) : gai_strerror(rc));
        return false;
    }
    std::string reason = "нет адресов";
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (tryAddress(*a, deadline, reason))
            break;
    }
    ::freeaddrinfo(list);
    if (!isOpen())
        error = reason;
    return isOpen();
}

bool TcpConnection::tryAddress(const addrinfo &address, Clock::time_point deadline, std::string &reason)
{
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    int err = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            short revents = 0;
            const int rc = pollUntil(fd, POLLOUT, deadline, revents);
            socklen_t len = sizeof err;
            if (rc == 0)
                err = ETIMEDOUT;
            else if (rc < 0)
                err = errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
    }
    if (err != 0) {
        reason = err == ETIMEDOUT ? "время ожидания подключения истекло" : systemReason(err);
        ::close(fd);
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
        ::close(m_fd);
    m_fd = -1;
}

bool TcpConnection::sendAll(std::string_view bytes, Clock::time_point deadline, std::string &error)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = systemReason(errno);
            return false;
        }
        short revents = 0;
        const int rc = pollUntil(m_fd, POLLOUT, deadline, revents);
        if (rc == 0) {
            error = "время ожидания отправки истекло, хост не принимает данные";
            return false;
        }
        if (rc < 0) {
            error = systemReason(errno);
            return false;
        }
    }
    return true;
}

TcpConnection::Wait TcpConnection::waitReadable(Clock::time_point deadline, std::string &error)
{
    short revents = 0;
    const int rc = pollUntil(m_fd, POLLIN, deadline, revents);
    if (rc == 0)
        return Wait::TimedOut;
    if (rc < 0) {
        error = systemReason(errno);
        return Wait::Failed;
    }
    return Wait::Readable; // errors and hang-ups show up in the following receive
}

TcpConnection::Receive TcpConnection::receiveSome(std::string &buffer, size_t maxBytes, std::string &error)
{
    const size_t chunk = std::min<size_t>(maxBytes, 256 * 1024);
    const size_t old = buffer.size();
    buffer.resize(old + chunk);
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer.data() + old, chunk, 0);
        if (got > 0) {
            buffer.resize(old + static_cast<size_t>(got));
            return Receive::Data;
        }
        buffer.resize(old);
        if (got == 0)
            return Receive::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return Receive::Data; // spurious wake-up: nothing added
        }
        error = systemReason(errno);
        return Receive::Failed;
    }
}

bool TcpConnection::hasPendingData()
{
    short revents = 0;
    return pollUntil(m_fd, POLLIN, Clock::now(), revents) > 0;
}
