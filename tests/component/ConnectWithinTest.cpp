// A connection attempt bounded by a deadline, as the component and the demo
// host's proxy make it.
#include "UnansweringListener.h"
#include "platform/net/ConnectWithin.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using net::Clock;
using namespace std::chrono_literals;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port, Clock::time_point deadline, int &error, const std::function<bool()> &stop = {},
              int wakeFd = -1)
{
    const auto address = loopback(port);
    return net::connectWithin(reinterpret_cast<const sockaddr &>(address), sizeof address, deadline, error, stop,
                              wakeFd);
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ConnectWithin, GivesAConnectedBlockingCloseOnExecSocket)
{
    RawPeer peer("");
    int error = -1;
    const int fd = connectTo(peer.port(), Clock::now() + 5s, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

TEST(ConnectWithin, ARefusalIsTheSystemsReason)
{
    int error = 0;
    EXPECT_EQ(connectTo(unusedLoopbackPort(), Clock::now() + 5s, error), -1);
    EXPECT_EQ(error, ECONNREFUSED);
}

// The attempt ends when the clock reaches the deadline: not before, and not
// a count of waits later, however long each took.
TEST(ConnectWithin, AnUnansweredAttemptEndsAtItsDeadline)
{
    UnansweringListener listener;
    ASSERT_TRUE(listener.ready());
    const std::function<bool()> neverStop = [] { return false; };
    for (const auto &stop : {std::function<bool()>(), neverStop}) {
        int error = 0;
        const auto start = Clock::now();
        const int fd = connectTo(listener.port(), start + 400ms, error, stop);
        const long long ms = msSince(start);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, ETIMEDOUT);
        EXPECT_GE(ms, 400);
        EXPECT_LE(ms, 400 + 600) << "the rest is slack for a busy machine";
    }
}

TEST(ConnectWithin, AStopTestEndsTheAttemptSoon)
{
    UnansweringListener listener;
    ASSERT_TRUE(listener.ready());
    int error = 0;
    const auto start = Clock::now();
    int asked = 0;
    const int fd = connectTo(listener.port(), start + 20s, error, [&] { return ++asked == 3; });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(asked, 3);
    EXPECT_LT(msSince(start), 10000) << "long before the deadline";
}

// With a wake descriptor, the stop test is asked when it becomes readable,
// and only then: at once when it says yes; when it says no (and empties
// the descriptor, as an interruption's stale wake-up does), the attempt
// goes on to its deadline without asking again.
TEST(ConnectWithin, AWakeDescriptorAsksTheStopTestWhenReadable)
{
    UnansweringListener listener;
    ASSERT_TRUE(listener.ready());
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    const auto signal = [&] {
        const uint64_t one = 1;
        ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    };
    const auto drain = [&] {
        uint64_t count = 0;
        return ::read(wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    };
    for (const bool stopWhenAsked : {true, false}) {
        SCOPED_TRACE(stopWhenAsked ? "stop" : "stale");
        signal();
        int asked = 0;
        int error = 0;
        const auto start = Clock::now();
        const int fd = connectTo(listener.port(), start + (stopWhenAsked ? 20s : 400ms), error, [&] {
            ++asked;
            EXPECT_TRUE(drain());
            return stopWhenAsked;
        }, wake);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, stopWhenAsked ? ECANCELED : ETIMEDOUT);
        EXPECT_EQ(asked, 1);
        if (!stopWhenAsked) {
            EXPECT_GE(msSince(start), 400) << "a stale wake-up ended the attempt";
        }
    }
    ::close(wake);
}

} // namespace
