/*
 * Opens a loopback TCP listener on a port the system picks, and one thread polls it, starting a
 * thread per accepted connection that sends back each received chunk. The destructor sets m_stop,
 * which the accept thread checks at least every 50 ms; that thread then joins every connection
 * thread, so destruction waits until each client has closed its end.
 */
#include "EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

void pinToCpu(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

EchoServer::EchoServer(int cpu) : m_cpu(cpu)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // len gives bind the address size and then receives it back from getsockname, which reports
    // the port chosen because sin_port was left zero.
    socklen_t len = sizeof addr;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len);
    ::listen(m_listenFd, 8);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
        pinToCpu(m_cpu);
        std::vector<std::thread> peers;
        while (!m_stop) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Turns off Nagle's algorithm so each small echo leaves at once rather than waiting to
            // be merged.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            peers.emplace_back([this, fd] {
                pinToCpu(m_cpu);
                char buf[65536];
                for (;;) { // until the client closes its end
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    // A send that writes fewer bytes than were read ends the connection too.
                    if (n <= 0 || ::send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                        break;
                }
                ::close(fd);
            });
        }
        for (auto &t : peers)
            t.join();
    });
}

EchoServer::~EchoServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}
