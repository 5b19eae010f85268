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
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

using toolruns::contains;
using toolruns::readFile;
using toolruns::waitForText;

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
const std::string privetCp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2\r\n";

// Checks that each direction of each connection in the capture is one
// unbroken TCP stream: handshake first, every segment's sequence number
// where the last one ended, every acknowledgement the other side's next
// sequence number. Returns the bytes each direction carried, by sender.
std::map<std::string, std::string> followStreams(const std::vector<CapturedPacket> &packets)
{
    std::map<std::string, uint32_t> next;
    std::map<std::string, std::string> streams;
    for (const auto &p : packets) {
        const bool syn = p.flags & 0x02, fin = p.flags & 0x01, rst = p.flags & 0x04, ack = p.flags & 0x10;
        if (syn) {
            next[p.from] = p.seq + 1;
            streams[p.from];
        } else {
            EXPECT_TRUE(next.count(p.from)) << "a segment before its handshake";
            EXPECT_EQ(p.seq, next[p.from]) << "a gap or overlap in the stream";
            next[p.from] += static_cast<uint32_t>(p.payload.size()) + (fin ? 1 : 0);
            streams[p.from] += p.payload;
        }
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

void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

class CallThroughTapsTest : public HostToolsTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(CallThroughTapsTest, PrintsTheReplyAndTheWireShowsEveryByte)
{
    const std::string address = GetParam().bindAddress;
    const auto dump = dir.file("wire.txt"), pcap = dir.file("wire.pcap");
    {
        HostProcess host({"--bind", address, "--dump", dump.string(), "--pcap", pcap.string()});
        std::string output;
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
        ASSERT_TRUE(waitForText(dump, "closed by the host")) << readFile(dump);
    }
    const std::string text = readFile(dump);
    EXPECT_TRUE(contains(text, "#1 received 14 bytes\n"
                               "00000000  d0 9f d1 80 d0 b8 d0 b2  d0 b5 d1 82 0d 0a        |..............|\n"))
        << text;
    EXPECT_TRUE(contains(text, "#1 sent 8 bytes\n"
                               "00000000  cf f0 e8 e2 e5 f2 0d 0a                           |........|\n"))
        << text;
    EXPECT_TRUE(contains(text, "#1 closed by the client\n")) << text;

    const auto capture = TcpdumpCapture::read(pcap.string());
    ASSERT_EQ(capture.exitCode, 0) << capture.text;
    EXPECT_FALSE(contains(capture.text, "incorrect") || contains(capture.text, "bad cksum")) << capture.text;
    EXPECT_TRUE(contains(capture.text, "Flags [S],")) << capture.text;
    EXPECT_TRUE(contains(capture.text, "Flags [S.],")) << capture.text;
    ASSERT_GE(capture.packets.size(), 3u);
    const auto streams = followStreams(capture.packets);
    ASSERT_EQ(streams.size(), 2u);
    const std::string &clientToHost = streams.at(capture.packets[0].from);
    const std::string &hostToClient = streams.at(capture.packets[0].to);
    EXPECT_EQ(clientToHost, privetUtf8 + privetCp1251);
    EXPECT_EQ(hostToClient, privetUtf8 + privetCp1251) << "the echo";
    EXPECT_EQ(capture.packets.back().flags & 0x01, 0) << "the last packet acknowledges the host's FIN";
}

INSTANTIATE_TEST_SUITE_P(Families, CallThroughTapsTest,
                         ::testing::Values(FamilyCase{"IPv4", "127.0.0.1"}, FamilyCase{"IPv6", "::1"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- --proxy and --record, then --script ------------------------------------

struct Session {
    std::string received;
    bool closedByHost = false;
    long long replyPauseMs = 0;
};

// The client's side of the device's dialogue.
Session talk(int port)
{
    Session s;
    TcpClient client("127.0.0.1", port);
    EXPECT_TRUE(client.readUntil("\r\n"));
    const auto asked = std::chrono::steady_clock::now();
    client.send("ping\r\n");
    EXPECT_TRUE(client.readUntil("\r\n"));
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
                           "--pcap", dir.file("proxy.pcap").string(), "--max-connections", "1"});
        recorded = talk(proxy.port());
        ASSERT_TRUE(waitForText(script, "close\n")) << readFile(script);
    }
    EXPECT_EQ(recorded.received, FakeDevice::greeting() + FakeDevice::pong() + "ok");
    EXPECT_TRUE(recorded.closedByHost);
    const std::string text = readFile(script);
    EXPECT_TRUE(contains(text, "expect \"ping\\r\\n\"\n")) << text;
    EXPECT_TRUE(contains(text, "send \"pong \\xff\\xfe\\x00 При\\r\\n\"\n")) << text;

    Session replayed;
    {
        HostProcess host({"--script", script.string()});
        replayed = talk(host.port());
    }
    EXPECT_EQ(replayed.received, recorded.received);
    EXPECT_TRUE(replayed.closedByHost);
    EXPECT_GE(replayed.replyPauseMs, FakeDevice::replyPauseMs - 30) << "the device's pause is replayed\n" << text;

    const auto capture = TcpdumpCapture::read(dir.file("proxy.pcap").string());
    const auto streams = followStreams(capture.packets);
    ASSERT_FALSE(capture.packets.empty()) << capture.text;
    EXPECT_EQ(streams.at(capture.packets[0].to), recorded.received) << "the proxy's capture shows the device's bytes";
}

TEST_F(HostToolsTest, AScriptStepThatDoesNotComeTrueEndsTheConnection)
{
    const auto script = dir.file("s.script"), errors = dir.file("stderr.txt");
    std::ofstream(script) << "send \"hello\\r\\n\"\nexpect \"ping\\r\\n\"\nsend \"never\"\n";
    HostProcess host({"--script", script.string()}, 60, errors.string());
    TcpClient client("127.0.0.1", host.port());
    ASSERT_TRUE(client.readUntil("hello\r\n"));
    client.send("pong\r\n");
    EXPECT_TRUE(client.readToEnd()) << "the host ends the connection";
    EXPECT_EQ(client.received(), "hello\r\n");
    ASSERT_TRUE(waitForText(errors, "line 2")) << readFile(errors);
    EXPECT_TRUE(contains(readFile(errors), "#1 script line 2: expect \"ping\\r\\n\" did not come true: received \"pong")) << readFile(errors);
}

// --- the host's own limits ---------------------------------------------------

long long virtualMemoryKb(pid_t pid)
{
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
    connectAndClose();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long before = virtualMemoryKb(host.pid());
    for (int i = 0; i < 40; ++i)
        connectAndClose();
    // An unjoined thread keeps its stack (8 MiB) mapped: 40 of them would add
    // 320 MiB for good. Joined ones give theirs back, or to a small cache.
    long long after = 0;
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
    auto exchange = [&](std::vector<std::string> extra) {
        auto args = GetParam().args;
        args.insert(args.end(), extra.begin(), extra.end());
        HostProcess host(args);
        TcpClient client("127.0.0.1", host.port());
        client.send("Да\r\nnet");
        const std::string &seen = GetParam().seen;
        const size_t mark = seen.find('<');
        client.readUntil(seen.substr(0, mark)); // up to 5 s on a loaded machine
        if (mark != std::string::npos)
            client.readToEnd();
        else
            client.readUntil("never", std::chrono::milliseconds(300)); // anything more would show
        return client.received() + (client.wasReset() ? "<reset>" : client.ended() ? "<close>" : "");
    };
    const std::string plain = exchange({});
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
                      ModeCase{"Flood", {"--mode", "flood", "--flood-bytes", "7", "--flood-line", "3"}, "xx\nxx\nx"}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    std::string messagePart;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedOptionTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptionTest, ExitsTwoAtOnceWithAClearMessage)
{
    auto argv = GetParam().args;
    argv.insert(argv.begin(), testpaths::bin("quorbelin-host"));
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runProgram(argv, output, 10), 2) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(contains(output, GetParam().messagePart)) << output;
    EXPECT_TRUE(contains(output, "; try --help\n")) << output;
    EXPECT_FALSE(contains(output, "listening")) << output;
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
        RefusedCase{"ScriptAndMode", {"--mode", "echo", "--script", "x"}, "--mode"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HostCommandLine, HelpAndVersionGoToStandardOutput)
{
    std::string output;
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
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("link.pcap"));
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    const std::vector<Case> cases = {
        {{"--dump", dir.file("a-folder").string()}, "a-folder: is not a regular file"},
        {{"--dump", dir.file("fifo").string()}, "fifo: is not a regular file"},
        {{"--script", dir.file("fifo").string()}, "fifo: is not a regular file"},
        {{"--proxy", "127.0.0.1:1", "--record", dir.file("a-folder").string()}, "a-folder: is not a regular file"},
        {{"--pcap", dir.file("link.pcap").string()}, "symbolic link"},
        {{"--script", dir.file("bad.script").string()}, "line 2: unknown step \"shout\""},
        {{"--script", dir.file("absent").string()}, "absent"},
        {{"--proxy", "127.0.0.1:99999"}, "--proxy wants HOST:PORT"},
    };
    for (const auto &c : cases) {
        auto argv = c.args;
        argv.insert(argv.begin(), {testpaths::bin("quorbelin-host"), "--port", "0"});
        std::string output;
        const int status = runProgram(argv, output, 10);
        EXPECT_NE(status, 0) << output;
        EXPECT_TRUE(contains(output, c.part)) << output;
        EXPECT_FALSE(contains(output, "listening")) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere"))) << "the link was not followed";
}

} // namespace
