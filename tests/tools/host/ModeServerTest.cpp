// The built-in modes on one connection over a socket pair.
#include "tools/host/Connection.h"
#include "tools/host/ModeServer.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads from fd until count bytes in all have come, or 10 s pass.
std::string readBytes(int fd, size_t count)
{
    std::string got;
    char buffer[65536];
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (got.size() < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// A client that sends on without a pause: the request is answered once it
// reaches the cap, the report says so once, and the rest comes as the next
// request; the echo is every byte, in order. (The whole request is waiting
// before the host reads, so no pause can end it sooner.)
TEST(ModeServer, ARequestAtTheCapIsAnsweredAtOnceAndTheRestNext)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int roomy = 1 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &roomy, sizeof roomy);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &roomy, sizeof roomy);
    ModeServer::Settings settings;
    settings.maxRequestBytes = 2 * Connection::maxPiece;
    const size_t size = settings.maxRequestBytes + Connection::maxPiece / 2;
    std::string sent(size, '\0');
    for (size_t i = 0; i < size; ++i)
        sent[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()))
        << "the whole request must wait in the socket: " << std::strerror(errno);

    std::vector<std::string> reports;
    std::mutex reportsMutex;
    ModeServer server(settings, [&](const std::string &line) {
        const std::lock_guard lock(reportsMutex);
        reports.push_back(line);
    });
    const std::atomic<bool> stopping{false};
    std::thread serving([&] {
        Connection connection(ends[0], 7, stopping, {});
        server.serve(connection);
    });
    const std::string echoed = readBytes(ends[1], sent.size());
    ::shutdown(ends[1], SHUT_WR); // the client is done: the host ends the connection
    serving.join();
    ::close(ends[1]);

    EXPECT_EQ(echoed.size(), sent.size());
    EXPECT_TRUE(echoed == sent) << "the echo is every byte, in order";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "#7 a request reached the most one holds (131072 bytes): each such part is answered at once, "
                          "what follows it read as the next request");
}

} // namespace
