/*
 * Runs a one-connection loopback TCP server on its own thread: the constructor opens the listener,
 * which also fills m_port, and then starts serve(). serve() waits up to 5 s for a client and
 * appends what it sends to m_received. It sends m_reply once, at the first pause after bytes
 * arrived, and stops on ten quiet polls in a row or when the client closes. received() and the
 * destructor join the thread first, so m_received is read only after serve() is done with it.
 */
#include "RawPeer.h"

#include "LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawPeer::RawPeer(std::string reply) : m_reply(std::move(reply))
{
    m_listenFd = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

RawPeer::~RawPeer()
{
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
}

std::string RawPeer::received()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_received;
}

void RawPeer::serve()
{
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return;
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    char buf[4096];
    bool replied = false;
    for (int idle = 0; idle < 10;) { // up to ~1 s of silence ends the exchange
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 100) <= 0) {
            ++idle;
            // The reply waits for a request and a 100 ms pause, so a request sent in several
            // pieces arrives whole before the answer goes out.
            if (!m_received.empty() && !replied) {
                ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                replied = true;
            }
            continue;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        m_received.append(buf, static_cast<size_t>(n));
        idle = 0;
    }
    ::close(fd);
}

// The listener is closed at once, so the port it was given is free again, with nothing listening
// on it.
int unusedLoopbackPort()
{
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}
