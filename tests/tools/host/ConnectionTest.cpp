// One connection as the host's handlers see it, over a socket pair.
#include "tools/host/Connection.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Received = Connection::Received;

TEST(Connection, ReceiveTellsNothingFromDataAndTheEnd)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::atomic<bool> stopping{false};
    Connection connection(ends[0], 1, stopping, {});
    std::string out;
    EXPECT_EQ(connection.receive(out), Received::Nothing) << "nothing was there to read";
    EXPECT_EQ(out, "");
    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
    ASSERT_EQ(connection.waitReadable(std::chrono::seconds(10)), Connection::Wait::Readable);
    EXPECT_EQ(connection.receive(out), Received::Data);
    EXPECT_EQ(out, "ab");
    ::close(ends[1]);
    ASSERT_EQ(connection.waitReadable(std::chrono::seconds(10)), Connection::Wait::Readable);
    EXPECT_EQ(connection.receive(out), Received::Closed);
    EXPECT_EQ(connection.receive(out), Received::Closed) << "the end is lasting";
    EXPECT_EQ(out, "ab");
}

// What the taps are told of one write, kept.
class PieceTap : public WireTap {
public:
    void opened(const ConnectionInfo &) override {}
    void transferred(const ConnectionInfo &, Side, std::string_view bytes) override
    {
        total += bytes.size();
        largest = std::max(largest, bytes.size());
    }
    void closed(const ConnectionInfo &, Side) override {}
    void reset(const ConnectionInfo &, Side) override {}

    size_t total = 0;
    size_t largest = 0;
};

// A long reply is written, and shown to the taps, a piece at a time, as it
// is read: a tap (the dump makes five bytes of each) never gets one event
// of the whole reply.
TEST(Connection, ALongSendIsToldToTheTapsInPiecesNoLargerThanAReceive)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    constexpr size_t size = 4 * 1024 * 1024;
    size_t readBack = 0;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends[1], buffer, sizeof buffer)) > 0;)
            readBack += static_cast<size_t>(n);
    });
    PieceTap tap;
    {
        const std::atomic<bool> stopping{false};
        Connection connection(ends[0], 1, stopping, {&tap});
        EXPECT_TRUE(connection.send(std::string(size, 'x')));
    }
    reader.join();
    ::close(ends[1]);
    EXPECT_EQ(readBack, size);
    EXPECT_EQ(tap.total, size);
    EXPECT_LE(tap.largest, Connection::maxPiece);
}

} // namespace
