// quorbelin-host run as the program it is, on loopback only: its modes,
// taps, scripts, recording proxy and limits.
#include "FakeDevice.h"
#include "TcpClient.h"
#include "TcpdumpCapture.h"
#include "support/HostProcess.h"
#include "support/RawPeer.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "tools/common/ToolRuns.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using toolruns::contains;
using toolruns::readFile;
using toolruns::waitForText;

// Fixture for the tests that run the tools. It registers the ProgId Quorbelin.Client for the built
// Quorbelin.so in a registry scoped to the test, and gives each test its own temporary folder.
// call runs quorbelin-call against that ProgId with no options.
class HostToolsTest : public ::testing::Test {
protected:
    HostToolsTest() { registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so")); }

    int call(const std::vector<std::string> &statements, std::string &output)
    {
        return toolruns::runCall({}, "Quorbelin.Client", statements, output);
    }

    ScopedRegistry registry;
    TempDir dir;
};

// --- quorbelin-call against the host, with --dump and --pcap ---------------

const std::string privetUtf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n";
// The 8 bytes the client sends for the second WriteString, after ConvertUtf8=0. privetUtf8 holds
// the 14 bytes of the first.
const std::string privetCp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2\r\n";

// Checks that each direction of each connection in the capture is one
// unbroken TCP stream: handshake first, every segment's sequence number
// where the last one ended, every acknowledgement the other side's next
// sequence number. Returns the bytes each direction carried, by sender.
std::map<std::string, std::string> followStreams(const std::vector<CapturedPacket> &packets)
{
    // next holds, per sender, the sequence number its next segment must carry. streams holds the
    // payload bytes that sender carried.
    std::map<std::string, uint32_t> next;
    std::map<std::string, std::string> streams;
    for (const auto &p : packets) {
        // TCP flag bits: 0x02 SYN, 0x01 FIN, 0x04 RST, 0x10 ACK.
        const bool syn = p.flags & 0x02, fin = p.flags & 0x01, rst = p.flags & 0x04, ack = p.flags & 0x10;
        if (syn) {
            // A SYN uses one sequence number, so data starts at seq + 1. The empty streams entry
            // makes a direction count even if it carries no payload.
            next[p.from] = p.seq + 1;
            streams[p.from];
        } else {
            EXPECT_TRUE(next.count(p.from)) << "a segment before its handshake";
            EXPECT_EQ(p.seq, next[p.from]) << "a gap or overlap in the stream";
            // A FIN also uses one sequence number. With seq 1001 and 14 bytes, next moves to 1015
            // without FIN and to 1016 with it.
            next[p.from] += static_cast<uint32_t>(p.payload.size()) + (fin ? 1 : 0);
            streams[p.from] += p.payload;
        }
        // RST segments are not checked. Every other acknowledgement must equal the next sequence
        // number expected from the other side, that is, exactly the bytes and flags it has sent so
        // far.
        if (ack && !rst) {
            EXPECT_EQ(p.ack, next[p.to]) << "an acknowledgement that does not match the bytes";
        }
    }
    return streams;
}

struct FamilyCase {
    const char *name;
    const char *bindAddress;
};

// Makes gtest print the case by its name rather than its fields.
void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

class CallThroughTapsTest : public HostToolsTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(CallThroughTapsTest, PrintsTheReplyAndTheWireShowsEveryByte)
{
    // The same address is used for --bind and for Connect, so each family both listens and
    // connects on its own loopback.
    const std::string address = GetParam().bindAddress;
    const auto dump = dir.file("wire.txt"), pcap = dir.file("wire.pcap");
    {
        HostProcess host({"--bind", address, "--dump", dump.string(), "--pcap", pcap.string()});
        std::string output;
        // Two writes, each followed by ReadString of the host's echo. The first is sent with
        // conversion on; the second follows ConvertUtf8=0, so its bytes differ.
        const int status = call({"ReadTimeout=3000", "Connect(\"" + address + "\", " + std::to_string(host.port()) + ")",
                                 "WriteString(\"Привет\")", "ReadString()", "ReceivedString", "ConvertUtf8=0",
                                 "WriteString(\"Привет\")", "ReadString", "ReceivedString", "Disconnect()"},
                                output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_TRUE(contains(output, "WriteString(\"Привет\") -> 1 (")) << output;
        EXPECT_TRUE(contains(output, "ReadString() -> 1 (")) << output;
        EXPECT_TRUE(contains(output, "\nReceivedString -> \"Привет\\n\" (")) << output;
        EXPECT_TRUE(contains(output, "ConvertUtf8=0 -> empty (")) << output;
        EXPECT_TRUE(contains(output, "Disconnect() -> empty (")) << output;
        // The dump is read only after it shows the close, before the block ends and the host goes
        // out of scope.
        ASSERT_TRUE(waitForText(dump, "closed by the host")) << readFile(dump);
    }
    const std::string text = readFile(dump);
    // The dump is written from the host's side: the client's first write appears as 14 bytes
    // received, and the echo of its second write as 8 bytes sent.
    EXPECT_TRUE(contains(text, "#1 received 14 bytes\n"
                               "00000000  d0 9f d1 80 d0 b8 d0 b2  d0 b5 d1 82 0d 0a        |..............|\n"))
        << text;
    EXPECT_TRUE(contains(text, "#1 sent 8 bytes\n"
                               "00000000  cf f0 e8 e2 e5 f2 0d 0a                           |........|\n"))
        << text;
    EXPECT_TRUE(contains(text, "#1 closed by the client\n")) << text;

    const auto capture = TcpdumpCapture::read(pcap.string());
    ASSERT_EQ(capture.exitCode, 0) << capture.text;
    // Checksum complaints from tcpdump would mean the headers the capture wrote are wrong.
    EXPECT_FALSE(contains(capture.text, "incorrect") || contains(capture.text, "bad cksum")) << capture.text;
    EXPECT_TRUE(contains(capture.text, "Flags [S],")) << capture.text;
    EXPECT_TRUE(contains(capture.text, "Flags [S.],")) << capture.text;
    ASSERT_GE(capture.packets.size(), 3u);
    const auto streams = followStreams(capture.packets);
    // One connection gives exactly two directions, keyed by sender.
    ASSERT_EQ(streams.size(), 2u);
    // The first packet is taken as the client's SYN: its sender is the client and its receiver is
    // the host.
    const std::string &clientToHost = streams.at(capture.packets[0].from);
    const std::string &hostToClient = streams.at(capture.packets[0].to);
    // Each direction carries both writes in order: the 14 bytes, then the 8.
    EXPECT_EQ(clientToHost, privetUtf8 + privetCp1251);
    EXPECT_EQ(hostToClient, privetUtf8 + privetCp1251) << "the echo";
    EXPECT_EQ(capture.packets.back().flags & 0x01, 0) << "the last packet acknowledges the host's FIN";
}

INSTANTIATE_TEST_SUITE_P(Families, CallThroughTapsTest,
                         ::testing::Values(FamilyCase{"IPv4", "127.0.0.1"}, FamilyCase{"IPv6", "::1"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- --proxy and --record, then --script ------------------------------------

struct Session {
    // Everything the client read over the whole dialogue, greeting included.
    std::string received;
    // True when readToEnd saw the other side end the connection.
    bool closedByHost = false;
    // Milliseconds from sending ping to receiving the end of the reply's line.
    long long replyPauseMs = 0;
};

// The client's side of the device's dialogue.
Session talk(int port)
{
    Session s;
    TcpClient client("127.0.0.1", port);
    // The greeting's line end is awaited first, so the pause measured next starts only after the
    // greeting has been read.
    EXPECT_TRUE(client.readUntil("\r\n"));
    const auto asked = std::chrono::steady_clock::now();
    client.send("ping\r\n");
    EXPECT_TRUE(client.readUntil("\r\n"));
    // Compared by the replay test with FakeDevice::replyPauseMs.
    s.replyPauseMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    client.send("bye\r\n");
    s.closedByHost = client.readToEnd();
    s.received = client.received();
    return s;
}

TEST_F(HostToolsTest, ARecordedSessionReplaysTheSameBytes)
{
    const auto script = dir.file("device.script");
    Session recorded;
    {
        FakeDevice device;
        HostProcess proxy({"--proxy", "127.0.0.1:" + std::to_string(device.port()), "--record", script.string(),
                           "--pcap", dir.file("proxy.pcap").string(), "--dump", dir.file("proxy.dump").string(),
                           "--max-connections", "1"});
        recorded = talk(proxy.port());
        // The recording ends with a close step, so waiting for it means the script is complete
        // before it is checked and replayed.
        ASSERT_TRUE(waitForText(script, "close\n")) << readFile(script);
        EXPECT_TRUE(waitForText(dir.file("proxy.dump"), " #1 forwarded to 127.0.0.1:" + std::to_string(device.port()) + "\n"))
            << "the dump names the device: " << readFile(dir.file("proxy.dump"));
    }
    // Through the proxy the client gets exactly the device's bytes, in order: greeting, pong() and
    // ok.
    EXPECT_EQ(recorded.received, FakeDevice::greeting() + FakeDevice::pong() + "ok");
    EXPECT_TRUE(recorded.closedByHost);
    const std::string text = readFile(script);
    EXPECT_TRUE(contains(text, "expect \"ping\\r\\n\"\n")) << text;
    // Bytes the recording cannot show as text are written as \x escapes, the zero byte among them,
    // so the step replays byte for byte.
    EXPECT_TRUE(contains(text, "send \"pong \\xff\\xfe\\x00 При\\r\\n\"\n")) << text;

    Session replayed;
    {
        // The replay has only the script, no device: the same dialogue must come back.
        HostProcess host({"--script", script.string()});
        replayed = talk(host.port());
    }
    EXPECT_EQ(replayed.received, recorded.received);
    EXPECT_TRUE(replayed.closedByHost);
    // Allows 30 ms less than the device's 150 ms pause. The check holds only if the replay waits
    // about as long as the device did.
    EXPECT_GE(replayed.replyPauseMs, FakeDevice::replyPauseMs - 30) << "the device's pause is replayed\n" << text;

    const auto capture = TcpdumpCapture::read(dir.file("proxy.pcap").string());
    const auto streams = followStreams(capture.packets);
    ASSERT_FALSE(capture.packets.empty()) << capture.text;
    // The stream sent by the receiver of the first packet, the proxy answering its client, must
    // equal what the client received.
    EXPECT_EQ(streams.at(capture.packets[0].to), recorded.received) << "the proxy's capture shows the device's bytes";
}

TEST_F(HostToolsTest, AScriptStepThatDoesNotComeTrueEndsTheConnection)
{
    const auto script = dir.file("s.script"), errors = dir.file("stderr.txt");
    // The client answers pong instead of ping, so step 2 fails and step 3 is never run.
    std::ofstream(script) << "send \"hello\\r\\n\"\nexpect \"ping\\r\\n\"\nsend \"never\"\n";
    HostProcess host({"--script", script.string()}, 60, errors.string());
    TcpClient client("127.0.0.1", host.port());
    ASSERT_TRUE(client.readUntil("hello\r\n"));
    client.send("pong\r\n");
    EXPECT_TRUE(client.readToEnd()) << "the host ends the connection";
    // Only the first step's bytes arrived; "never" was not sent.
    EXPECT_EQ(client.received(), "hello\r\n");
    ASSERT_TRUE(waitForText(errors, "line 2")) << readFile(errors);
    // The message names the connection, the script line, the step and what came instead.
    EXPECT_TRUE(contains(readFile(errors), "#1 script line 2: expect \"ping\\r\\n\" did not come true: received \"pong")) << readFile(errors);
}

// --- the host's own limits ---------------------------------------------------

long long virtualMemoryKb(pid_t pid)
{
    // VmSize is given in kB. stoll skips the spaces after the label and stops at " kB". -1 means
    // the file or line was missing.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoll(line.substr(7));
    return -1;
}

TEST_F(HostToolsTest, FinishedConnectionThreadsAreJoinedAsTheyEnd)
{
    HostProcess host({"--max-connections", "1000"});
    auto connectAndClose = [&] {
        TcpClient client("127.0.0.1", host.port());
        client.send("x");
        client.readUntil("x");
    };
    // One connection and a pause first, so any one-time growth from the first connection is
    // already in the before value.
    connectAndClose();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long before = virtualMemoryKb(host.pid());
    for (int i = 0; i < 40; ++i)
        connectAndClose();
    // An unjoined thread keeps its stack (8 MiB) mapped: 40 of them would add
    // 320 MiB for good. Joined ones give theirs back, or to a small cache.
    long long after = 0;
    // Up to 50 polls of 100 ms, 5 s, for threads to be joined once their clients have left.
    for (int wait = 0; wait < 50; ++wait) {
        after = virtualMemoryKb(host.pid());
        if (after - before < 100 * 1024)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(after - before, 100 * 1024) << before << " kB before, " << after << " kB after";
}

struct ModeCase {
    const char *name;
    std::vector<std::string> args;
    std::string seen; // what the client gets without taps
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class TapsChangeNothingTest : public HostToolsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TapsChangeNothingTest, TheClientGetsTheSameBytesWithAndWithoutTaps)
{
    // Starts one host with the mode's arguments plus extra and sends a line and a tail with no
    // line break. Returns what the client saw, with <reset> or <close> appended when the
    // connection ended.
    auto exchange = [&](std::vector<std::string> extra) {
        auto args = GetParam().args;
        args.insert(args.end(), extra.begin(), extra.end());
        HostProcess host(args);
        TcpClient client("127.0.0.1", host.port());
        client.send("Да\r\nnet");
        const std::string &seen = GetParam().seen;
        // The part of seen before '<' is what to wait for. A '<' means the connection should end,
        // so the rest is read until it does.
        const size_t mark = seen.find('<');
        client.readUntil(seen.substr(0, mark)); // up to 5 s on a loaded machine
        if (mark != std::string::npos)
            client.readToEnd();
        else
            client.readUntil("never", std::chrono::milliseconds(300)); // anything more would show
        // wasReset is checked before ended, so a reset is never reported as a close.
        return client.received() + (client.wasReset() ? "<reset>" : client.ended() ? "<close>" : "");
    };
    const std::string plain = exchange({});
    // Both taps at once. The dump goes to standard output and the capture to a file; the client's
    // bytes must not change.
    const std::string tapped = exchange({"--dump", "-", "--pcap", dir.file("t.pcap").string()});
    EXPECT_EQ(plain, GetParam().seen);
    EXPECT_EQ(tapped, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TapsChangeNothingTest,
    ::testing::Values(ModeCase{"Echo", {"--mode", "echo"}, "Да\r\nnet"},
                      ModeCase{"Close", {"--mode", "close"}, "<close>"},
                      ModeCase{"Reset", {"--mode", "reset"}, "Да\r<reset>"},
                      ModeCase{"Trickle", {"--mode", "trickle", "--interval-ms", "5"}, "Да\r\nnet"},
                      ModeCase{"NoLineBreak", {"--mode", "nolf"}, "Да\r\nnet"},
                      ModeCase{"Lines", {"--mode", "lines", "--line-pause-ms", "5"}, "Да\r\nnet"},
                      ModeCase{"Flood", {"--mode", "flood", "--flood-bytes", "7", "--flood-line", "3"}, "xx\nxx\nx"}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    // A part of the message to look for, not the whole line.
    std::string messagePart;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

// No fixture: refused options need no registry or temporary folder.
class RefusedOptionTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptionTest, ExitsTwoAtOnceWithAClearMessage)
{
    auto argv = GetParam().args;
    argv.insert(argv.begin(), testpaths::bin("quorbelin-host"));
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    // Status 2 marks a usage error, unlike the status 1 of files or scripts that cannot be used.
    EXPECT_EQ(runProgram(argv, output, 10), 2) << output;
    // The refusal must come at once, well inside runProgram's 10 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(contains(output, GetParam().messagePart)) << output;
    EXPECT_TRUE(contains(output, "; try --help\n")) << output;
    EXPECT_FALSE(contains(output, "listening")) << output;
    // The message stays under 1000 bytes even for a 100000-byte argument. ESC, BEL and NUL may
    // appear only escaped; the string is built with length 3 so the NUL is included.
    EXPECT_LT(output.size(), 1000u) << "an echo is cut";
    EXPECT_EQ(output.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << "no raw control byte";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptionTest,
    ::testing::Values(
        RefusedCase{"LifetimeOverflow", {"--port", "0", "--lifetime-s", "9223372036854775807"}, "--lifetime-s 9223372036854775807 is out of range"},
        RefusedCase{"LifetimePastLongLong", {"--lifetime-s", "99999999999999999999"}, "--lifetime-s"},
        RefusedCase{"ConnectionsPastInt", {"--port", "0", "--max-connections", "4294967296"}, "--max-connections 4294967296 is out of range"},
        RefusedCase{"NegativeDelay", {"--delay-ms", "-1"}, "--delay-ms -1"},
        RefusedCase{"NotANumber", {"--interval-ms", "12ms"}, "\"12ms\""},
        RefusedCase{"PortPastRange", {"--port", "65536"}, "--port 65536"},
        RefusedCase{"ZeroLifetime", {"--lifetime-s", "0"}, "from 1 to"},
        RefusedCase{"MissingValue", {"--port"}, "--port wants a value"},
        RefusedCase{"UnknownOption", {"--colour", "red"}, "--colour"},
        RefusedCase{"NotLoopback", {"--bind", "0.0.0.0"}, "loopback"},
        RefusedCase{"RecordWithoutProxy", {"--record", "x.script"}, "--proxy"},
        RefusedCase{"ScriptAndMode", {"--mode", "echo", "--script", "x"}, "--mode"},
        RefusedCase{"ProxyWithoutPort", {"--proxy", "127.0.0.1"}, "--proxy wants HOST:PORT"},
        RefusedCase{"ProxyPortPastRange", {"--proxy", "127.0.0.1:99999"}, "--proxy wants HOST:PORT"},
        RefusedCase{"ControlBytesEscapedAndCut", {"--mode", "\x1b[2J\x07" + std::string(100000, 'A')},
                    "--mode wants one of echo|lines|close|reset|delay|trickle|flood|nolf|silent, not \"\\x1b[2J\\x07AAA"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- what the host writes, and what it survives ------------------------------

// The bytes of each write the dump shows for connection 1, in order.
std::vector<size_t> sentPieces(const std::string &dump)
{
    // The count after each " #1 sent " is read with stoul, which stops at the space before
    // "bytes". The next search starts at at + 1, past the current mark.
    std::vector<size_t> pieces;
    const std::string mark = " #1 sent ";
    for (size_t at = dump.find(mark); at != std::string::npos; at = dump.find(mark, at + 1))
        pieces.push_back(std::stoul(dump.substr(at + mark.size())));
    return pieces;
}

// --mode lines answers a reply of several lines a line at a time, each line
// a write of its own (as servers that write their replies line by line do),
// what follows the last line break last.
TEST_F(HostToolsTest, LinesModeEchoesALineAtATime)
{
    const auto dump = dir.file("wire.txt");
    HostProcess host({"--mode", "lines", "--line-pause-ms", "1", "--dump", dump.string()});
    // Splitting after each \n gives the pieces 11 ("250-first\r\n"), 12 ("250-second\r\n"), 1 (the
    // lone "\n"), 10 ("250 last\r\n") and 4 ("tail").
    const std::string reply = "250-first\r\n250-second\r\n\n250 last\r\ntail";
    {
        TcpClient client("127.0.0.1", host.port());
        client.send(reply);
        ASSERT_TRUE(client.readUntil("tail"));
        EXPECT_EQ(client.received(), reply);
    }
    // The last piece, 4 bytes, is awaited so the earlier pieces are in the dump when it is read.
    ASSERT_TRUE(waitForText(dump, " #1 sent 4 bytes\n")) << readFile(dump);
    EXPECT_EQ(sentPieces(readFile(dump)), (std::vector<size_t>{11, 12, 1, 10, 4})) << readFile(dump);
}

struct ReportEndCase {
    const char *name;
    bool bySignal; // SIGTERM, else the lifetime
};

void PrintTo(const ReportEndCase &c, std::ostream *os) { *os << c.name; }

class UnreadReportTest : public HostToolsTest, public ::testing::WithParamInterface<ReportEndCase> {};

// Standard error a pipe nobody reads (a harness that reads it at the end),
// and a line for each of many connections (served each on its own thread, in
// no set order): the host serves on, and ends by its lifetime or at SIGTERM
// all the same, with exit status 0; what the pipe took is whole lines.
TEST_P(UnreadReportTest, TheHostEndsInTimeAndSaysWholeLines)
{
    // A loopback port with no listener, so each forwarded connection is refused and the host
    // writes a line about it.
    const int refusing = unusedLoopbackPort();
    HostLaunch launch;
    launch.args = {"--proxy", "127.0.0.1:" + std::to_string(refusing)};
    launch.lifetimeSeconds = 3;
    // 300 connections make far more lines than the pipe holds, so the host has to go on with
    // standard error full.
    launch.stderrPipeBytes = 4096; // about 70 lines
    const auto start = std::chrono::steady_clock::now();
    HostProcess host(launch);
    // Each client is a temporary, built and destroyed in the same statement.
    for (int i = 0; i < 300; ++i)
        TcpClient("127.0.0.1", host.port()); // each is refused by the target: a line each
    {
        TcpClient last("127.0.0.1", host.port());
        // Being served after the pipe filled shows that the accept loop did not stall on it.
        EXPECT_TRUE(last.readToEnd()) << "still served";
    }
    // The signal case uses stop(); the other waits for the host to end by its 3 s lifetime.
    const int status = GetParam().bySignal ? host.stop() : host.waitForExit(std::chrono::seconds(15));
    EXPECT_EQ(status, 0);
    // Zero means the host exited by itself and was not killed by a signal.
    EXPECT_EQ(host.signalled(), 0);
    if (!GetParam().bySignal) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3 + 1 + 5))
            << "the lifetime, a second for the files, and room for a busy machine";
    }
    const std::string errors = host.errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), '\n') << errors;
    std::istringstream lines(errors);
    const std::string target = " cannot reach 127.0.0.1:" + std::to_string(refusing) + ": ";
    // Every line that reached the pipe must carry the prefix and the refused target, so a line cut
    // in the middle fails a check.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("quorbelin-host: #", 0), 0u) << line;
        EXPECT_NE(line.find(target), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, UnreadReportTest,
                         ::testing::Values(ReportEndCase{"ByItsLifetime", false}, ReportEndCase{"BySigterm", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostToolsTest, FloodLinesStayEvenAcrossItsBlocks)
{
    // 3 MiB + 7 is not a multiple of 3, so the flood ends mid-line, and it is large enough to take
    // several writes.
    const size_t bytes = 3u * 1024 * 1024 + 7;
    HostProcess host({"--mode", "flood", "--flood-bytes", std::to_string(bytes), "--flood-line", "3"});
    TcpClient client("127.0.0.1", host.port());
    client.send("go");
    ASSERT_TRUE(client.readAtLeast(bytes, std::chrono::seconds(30))) << client.received().size();
    const std::string &got = client.received();
    // The pattern is x x \n repeating: offset at holds '\n' exactly when at % 3 == 2, unbroken
    // wherever one write ends and the next starts.
    for (size_t at = 0; at < bytes; ++at)
        ASSERT_EQ(got[at], at % 3 == 2 ? '\n' : 'x') << "at offset " << at;
}

// The longest queue of connections the system allows, not a short one
// where a burst of clients meets dropped handshakes.
TEST_F(HostToolsTest, ListensWithTheSystemsLongestQueue)
{
    HostProcess host;
    std::string listing;
    // ss -ltnH lists the listening socket without a header line. The fields are state, then
    // Recv-Q, then Send-Q, and for a listening socket Send-Q is its backlog.
    ASSERT_EQ(runProgram({"/usr/bin/ss", "-ltnH", "sport = :" + std::to_string(host.port())}, listing), 0) << listing;
    std::istringstream fields(listing);
    std::string state;
    long receiveQueue = -1, backlog = -1;
    fields >> state >> receiveQueue >> backlog;
    long most = 0;
    // The system's somaxconn, compared with the backlog.
    std::ifstream("/proc/sys/net/core/somaxconn") >> most;
    EXPECT_EQ(backlog, std::max(most, 4096L)) << listing;
}

// Out of descriptors, the connections wait in the queue and the accept loop
// waits with them, rather than trying again at full speed.
TEST_F(HostToolsTest, AcceptWaitsWhenNoDescriptorIsLeft)
{
    const auto errors = dir.file("stderr.txt");
    HostLaunch launch;
    launch.args = {"--mode", "silent"};
    launch.stderrFile = errors.string();
    // prlimit caps the host at 12 open descriptors. With 12 clients connecting, accept runs out
    // while connections still wait in the queue.
    launch.runner = {"/usr/bin/prlimit", "--nofile=12", "--"};
    HostProcess host(launch);
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 12; ++i)
        clients.push_back(std::make_unique<TcpClient>("127.0.0.1", host.port()));
    // CPU is measured only once the host has said it is out of descriptors.
    ASSERT_TRUE(waitForText(errors, "cannot accept a connection: Too many open files")) << readFile(errors);
    auto cpuTicks = [&] {
        std::ifstream stat("/proc/" + std::to_string(host.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields are read after the last ')', since the command name may itself hold spaces or
        // parentheses. The text then starts at field 3, the state.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        // i counts fields from 3, so only fields 14 and 15 are summed.
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::stoll(field); // utime, stime
        return ticks;
    };
    const long long before = cpuTicks();
    const auto start = std::chrono::steady_clock::now();
    long long used = 0;
    // Polls for up to 2 s, stopping early once 50 ticks are used.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) && used < 50)
        used = cpuTicks() - before;
    // Ticks become ms via _SC_CLK_TCK: at 100 ticks a second, 10 ticks are 100 ms, the limit.
    EXPECT_LT(used * 1000 / ::sysconf(_SC_CLK_TCK), 100) << "ms of CPU in 2 s of waiting";
    // Killed, not stopped: in a sanitizer build a thread cannot end while no
    // descriptor is free (the sanitizer's memory checks need a pipe).
    ::kill(host.pid(), SIGKILL);
    // Reaps the killed host.
    host.waitForExit(std::chrono::seconds(10));
}

// A --dump - whose reader never reads: the client is served, and the host
// still ends with its lifetime, saying what it could not write.
TEST_F(HostToolsTest, TheLifetimeHoldsWhateverTheOutputsDo)
{
    const auto errors = dir.file("stderr.txt");
    HostLaunch launch;
    launch.args = {"--dump", "-"};
    launch.lifetimeSeconds = 2;
    launch.stderrFile = errors.string();
    // Standard output is kept unread, so the dump on it cannot all be written.
    launch.keepStdoutUnread = true;
    const auto start = std::chrono::steady_clock::now();
    HostProcess host(launch);
    {
        TcpClient client("127.0.0.1", host.port());
        // 256 KiB plus END. Its hex dump, both ways, is far more than an unread pipe takes.
        const std::string request = std::string(256 * 1024, 'a') + "END";
        client.send(request);
        EXPECT_TRUE(client.readUntil("END", std::chrono::seconds(10))) << "the echo comes back";
        EXPECT_EQ(client.received().size(), request.size());
    }
    // Exit status 1 because the dump was not written out, even though the client was served.
    EXPECT_EQ(host.waitForExit(std::chrono::seconds(10)), 1) << readFile(errors);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 + 1 + 3))
        << "at most a second past the lifetime, and some slack";
    EXPECT_TRUE(contains(readFile(errors), "quorbelin-host: cannot write the dump to standard output: the host ended before "
                                           "it was written out"))
        << readFile(errors);
}

struct WriteFailureCase {
    const char *name;
    const char *option;  // --dump or --pcap
    const char *what;    // how the messages call it
    bool fullDisk;       // a full file system rather than the file size limit
    // The system's error text expected after the file name.
    const char *reason;
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) { *os << c.name; }

class WriteFailureTest : public HostToolsTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// The file stops short: the host says so when it happens, goes on serving
// (the size limit's signal kills nothing), writes that file no more and ends
// with exit status 1; a capture cut by the size limit still reads whole.
TEST_P(WriteFailureTest, IsSaidAtOnceAndEndsTheHostWithExitOne)
{
    const auto &c = GetParam();
    const auto folder = dir.file("out");
    std::filesystem::create_directory(folder);
    const auto file = folder / "wire";
    const auto errors = dir.file("stderr.txt");
    HostLaunch launch;
    launch.args = {c.option, file.string()};
    launch.stderrFile = errors.string();
    // unshare -m gives the host a private mount namespace. sh mounts a 16 KiB tmpfs on the folder,
    // given as $0, then execs the host with its own arguments.
    if (c.fullDisk)
        launch.runner = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=16k tmpfs \"$0\" && exec \"$@\"",
                         folder.string()};
    else
        launch.runner = {"/usr/bin/prlimit", "--fsize=8192", "--"};
    std::unique_ptr<HostProcess> host;
    // HostProcess throws when the host cannot be started. Without private mounts the full-disk
    // cases are skipped; any other failure is passed on.
    try {
        host = std::make_unique<HostProcess>(launch);
    } catch (const std::runtime_error &e) {
        if (c.fullDisk)
            GTEST_SKIP() << "no private mount here: " << e.what();
        throw;
    }
    const std::string said = std::string("quorbelin-host: cannot write ") + c.what + " to " + file.string() + ": " + c.reason +
                             "; nothing more goes to it\n";
    {
        TcpClient client("127.0.0.1", host->port());
        // Eight rounds of 8 KiB plus a marker, 64 KiB in all, so either output outgrows both the 8
        // KiB limit and the 16 KiB tmpfs. Each echo must still come back.
        for (int round = 0; round < 8; ++round) {
            const std::string request = std::string(8 * 1024, static_cast<char>('a' + round)) + "END" + std::to_string(round);
            client.send(request);
            ASSERT_TRUE(client.readUntil("END" + std::to_string(round))) << "the host goes on serving";
        }
        ASSERT_TRUE(waitForText(errors, said)) << readFile(errors);
    }
    EXPECT_EQ(host->stop(), 1) << readFile(errors);
    EXPECT_EQ(host->signalled(), 0);
    const std::string text = readFile(errors);
    // find and rfind agree only when the message appears exactly once.
    EXPECT_EQ(text.find(said), text.rfind(said)) << "said once: " << text;
    if (c.fullDisk)
        return; // the file was on the host's own mount
    // The file is cut at or below the 8 KiB limit.
    EXPECT_LE(std::filesystem::file_size(file), 8192u);
    if (std::string(c.option) == "--pcap") {
        const auto capture = TcpdumpCapture::read(file.string());
        EXPECT_EQ(capture.exitCode, 0) << capture.text;
        EXPECT_FALSE(contains(capture.text, "truncated")) << capture.text;
        EXPECT_FALSE(capture.packets.empty());
    } else {
        const std::string dump = readFile(file);
        // Ending in a line break shows no partial event was left at the end of the file.
        EXPECT_EQ(dump.back(), '\n') << "whole events only";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WriteFailureTest,
    ::testing::Values(WriteFailureCase{"DumpPastTheSizeLimit", "--dump", "the dump", false, "File too large"},
                      WriteFailureCase{"CapturePastTheSizeLimit", "--pcap", "the capture", false, "File too large"},
                      WriteFailureCase{"DumpOnAFullDisk", "--dump", "the dump", true, "No space left on device"},
                      WriteFailureCase{"CaptureOnAFullDisk", "--pcap", "the capture", true, "No space left on device"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HostCommandLine, AScriptErrorShowsTheLineEscapedAndCut)
{
    TempDir dir;
    const std::string word = "\x1b[2J\x07" + std::string(8 * 1024 * 1024, 'A') + std::string("\0", 1);
    std::ofstream(dir.file("noise.script"), std::ios::binary) << "send \"ok\"\n" << word << "\n";
    std::string output;
    // A bad script stops the start with status 1, not the usage status 2.
    EXPECT_EQ(runProgram({testpaths::bin("quorbelin-host"), "--port", "0", "--script", dir.file("noise.script").string()},
                         output, 30),
              1);
    EXPECT_TRUE(contains(output, "line 2: unknown step \"\\x1b[2J\\x07AAAA")) << output.substr(0, 300);
    // The message gives the line's full size, word.size(), though the echo is cut.
    EXPECT_TRUE(contains(output, "\"... (" + std::to_string(word.size()) + " bytes) (known: expect")) << output.substr(0, 300);
    EXPECT_LT(output.size(), 1000u);
    EXPECT_EQ(output.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << "no raw control byte";
}

// --- the files it writes -----------------------------------------------------

const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
// nobody matches the uid asNobody switches to; someoneElse owns the planted files and links.
constexpr uid_t nobody = 65534, someoneElse = 4242;

mode_t modeOf(const std::filesystem::path &path)
{
    struct stat st {};
    // Mode bits with setuid, setgid and sticky (07777); 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t ownerOf(const std::filesystem::path &path)
{
    struct stat st {};
    // uid_t(-1) when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A folder nobody can reach, for the tests that run the host as nobody.
class OutputFilesTest : public HostToolsTest {
protected:
    // Opened to 0755 so the host, run as nobody, can reach the folders made inside.
    OutputFilesTest() { std::filesystem::permissions(dir.path(), std::filesystem::perms(0755)); }

    // Makes a subfolder with the given owner and mode. chmod comes after chown, so the mode ends
    // exactly as asked.
    std::filesystem::path folder(const std::string &name, mode_t mode, uid_t owner)
    {
        const auto path = dir.file(name);
        std::filesystem::create_directory(path);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
};

TEST_F(OutputFilesTest, AnOwnFileIsReplacedByAFreshPrivateOne)
{
    const auto dump = dir.file("wire.txt"), pcap = dir.file("wire.pcap");
    for (const auto &path : {dump, pcap}) {
        // Old files with text and mode 0644. After the run each must be 0600 and hold none of the
        // old text.
        std::ofstream(path) << "old contents";
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    }
    {
        HostProcess host({"--dump", dump.string(), "--pcap", pcap.string()});
        TcpClient client("127.0.0.1", host.port());
        client.send("ping");
        ASSERT_TRUE(client.readUntil("ping"));
    }
    for (const auto &path : {dump, pcap}) {
        EXPECT_EQ(modeOf(path), 0600u) << path;
        EXPECT_FALSE(contains(readFile(path), "old contents")) << path;
    }
    EXPECT_TRUE(contains(readFile(dump), "#1 received 4 bytes")) << readFile(dump);
}

// Another user's file in a folder all may write to (as /tmp is) never
// receives the traffic: it cannot be replaced, so the host does not start.
TEST_F(OutputFilesTest, AnotherUsersFileInAStickyFolderIsRefused)
{
    // Owned by root, sticky and writable by all, as /tmp is.
    const auto shared = folder("shared", 01777, 0);
    for (const char *option : {"--dump", "--pcap"}) {
        const auto planted = shared / (std::string("planted") + option);
        std::ofstream(planted).flush();
        ASSERT_EQ(::chown(planted.c_str(), someoneElse, someoneElse), 0);
        // 0666 lets nobody write into the file, but the sticky folder keeps nobody from removing
        // or replacing it.
        ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
        auto argv = asNobody;
        for (const std::string &arg : {testpaths::bin("quorbelin-host"), std::string("--port"), std::string("0"),
                                       std::string("--lifetime-s"), std::string("2"), std::string(option), planted.string()})
            argv.push_back(arg);
        std::string output;
        EXPECT_EQ(runProgram(argv, output, 20), 1) << option << ": " << output;
        EXPECT_FALSE(contains(output, "listening")) << output;
        EXPECT_TRUE(contains(output, planted.string())) << output;
        EXPECT_EQ(ownerOf(planted), someoneElse);
        // Still empty: the host wrote nothing into it.
        EXPECT_EQ(std::filesystem::file_size(planted), 0u) << option;
    }
    // Nor is a link another user put there followed to a file of the user's.
    const auto own = folder("own", 0700, nobody);
    const auto victim = own / "notes.txt", link = shared / "wire.txt";
    std::ofstream(victim) << "the user's own text";
    ASSERT_EQ(::chown(victim.c_str(), nobody, nobody), 0);
    std::filesystem::create_symlink(victim, link);
    // lchown changes the owner of the link itself, not of the file it leads to.
    ASSERT_EQ(::lchown(link.c_str(), someoneElse, someoneElse), 0);
    auto argv = asNobody;
    for (const std::string &arg : {testpaths::bin("quorbelin-host"), std::string("--port"), std::string("0"),
                                   std::string("--lifetime-s"), std::string("2"), std::string("--dump"), link.string()})
        argv.push_back(arg);
    std::string output;
    EXPECT_EQ(runProgram(argv, output, 20), 1) << output;
    EXPECT_TRUE(contains(output, link.string() + ": ")) << output;
    EXPECT_EQ(readFile(victim), "the user's own text");
}

// A link that leads nowhere is itself replaced; nothing is made where it
// points.
TEST_F(OutputFilesTest, ALinkToNothingIsReplacedNotFollowed)
{
    const auto link = dir.file("link.pcap"), target = dir.file("elsewhere");
    std::filesystem::create_symlink(target, link);
    {
        // The host is only started and stopped; no client is needed for the file to be made.
        HostProcess host({"--pcap", link.string()});
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    // symlink_status looks at the entry itself, which is now a regular file rather than the link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
    EXPECT_EQ(modeOf(link), 0600u);
}

TEST_F(OutputFilesTest, ARecordingThatCannotBeWrittenIsRefusedAtTheStart)
{
    // Owned by root with 0755, so nobody cannot create r.script in it.
    const auto closed = folder("closed", 0755, 0);
    auto argv = asNobody;
    for (const std::string &arg : {testpaths::bin("quorbelin-host"), std::string("--port"), std::string("0"),
                                   std::string("--lifetime-s"), std::string("2"), std::string("--proxy"),
                                   std::string("127.0.0.1:1"), std::string("--record"), (closed / "r.script").string()})
        argv.push_back(arg);
    std::string output;
    EXPECT_EQ(runProgram(argv, output, 20), 1) << output;
    EXPECT_FALSE(contains(output, "listening")) << output;
    EXPECT_TRUE(contains(output, (closed / "r.script").string())) << output;
}

// The recording could be written at the start, not at the end: the host
// says so and ends with exit status 1.
TEST_F(OutputFilesTest, ALostRecordingEndsTheHostWithExitOne)
{
    const auto own = folder("own", 0700, nobody);
    const auto errors = dir.file("stderr.txt");
    FakeDevice device;
    HostLaunch launch;
    launch.args = {"--proxy", "127.0.0.1:" + std::to_string(device.port()), "--record", (own / "r.script").string(),
                   "--max-connections", "1"};
    launch.stderrFile = errors.string();
    launch.runner = asNobody;
    HostProcess host(launch);
    ASSERT_EQ(::chmod(own.c_str(), 0500), 0); // no new file in it from now on
    talk(host.port());
    EXPECT_EQ(host.waitForExit(std::chrono::seconds(20)), 1) << readFile(errors);
    EXPECT_TRUE(contains(readFile(errors), "quorbelin-host: cannot write the recording: ")) << readFile(errors);
    // No partial recording is left behind.
    EXPECT_FALSE(std::filesystem::exists(own / "r.script"));
}

TEST_F(OutputFilesTest, ARecordingKeepsTheModeOfTheFileItReplaces)
{
    const auto kept = dir.file("kept.script"), fresh = dir.file("fresh.script");
    std::ofstream(kept) << "# an older recording\n";
    std::filesystem::permissions(kept, std::filesystem::perms(0640));
    for (const auto &path : {kept, fresh}) {
        FakeDevice device;
        HostProcess host({"--proxy", "127.0.0.1:" + std::to_string(device.port()), "--record", path.string(),
                          "--max-connections", "1"});
        talk(host.port());
        EXPECT_EQ(host.waitForExit(std::chrono::seconds(20)), 0);
        EXPECT_TRUE(contains(readFile(path), "expect \"ping\\r\\n\"\n")) << readFile(path);
    }
    // The replaced file keeps the 0640 it had before.
    EXPECT_EQ(modeOf(kept), 0640u);
    EXPECT_EQ(modeOf(fresh), 0600u) << "a new recording is private: it holds what the client sent";
}

TEST(HostCommandLine, HelpAndVersionGoToStandardOutput)
{
    std::string output;
    // Help and version exit 0 and print to standard output, which runProgram collects.
    EXPECT_EQ(runProgram({testpaths::bin("quorbelin-host"), "--help"}, output), 0);
    EXPECT_TRUE(contains(output, "Usage: quorbelin-host")) << output;
    EXPECT_TRUE(contains(output, "expect \"TEXT\"")) << output;
    output.clear();
    EXPECT_EQ(runProgram({testpaths::bin("quorbelin-host"), "--version"}, output), 0);
    EXPECT_EQ(output.rfind("quorbelin-host ", 0), 0u) << output;
}

TEST(HostCommandLine, FilesThatCannotBeUsedStopTheStartWithExitOne)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("a-folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::ofstream(dir.file("bad.script")) << "send \"ok\"\nshout \"no\"\n";
    std::filesystem::create_symlink(dir.file("wire.dump"), dir.file("wire.link"));
    // sameFile names wire.dump again through "/./"; wire.link leads to it as well.
    const std::string dumpFile = dir.file("wire.dump").string(), sameFile = dir.path().string() + "/./wire.dump";
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    const std::vector<Case> cases = {
        {{"--dump", dir.file("a-folder").string()}, "a-folder: is not a regular file"},
        {{"--dump", dir.file("fifo").string()}, "fifo: is not a regular file"},
        {{"--script", dir.file("fifo").string()}, "fifo: is not a regular file"},
        {{"--proxy", "127.0.0.1:1", "--record", dir.file("a-folder").string()}, "a-folder: is not a regular file"},
        {{"--script", dir.file("bad.script").string()}, "line 2: unknown step \"shout\""},
        {{"--script", dir.file("absent").string()}, "absent"},
        // One file under two names: the second output would replace the first's.
        {{"--dump", dumpFile, "--pcap", sameFile}, "--pcap needs a file of its own"},
        {{"--dump", dumpFile, "--pcap", dir.file("wire.link").string()}, "--pcap needs a file of its own"},
        {{"--proxy", "127.0.0.1:1", "--dump", dumpFile, "--record", sameFile}, "--record needs a file of its own"},
        {{"--proxy", "127.0.0.1:1", "--pcap", dumpFile, "--record", dir.file("wire.link").string()},
         "--record needs a file of its own"},
    };
    for (const auto &c : cases) {
        auto argv = c.args;
        argv.insert(argv.begin(), {testpaths::bin("quorbelin-host"), "--port", "0"});
        std::string output;
        const int status = runProgram(argv, output, 10);
        // Any non-zero status passes here; the message part and the absence of a listening line
        // are what is checked.
        EXPECT_NE(status, 0) << output;
        EXPECT_TRUE(contains(output, c.part)) << output;
        EXPECT_FALSE(contains(output, "listening")) << output;
    }
}

} // namespace
