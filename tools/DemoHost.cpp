/*
 * Serves a loopback-only TCP test host that answers each request according to one configured mode:
 * it can echo, delay, strip trailing line breaks, trickle byte by byte, flood, send half and then
 * reset, close at once, or stay silent. listen must succeed before run is called. run polls the
 * listening socket and starts one thread per accepted connection, each running serve, which reads
 * pause-delimited requests and hands them to replyTo. The shared m_stopping flag, set by run when
 * it ends, makes every worker loop finish so run can join them.
 */
#include "DemoHost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Loops until every byte is out, retrying on EINTR; an error or a zero-byte send returns false.
// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Idle means nothing arrived within the idle wait, which gives the caller a chance to check for
// stopping.
enum class Read { Request, Idle, Closed };

// Reads one request: what arrives until the peer pauses for 20 ms.
Read readRequest(int fd, std::string &request, std::chrono::milliseconds idleWait)
{
    request.clear();
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The first byte is awaited for idleWait; once data has come, a 20 ms silence ends the
        // request.
        const int rc = ::poll(&p, 1, request.empty() ? static_cast<int>(idleWait.count()) : 20);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return request.empty() ? Read::Idle : Read::Request;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close that follows received data still yields Request so that data gets its reply; the
        // next call then reports Closed.
        if (n <= 0)
            return request.empty() ? Read::Closed : Read::Request;
        request.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

bool DemoHost::parseMode(const std::string &name, Mode &mode)
{
    // An unknown name returns false and leaves mode untouched.
    static const std::pair<const char *, Mode> modes[] = {
        {"echo", Mode::Echo},       {"close", Mode::Close}, {"reset", Mode::Reset},
        {"delay", Mode::Delay},     {"trickle", Mode::Trickle}, {"flood", Mode::Flood},
        {"nolf", Mode::NoLineBreak}, {"silent", Mode::Silent},
    };
    for (const auto &[text, value] : modes)
        if (name == text) {
            mode = value;
            return true;
        }
    return false;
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
    // Only an address that parsed as IPv6 can contain a colon, so the colon picks the family.
    const bool v6 = m_options.bindAddress.find(':') != std::string::npos;
    m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    std::vector<std::thread> workers;
    int served = 0;
    // The 100 ms poll means stopping, the lifetime and the connection limit are checked at least
    // that often.
    while (!m_stopping && served < m_options.maxConnections && std::chrono::steady_clock::now() < end) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++served;
        workers.emplace_back([this, fd] { serve(fd); });
    }
    // Workers see the flag within their 100 ms idle wait, so the joins below finish.
    m_stopping = true;
    ::close(m_listenFd);
    for (auto &w : workers)
        w.join();
}

void DemoHost::serve(int fd) const
{
    if (m_options.mode == Mode::Close) {
        ::close(fd);
        return;
    }
    std::string request;
    while (!m_stopping) {
        const Read got = readRequest(fd, request, std::chrono::milliseconds(100));
        if (got == Read::Closed)
            break;
        if (got == Read::Idle)
            continue;
        replyTo(fd, request);
        // In Reset mode replyTo has already closed fd, and returning here avoids closing it twice.
        if (m_options.mode == Mode::Reset)
            return; // replyTo has reset and closed the connection
    }
    ::close(fd);
}

void DemoHost::replyTo(int fd, const std::string &request) const
{
    switch (m_options.mode) {
    case Mode::Echo:
        sendAll(fd, request.data(), request.size());
        break;
    case Mode::Delay:
        std::this_thread::sleep_for(m_options.delay);
        sendAll(fd, request.data(), request.size());
        break;
    case Mode::NoLineBreak: {
        auto reply = request;
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
            reply.pop_back();
        sendAll(fd, reply.data(), reply.size());
        break;
    }
    case Mode::Trickle:
        for (size_t i = 0; i < request.size() && !m_stopping; ++i) {
            if (!sendAll(fd, &request[i], 1))
                break;
            std::this_thread::sleep_for(m_options.interval);
        }
        break;
    case Mode::Flood: {
        // This is a 1 MiB block. With floodLine 80, '\n' goes at indices 79, 159 and so on, giving
        // 80-byte lines. The last send is trimmed to what remains: a floodBytes of 2.5 MiB sends
        // 1, 1 and then 0.5 MiB.
        std::string block(1 << 20, 'x');
        if (m_options.floodLine > 0)
            for (size_t i = m_options.floodLine - 1; i < block.size(); i += m_options.floodLine)
                block[i] = '\n';
        for (size_t sent = 0; sent < m_options.floodBytes && !m_stopping; sent += block.size())
            if (!sendAll(fd, block.data(), std::min(block.size(), m_options.floodBytes - sent)))
                break;
        break;
    }
    case Mode::Reset: {
        // A 10-byte request sends 6 bytes. The min keeps a 1-byte request at 1 byte.
        const size_t half = request.size() / 2 + 1;
        sendAll(fd, request.data(), std::min(half, request.size()));
        // The pause lets the partial reply leave before the reset discards any unsent data. A
        // linger of zero makes close send RST instead of FIN.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        break;
    }
    case Mode::Close:
    case Mode::Silent:
        break;
    }
}
