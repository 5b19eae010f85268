#include "FakeDevice.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool readUntil(int fd, std::string &received, const std::string &marker)
{
    char buffer[4096];
    // The loop stops after 50 polls of 100 ms, about 5 s, or on close. received keeps earlier
    // bytes, so a "bye" that came in the same read as "ping" is found without another read.
    for (int round = 0; round < 50 && received.find(marker) == std::string::npos; ++round) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received.find(marker) != std::string::npos;
}

void sendAll(int fd, const std::string &bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

} // namespace

FakeDevice::FakeDevice()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0, so bind takes any free port.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listenFd, 1) != 0)
        throw std::runtime_error("cannot listen on loopback");
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeDevice::~FakeDevice()
{
    m_thread.join();
    ::close(m_listenFd);
}

void FakeDevice::serve()
{
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return;
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    std::string received;
    sendAll(fd, greeting());
    if (readUntil(fd, received, "ping\r\n")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(replyPauseMs));
        sendAll(fd, pong());
        if (readUntil(fd, received, "bye\r\n"))
            sendAll(fd, "ok");
    }
    ::close(fd);
}
