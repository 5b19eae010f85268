// One connection as the host's handlers see it, over a socket pair.
#include "tools/host/Connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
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

} // namespace
