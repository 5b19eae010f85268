/*
 * Listens on a loopback address and runs an accept loop that polls in 100 ms slices. Each accepted
 * socket gets a thread of its own, which wraps it in a Connection and passes it to the shared
 * handler; threads are joined once their finished flag is set. listen() has to succeed before
 * run(), and run() closes the listener and joins every worker before it returns. m_stopping is
 * handed to each Connection, so stop() reaches the loop and the connections alike, and accept
 * failures that cannot clear at once are reported one time per spell.
 */
#include "DemoHost.h"

#include "Connection.h"
#include "ConnectionHandler.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the accept loop waits after running out of descriptors.
constexpr std::chrono::milliseconds acceptRetry{100};

} // namespace

DemoHost::DemoHost(Options options, ConnectionHandler &handler, std::vector<WireTap *> taps, Report report)
    : m_options(std::move(options)), m_handler(handler), m_taps(std::move(taps)), m_report(std::move(report))
{
}

int DemoHost::listenBacklog()
{
    // The kernel cuts a longer queue to its own limit; ask for that limit.
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    int most = 0;
    // && binds tighter than ?:, so an unreadable file or a value not above SOMAXCONN both give
    // SOMAXCONN; only a larger number read from the file is used instead.
    return limit >> most && most > SOMAXCONN ? most : SOMAXCONN;
}

DemoHost::~DemoHost()
{
    // Raised before the joins: each Connection was given this flag, so the threads can see the
    // stop.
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
    // isLoopback has just parsed the string as one of the two families, and only IPv6 text holds a
    // colon.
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
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listenFd, listenBacklog()) != 0) {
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
        // The 100 ms timeout keeps the stop flag and the deadline rechecked, and a poll
        // interrupted by a signal simply loops.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            m_acceptTroubleSaid = false;
            start(fd, ++served);
        } else if (acceptFailed(errno)) {
            const auto retry = std::chrono::steady_clock::now() + acceptRetry;
            while (!m_stopping && std::chrono::steady_clock::now() < retry) {
                joinFinished(); // a finished connection gives its descriptor back
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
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
    // Shared by the Worker entry and the thread, so the flag outlives whichever of the two lets go
    // first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        // The entry goes in before the thread exists: if starting the thread throws, the entry
        // left with a non-joinable thread is removed below, while a throwing push_back leaves only
        // earlier, joinable entries.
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

bool DemoHost::acceptFailed(int error)
{
    // These need no wait: an interrupted call, no connection left after poll said one was ready,
    // or one that failed before it was accepted.
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO)
        return false;
    if (!m_acceptTroubleSaid && m_report)
        m_report(std::string("cannot accept a connection: ") + std::strerror(error) + "; trying again every " +
                 std::to_string(acceptRetry.count()) + " ms");
    m_acceptTroubleSaid = true;
    return true;
}

void DemoHost::joinFinished()
{
    // Only threads whose flag is set are joined, so this never waits on a live connection, and
    // list erase leaves the other iterators valid.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (!*it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_workers.erase(it);
    }
}
