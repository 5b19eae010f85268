#include "DemoHost.h"

#include "Connection.h"
#include "ConnectionHandler.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

DemoHost::DemoHost(Options options, ConnectionHandler &handler, std::vector<WireTap *> taps)
    : m_options(std::move(options)), m_handler(handler), m_taps(std::move(taps))
{
}

DemoHost::~DemoHost()
{
    m_stopping = true;
    for (auto &w : m_workers)
        w.thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool DemoHost::isLoopback(const std::string &address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool DemoHost::listen(std::string &error)
{
    if (!isLoopback(m_options.bindAddress)) {
        error = "only loopback addresses are served: " + m_options.bindAddress;
        return false;
    }
    const bool v6 = m_options.bindAddress.find(':') != std::string::npos;
    m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(m_options.port));
        ::inet_pton(AF_INET6, m_options.bindAddress.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(m_options.port));
        ::inet_pton(AF_INET, m_options.bindAddress.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listenFd, 16) != 0) {
        error = std::strerror(errno);
        return false;
    }
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                      : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    return true;
}

void DemoHost::run()
{
    const auto end = std::chrono::steady_clock::now() + m_options.lifetime;
    int served = 0;
    while (!m_stopping && served < m_options.maxConnections && std::chrono::steady_clock::now() < end) {
        joinFinished();
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            start(fd, ++served);
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    // The last connections run to their end unless the host was told to stop.
    while (!m_workers.empty() && !m_stopping && std::chrono::steady_clock::now() < end) {
        joinFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_stopping = true;
    for (auto &w : m_workers)
        w.thread.join();
    m_workers.clear();
}

void DemoHost::start(int fd, int number)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        m_workers.push_back({std::thread(), finished});
        m_workers.back().thread = std::thread([this, fd, number, finished] {
            {
                Connection connection(fd, number, m_stopping, m_taps);
                m_handler.serve(connection);
            }
            *finished = true;
        });
    } catch (const std::exception &) {
        if (!m_workers.empty() && !m_workers.back().thread.joinable())
            m_workers.pop_back();
        ::close(fd); // no thread to serve it: the client sees the connection closed
    }
}

void DemoHost::joinFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (!*it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_workers.erase(it);
    }
}
