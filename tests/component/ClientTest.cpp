// The client's own logic, driven without the automation layer: waits,
// interrupted system calls, name lookups in an isolated network, the memory
// and time a huge send takes, and the decoder of replies.
#include "IsolatedNetwork.h"
#include "SystemCallFaults.h"
#include "support/PeakMemory.h"
#include "component/QuorbelinClient.h"
#include "component/ReplyDecoder.h"
#include "platform/system/SystemErrorText.h"
#include "platform/text/Encodings.h"
#include "support/RawPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string utf8(const std::u16string &text) { return text::utf16ToUtf8(text); }

// A connected pair of local stream sockets: the client adopts one, the test
// plays the host on the other.
struct SocketPair {
    SocketPair()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
    }
    ~SocketPair() { ::close(fds[1]); } // fds[0] belongs to the client that adopted it
    int client() const { return fds[0]; }
    int host() const { return fds[1]; }
    int fds[2];
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until size bytes, the end of the stream, or (should the client never
// send them all) a generous limit: a test that misses bytes fails, it does
// not hang.
std::string readExactly(int fd, size_t size)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    std::string out(size, '\0');
    size_t got = 0;
    while (got < size && Clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, out.data() + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

// A text of many lines, each different, so that a lost or repeated piece
// shows wherever it is.
std::string numberedLines(size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "строка " + std::to_string(i) + "; ";
    return text;
}

std::string whereTheyDiffer(const std::string &got, const std::string &expected)
{
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return "got " + std::to_string(got.size()) + " bytes of " + std::to_string(expected.size()) +
           ", the first difference at " + std::to_string(differ.first - got.begin());
}

TEST(ClientSystemCalls, InterruptedCallsLoseNothing)
{
    SocketPair pair;
    QuorbelinClient client;
    client.readTimeout = 10000;
    client.adoptConnection(pair.client());
    std::string request;
    for (int i = 0; request.size() < 1024 * 1024; ++i)
        request += "запрос " + std::to_string(i) + "; ";
    std::string reply;
    for (int i = 0; reply.size() < 150 * 1024; ++i)
        reply += "ответ " + std::to_string(i) + "; ";
    reply += "\r\n";
    std::string seen;
    std::thread host([&] {
        seen = readExactly(pair.host(), request.size() + 2);
        writeAll(pair.host(), reply);
    });
    syscallfaults::interruptCalls(pair.client());
    const int32_t wrote = client.writeString(text::utf8ToUtf16(request));
    host.join();
    const int32_t read = client.readString();
    const int injected = syscallfaults::injected();
    syscallfaults::disarm();
    ASSERT_EQ(wrote, 1) << utf8(client.errorMessage());
    EXPECT_TRUE(seen == request + "\r\n") << whereTheyDiffer(seen, request + "\r\n");
    ASSERT_EQ(read, 1) << utf8(client.errorMessage());
    const std::string got = utf8(client.receivedString());
    const std::string expected = reply.substr(0, reply.size() - 2) + "\n";
    EXPECT_TRUE(got == expected) << whereTheyDiffer(got, expected);
    EXPECT_GT(injected, 4) << "the faults must have reached both directions";
}

// A wait is over when the clock says so, not when a system call gives up
// early: no cut to a day or any other length, so the time-out a message
// names is the time waited.
TEST(ClientWaits, WaitsThatEndEarlyAreResumedUntilTheConfiguredTime)
{
    SocketPair pair;
    QuorbelinClient client;
    client.readTimeout = INT_MAX;
    client.adoptConnection(pair.client());
    syscallfaults::endWaitsEarly(pair.client(), 3);
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeAll(pair.host(), "ok\n");
    });
    const int32_t read = client.readString();
    const int injected = syscallfaults::injected();
    syscallfaults::disarm();
    host.join();
    EXPECT_EQ(read, 1) << utf8(client.errorMessage());
    EXPECT_EQ(client.receivedString(), u"ok\n");
    EXPECT_GT(injected, 0) << "a wait must have been cut short";
}

TEST(ClientSend, AHugeSendToAHostThatNeverReadsEndsInTimeAndInLittleMemory)
{
    // A listener that never accepts: the connection completes in its
    // backlog, and nobody ever reads.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    QuorbelinClient client;
    client.readTimeout = 300;
    ASSERT_EQ(client.connect(u"127.0.0.1", ntohs(addr.sin_port)), 1) << utf8(client.errorMessage());
    const size_t encodedBytes = 100u * 1000 * 1000;
    const std::u16string text(encodedBytes, u'x');
    const PeakMemory memory;
    const auto start = Clock::now();
    const int32_t result = client.writeString(text);
    const long long ms = msSince(start);
    const long peakAboveKb = memory.aboveStartKb();
    ::close(listener);
    EXPECT_EQ(result, 0);
    EXPECT_NE(utf8(client.errorMessage()).find("истекло"), std::string::npos) << utf8(client.errorMessage());
    EXPECT_LE(ms, 300 + 200) << "converting counts against the time-out; the rest is slack for a loaded machine";
    if (peakAboveKb >= 0) { // where /proc tells
        EXPECT_LE(peakAboveKb, 8 * 1024) << "a send holds one piece of the text at a time, whatever its size";
    }
}

// A host that reads slowly takes each piece a little at a time: every byte
// of every piece reaches it, in order, and the call says so only then.
TEST(ClientSend, ASlowReaderGetsEveryByteOfEveryPiece)
{
    SocketPair pair;
    const int smallBuffer = 16 * 1024; // so that most sends take only part of a piece
    ::setsockopt(pair.client(), SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof smallBuffer);
    QuorbelinClient client;
    client.readTimeout = 60000;
    client.disableFormatting = 1;
    client.adoptConnection(pair.client());
    const std::string text = numberedLines(1024 * 1024); // several pieces, in UTF-8 and on the wire
    std::string seen;
    std::thread host([&] {
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        char buf[4096];
        while (Clock::now() < giveUp) {
            pollfd p{pair.host(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(pair.host(), buf, sizeof buf);
            if (n <= 0)
                break; // the client has closed: it sent all it will
            seen.append(buf, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int32_t wrote = client.writeString(text::utf8ToUtf16(text));
    client.disconnect();
    host.join();
    EXPECT_EQ(wrote, 1) << utf8(client.errorMessage());
    EXPECT_TRUE(seen == text) << whereTheyDiffer(seen, text);
}

// A connection the system cannot even begin names the reason in Russian.
TEST(ClientConnect, TooManyOpenFilesIsSaidInRussian)
{
    const int port = unusedLoopbackPort();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowestFree); // every descriptor below it is taken
    QuorbelinClient client;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int32_t result = client.connect(u"127.0.0.1", port);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 0);
    EXPECT_NE(utf8(client.errorMessage()).find(systemerror::text(EMFILE)), std::string::npos)
        << utf8(client.errorMessage());
}

// What an isolated child reports, one "key value" line each.
std::string field(const std::string &report, const std::string &key)
{
    const auto at = report.find("\n" + key + " ");
    if (at == std::string::npos)
        return {};
    const auto begin = at + key.size() + 2;
    return report.substr(begin, report.find('\n', begin) - begin);
}

std::string connectReport(int readTimeout, FakeNameServer &server)
{
    QuorbelinClient client;
    client.readTimeout = readTimeout;
    const auto start = Clock::now();
    const int32_t result = client.connect(u"qb-nowhere.example", 80);
    const long long ms = msSince(start);
    int asked = 0;
    int mostAsked = 0;
    for (const auto &[question, times] : server.questions()) {
        asked += times;
        mostAsked = std::max(mostAsked, times);
    }
    return "\nresult " + std::to_string(result) + "\nms " + std::to_string(ms) + "\nerror " +
           utf8(client.errorMessage()) + "\nasked " + std::to_string(asked) + "\nmost " + std::to_string(mostAsked) +
           "\n";
}

TEST(ClientNameLookup, AResolverThatNeverAnswersIsWaitedForOnlyUntilTheTimeOut)
{
    const auto run = runInIsolatedNetwork(FakeNameServer::Mode::Silent,
                                          [](FakeNameServer &server) { return connectReport(500, server); });
    if (!run.allowed)
        GTEST_SKIP() << "no isolated network here: " << run.output;
    const std::string report = "\n" + run.output;
    EXPECT_EQ(field(report, "result"), "0") << report;
    EXPECT_NE(field(report, "error").find("истекло"), std::string::npos) << report;
    EXPECT_LE(std::stoll(field(report, "ms")), 500 + 700) << "the rest is slack for a loaded machine\n" << report;
    EXPECT_NE(field(report, "asked"), "0") << "the resolver must have asked the test's name server\n" << report;
}

TEST(ClientNameLookup, AnUnknownHostIsAskedForOnceAndReportedNotFound)
{
    const auto run = runInIsolatedNetwork(FakeNameServer::Mode::NotFound,
                                          [](FakeNameServer &server) { return connectReport(5000, server); });
    if (!run.allowed)
        GTEST_SKIP() << "no isolated network here: " << run.output;
    const std::string report = "\n" + run.output;
    EXPECT_EQ(field(report, "result"), "0") << report;
    EXPECT_NE(field(report, "error").find("хост не найден"), std::string::npos) << report;
    EXPECT_NE(field(report, "asked"), "0") << report;
    EXPECT_EQ(field(report, "most"), "1") << "each question once\n" << report;
}

// In a network of loopback alone, any other address is on no network the
// machine can reach, and ErrorMessage says so in Russian.
TEST(ClientConnect, AnUnreachableNetworkIsSaidInRussian)
{
    const auto run = runInIsolatedNetwork(FakeNameServer::Mode::NotFound, [](FakeNameServer &) {
        std::string report;
        for (const char16_t *host : {u"192.0.2.1", u"2001:db8::1"}) {
            QuorbelinClient client;
            client.readTimeout = 5000;
            const int32_t result = client.connect(host, 80);
            report += "\n" + std::to_string(result) + " " + utf8(client.errorMessage());
        }
        return report + "\n";
    });
    if (!run.allowed)
        GTEST_SKIP() << "no isolated network here: " << run.output;
    const std::string expected = "0 Не удается подключиться к хосту ";
    const std::string reason = ", порт 80: " + systemerror::text(ENETUNREACH) + "\n";
    EXPECT_EQ(run.output, "\n" + expected + "192.0.2.1" + reason + expected + "2001:db8::1" + reason);
}

// The decoder on its own: breaks and sequences cut anywhere by the network.
std::u16string decodeInPieces(const std::string &bytes, const std::vector<size_t> &cuts, bool utf8Mode,
                              bool formatting)
{
    ReplyDecoder decoder;
    decoder.begin(utf8Mode, formatting, bytes.size());
    size_t from = 0;
    auto feed = [&](size_t to) {
        std::memcpy(decoder.room(), bytes.data() + from, to - from);
        decoder.taken(to - from);
        from = to;
    };
    for (size_t cut : cuts)
        feed(cut);
    feed(bytes.size());
    return decoder.finish();
}

TEST(ReplyDecoder, CuttingTheBytesAnywhereChangesNothing)
{
    const std::string bytes = "a\r\nб\r\rв€\xF0\x9F\x98\x80\xE2\x82\r\xFF\n\r";
    for (bool utf8Mode : {true, false})
        for (bool formatting : {true, false}) {
            const auto whole = decodeInPieces(bytes, {}, utf8Mode, formatting);
            for (size_t a = 0; a <= bytes.size(); ++a)
                for (size_t b = a; b <= bytes.size(); ++b)
                    ASSERT_EQ(decodeInPieces(bytes, {a, b}, utf8Mode, formatting), whole)
                        << "cut at " << a << " and " << b << " utf8 " << utf8Mode << " formatting " << formatting;
        }
    EXPECT_EQ(decodeInPieces(bytes, {}, true, true), u"a\nб\n\nв€😀\uFFFD\uFFFD\n\uFFFD\n\n");
}

TEST(ReplyDecoder, AnLfAfterACrDeliveredInTheLastReplyIsDropped)
{
    ReplyDecoder decoder;
    auto take = [&](std::string_view bytes) {
        std::memcpy(decoder.room(), bytes.data(), bytes.size());
        decoder.taken(bytes.size());
    };
    decoder.begin(true, true, 16);
    take("abc\r");
    EXPECT_FALSE(decoder.endsInCompleteBreak()) << "a CR at the end waits for what follows";
    EXPECT_EQ(decoder.finish(), u"abc\n");
    decoder.begin(true, true, 16);
    take("\n");
    EXPECT_FALSE(decoder.hasText());
    take("def\n");
    EXPECT_TRUE(decoder.endsInCompleteBreak());
    EXPECT_EQ(decoder.finish(), u"def\n");
    decoder.begin(true, true, 16);
    take("\n");
    EXPECT_TRUE(decoder.hasText()) << "only the first LF after the CR belongs to it";
    EXPECT_EQ(decoder.finish(), u"\n");
}

} // namespace
