/*
 * Serves one scripted session on a thread the constructor starts. The thread waits up to 10 s for
 * a connection and greets it. On "ping\r\n" it pauses replyPauseMs and sends pong(); on "bye\r\n"
 * it sends "ok", then closes. The destructor joins the thread, so it blocks until that session
 * ends or the accept wait times out.
 */
#include "FakeDevice.h"

#include "support/LoopbackListener.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool readUntil(int fd, std::string &received, const std::string &marker)
{
    char buffer[4096];
    // At most 50 polls of 100 ms, about 5 s. The marker is searched in everything received so far,
    // so a marker already buffered ends the wait at once.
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
    m_listenFd = listenOnLoopback(m_port);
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
