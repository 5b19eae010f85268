/*
 * Checks the host's script tools. Script::parse turns text into steps or into one error naming the
 * line. ScriptRecorder turns the events of one connection into script text that parse accepts
 * again. ScriptPlayer plays a script over a Connection on one end of a socket pair. The recorder
 * tests feed events with made-up time points, so each wait in the output is the difference between
 * two of them. The player test writes the client's bytes before serving starts, so one read meets
 * several expects.
 */
#include "tools/host/Connection.h"
#include "tools/host/Script.h"
#include "tools/host/ScriptPlayer.h"
#include "tools/host/ScriptRecorder.h"

#include "support/PeakMemory.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Kind = ScriptStep::Kind;
using namespace std::chrono_literals;

TEST(Script, ParsesEveryStepAndSkipsCommentsAndBlankLines)
{
    // The text mixes a comment, a blank line, a CRLF ending, surrounding spaces and escapes, and
    // all of these must parse.
    Script script;
    std::string error;
    ASSERT_TRUE(Script::parse("# greeting\n\nsend \"hi\\r\\n\"\r\n  expect \"ping\\x00\"  \nwait 250\ntimeout 0\n"
                              "close\nreset\n",
                              script, error))
        << error;
    const auto &steps = script.steps();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, Kind::Send);
    EXPECT_EQ(steps[0].bytes, "hi\r\n");
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, Kind::Expect);
    // \x00 yields a real NUL byte, so the expected value is built with an explicit length of 5
    // rather than from a C string that would stop at it.
    EXPECT_EQ(steps[1].bytes, std::string("ping\0", 5));
    EXPECT_EQ(steps[2].kind, Kind::Wait);
    EXPECT_EQ(steps[2].time, 250ms);
    EXPECT_EQ(steps[3].kind, Kind::Timeout);
    // Zero is within the accepted range of milliseconds.
    EXPECT_EQ(steps[3].time, 0ms);
    EXPECT_EQ(steps[4].kind, Kind::Close);
    EXPECT_EQ(steps[5].kind, Kind::Reset);
}

// One broken script and the exact error parse must give for it. name labels the test case.
struct BadCase {
    const char *name;
    std::string text;
    std::string error;
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class ScriptErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScriptErrorTest, NamesTheLineAndTheReason)
{
    Script script;
    std::string error;
    EXPECT_FALSE(Script::parse(GetParam().text, script, error));
    // The error is compared whole, so any change of wording in parse changes these expectations.
    EXPECT_EQ(error, GetParam().error);
}

// The last lambda makes each case's name its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrorTest,
    ::testing::Values(
        BadCase{"UnknownStep", "send \"a\"\nshout \"b\"", "line 2: unknown step \"shout\" (known: expect, send, wait, close, reset, timeout)"},
        BadCase{"UnquotedText", "send hello", "line 1: a text must start with \""},
        BadCase{"TrailingWords", "send \"a\" now", "line 1: nothing may follow the text"},
        BadCase{"EmptyExpect", "expect \"\"", "line 1: expect needs at least one byte"},
        BadCase{"NegativeWait", "wait -1", "line 1: expected milliseconds from 0 to 86400000, not \"-1\""},
        BadCase{"HugeWait", "wait 86400001", "line 1: expected milliseconds from 0 to 86400000, not \"86400001\""},
        BadCase{"WaitWithUnit", "wait 10ms", "line 1: expected milliseconds from 0 to 86400000, not \"10ms\""},
        BadCase{"CloseWithArgument", "\n\nclose now", "line 3: close takes nothing after it"},
        BadCase{"BadEscape", "send \"\\e\"", "line 1: unknown escape \\e (known: \\\" \\\\ \\r \\n \\t \\xHH)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScriptRecorder, WritesWhatTheHostSaidWithItsTimingAsAScript)
{
    // The second argument appears in the script's first comment line.
    ScriptRecorder recorder("unused", "device:23");
    EXPECT_TRUE(recorder.claim());
    // Only the first claim succeeds.
    EXPECT_FALSE(recorder.claim()) << "one connection is recorded";
    const auto t0 = ScriptRecorder::Clock::now();
    recorder.opened(t0);
    recorder.hostSent("login: ", t0 + 40ms);
    // Client bytes gather until the host next sends, so "ad" and "min\r\n" become one expect
    // "admin\r\n". Client timing adds no wait, since an expect waits for its bytes.
    recorder.clientSent("ad", t0 + 900ms);
    recorder.clientSent("min\r\n", t0 + 1000ms);
    recorder.hostSent("\xc4\xe0\r\n", t0 + 1250ms);
    recorder.hostSent(std::string_view("\0", 1), t0 + 1250ms);
    recorder.hostClosed(t0 + 1300ms);
    // The waits come from host-side times: 40 ms from open to the first send, 250 from the last
    // client bytes (1000) to the host's reply (1250), none between two sends at the same moment,
    // and 50 before the close. Non-printable bytes are written as \xHH.
    EXPECT_EQ(recorder.text(), "# Recorded by quorbelin-host from device:23; replay with quorbelin-host --script FILE.\n"
                               "timeout 600000\n"
                               "wait 40\n"
                               "send \"login: \"\n"
                               "expect \"admin\\r\\n\"\n"
                               "wait 250\n"
                               "send \"\\xc4\\xe0\\r\\n\"\n"
                               "send \"\\x00\"\n"
                               "wait 50\n"
                               "close\n");
    Script script;
    std::string error;
    // What the recorder writes must parse back.
    EXPECT_TRUE(Script::parse(recorder.text(), script, error)) << error;
}

// A client that sends far more than a script may hold: what is held stays
// within the limit before any of it is quoted (0xff bytes quote four times
// larger), and the script says where the recording stopped.
TEST(ScriptRecorder, KeepsItsLimitBeforeQuotingAndSaysWhereItStopped)
{
    ScriptRecorder recorder("unused", "device:23");
    ASSERT_TRUE(recorder.claim());
    const auto t0 = ScriptRecorder::Clock::now();
    // 64 KiB of 0xff, each byte of which is written as the four characters \xff when quoted.
    const std::string chunk(64 * 1024, '\xff');
    // 200 MiB in all, that is 3200 chunks.
    const size_t sent = 200u * 1024 * 1024;
    long peakKb = 0;
    {
        PeakMemory peak;
        recorder.opened(t0);
        for (size_t at = 0; at < sent; at += chunk.size())
            recorder.clientSent(chunk, t0 + 10ms);
        recorder.hostSent("ok\r\n", t0 + 20ms);
        recorder.hostClosed(t0 + 30ms);
        // Taken while PeakMemory is still alive, before its scope ends.
        peakKb = peak.aboveStartKb();
    }
    // The script and the raw bytes waiting for their step: 1.25 times the
    // limit, and what the allocator keeps of the raw bytes' earlier buffers.
    EXPECT_LT(peakKb, static_cast<long>(2 * ScriptRecorder::maxScriptBytes / 1024))
        << "kB above the start while recording " << sent / 1024 << " kB";

    const std::string text = recorder.text();
    // The script itself stays within its limit.
    EXPECT_LE(text.size(), ScriptRecorder::maxScriptBytes);
    const std::string note = "\n# the recording stops here: the script reached its size limit after ";
    const size_t noteAt = text.find(note);
    ASSERT_NE(noteAt, std::string::npos) << text.substr(0, 300);
    const std::string tail = text.substr(noteAt + 1);
    // The only newline after the note is its own final one, so no step follows it.
    EXPECT_EQ(tail.find('\n'), tail.size() - 1) << "nothing is recorded after the note: " << tail;
    // stoll reads the count that starts right after the note's fixed text.
    const long long recorded = std::stoll(text.substr(noteAt + note.size()));
    // Quoting makes each 0xff byte four characters, so at most maxScriptBytes / 4 bytes fit. The
    // recorder must keep close to that, within 1 MiB.
    EXPECT_GT(recorded, static_cast<long long>(ScriptRecorder::maxScriptBytes / 4 - 1024 * 1024));
    // The host's "ok" came after the stop, so the note counts nothing from the host.
    EXPECT_NE(tail.find(" bytes from the client and 0 from the host"), std::string::npos) << tail;

    Script script;
    std::string error;
    ASSERT_TRUE(Script::parse(text, script, error)) << error;
    // The timeout line and the one expect. The note is a comment and adds no step.
    ASSERT_EQ(script.steps().size(), 2u);
    EXPECT_EQ(script.steps()[1].kind, Kind::Expect);
    // The expect must hold exactly as many bytes as the note reports.
    EXPECT_EQ(script.steps()[1].bytes, std::string(static_cast<size_t>(recorded), '\xff'))
        << "the expect holds the first bytes, as many as the note says";
}

// Reads from fd until what it has read ends with text, or 10 s pass.
std::string readUntilEnd(int fd, const std::string &text)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop ends once got ends with text, at the deadline, or on end of file or error.
    while ((got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) &&
           std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        // The 50 ms poll keeps the deadline checked often while nothing arrives.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Two expects met by one write of the client (both wait in the socket
// before the script reads): what follows the first match is kept for the
// second, and what follows that (part of a third) for the third.
TEST(ScriptPlayer, BytesPastAMatchAreKeptForTheNextExpect)
{
    Script script;
    std::string error;
    ASSERT_TRUE(Script::parse("expect \"ab\\r\\n\"\nexpect \"cd\\r\\n\"\nsend \"ok\\r\\n\"\n"
                              "expect \"ef\\r\\n\"\nsend \"done\\r\\n\"\n",
                              script, error))
        << error;
    // ends[0] is served by the player, and ends[1] plays the client.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string first = "ab\r\ncd\r\ne";
    // One write holds both of the first two expects and the start of the third ("e").
    ASSERT_EQ(::write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::vector<std::string> reports;
    // Report lines from the player gather here, and the test expects none.
    ScriptPlayer player(std::move(script), [&](const std::string &line) { reports.push_back(line); });
    const std::atomic<bool> stopping{false};
    std::thread serving([&] {
        Connection connection(ends[0], 1, stopping, {});
        player.serve(connection);
    });
    // "ok" can only come after both expects matched out of that single write.
    const std::string ok = readUntilEnd(ends[1], "ok\r\n");
    // "f\r\n" completes "ef\r\n" only if the leftover "e" was kept for the third expect.
    ASSERT_EQ(::write(ends[1], "f\r\n", 3), 3);
    const std::string done = readUntilEnd(ends[1], "done\r\n");
    ::shutdown(ends[1], SHUT_WR); // after its last step the script waits for the client's end
    serving.join();
    ::close(ends[1]);
    EXPECT_EQ(ok, "ok\r\n");
    EXPECT_EQ(done, "done\r\n");
    // googletest streams the message only when the check fails, so front() is taken only from a
    // non-empty vector.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
