#include "ScriptedPeer.h"

#include "support/LoopbackListener.h"

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : m_script(std::move(script))
{
    m_listenFd = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void ScriptedPeer::serve()
{
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return;
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[4096];
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 5000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
        for (const auto &step : m_script) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
            ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        }
    }
    for (int idle = 0; idle < 50 && !m_stop; ++idle) { // until the client closes, 5 s at most
        if (::poll(&q, 1, 100) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
            break;
    }
    ::close(fd);
}
