#include "ComponentFixture.h"
#include "ScriptedPeer.h"
#include "component/Quorbelin.h"
#include "platform/system/SystemErrorText.h"
#include "platform/text/Encodings.h"
#include "platform/automation-host/AutomationError.h"
#include "support/HostProcess.h"
#include "support/RawPeer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using automation::CallKind;

bool contains(const std::u16string &text, const std::u16string &part) { return text.find(part) != std::u16string::npos; }
std::u16string u16(const std::string &utf8) { return text::utf8ToUtf16(utf8); }
// ErrorMessage is Russian throughout: a Latin letter there is a system text
// that was not translated (the hosts these tests use are numeric).
bool hasLatinLetter(const std::u16string &text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}
constexpr auto quietGap = std::chrono::milliseconds(QB_QUIET_GAP_MS);
// A pause the peer must keep below for the client's quiet gap not to end
// the reply: a little under the gap, for the way to the client.
constexpr auto pauseWithinTheGap = quietGap - 10ms;

using ComponentTest = ComponentFixture;

TEST_F(ComponentTest, StartsWithDocumentedDefaults)
{
    EXPECT_EQ(client->get("ConvertUtf8").toInt(), 1);
    EXPECT_EQ(client->get("DisableFormatting").toInt(), 0);
    EXPECT_EQ(client->get("ReadTimeout").toInt(), 5000);
}

TEST_F(ComponentTest, EchoesCyrillicThroughTheDemoHost)
{
    HostProcess host;
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1) << text::utf16ToUtf8(error());
    ASSERT_EQ(write(u"Привет, хост!"), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"Привет, хост!\n");
    client->call("Disconnect");
    EXPECT_EQ(write(u"x"), 0);
}

TEST_F(ComponentTest, ConnectsByNameAndIpv6Literal)
{
    HostProcess v4;
    EXPECT_EQ(connect(u"localhost", v4.port()), 1) << text::utf16ToUtf8(error());
    HostProcess v6({"--bind", "::1"});
    EXPECT_EQ(connect(u"::1", v6.port()), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(write(u"шесть"), 1);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(received(), u"шесть\n");
}

struct WireCase {
    const char *name;
    int convertUtf8;
    int disableFormatting;
    std::string sent;      // UTF-8 text given to WriteString
    std::string wireOut;   // bytes the host must see
    std::string reply;     // bytes the host answers
    std::string delivered; // UTF-8 text ReceivedString must give
};

void PrintTo(const WireCase &c, std::ostream *os) { *os << c.name; }

class WireTest : public ComponentFixture, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireTest, SendsAndDeliversExactly)
{
    const auto &c = GetParam();
    set("ConvertUtf8", c.convertUtf8);
    set("DisableFormatting", c.disableFormatting);
    set("ReadTimeout", 3000);
    RawPeer peer(c.reply);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u16(c.sent)), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(text::utf16ToUtf8(received()), c.delivered);
    client->call("Disconnect");
    EXPECT_EQ(peer.received(), c.wireOut);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WireTest,
    ::testing::Values(
        WireCase{"Utf8Formatted", 1, 0, "Да", "\xD0\x94\xD0\xB0\r\n", "a\r\nb\rc\n", "a\nb\nc\n"},
        WireCase{"Utf8FormattedKeepsOwnBreak", 1, 0, "x\n", "x\n", "ok\r\n", "ok\n"},
        WireCase{"Cp1251Formatted", 0, 0, "Да€✓", "\xC4\xE0\x88?\r\n", "\xCF\xF0\xE8\r\n", "При\n"},
        WireCase{"Utf8Raw", 1, 1, "Да\r\nнет", "\xD0\x94\xD0\xB0\r\n\xD0\xBD\xD0\xB5\xD1\x82", "a\r\nb\r",
                 "a\r\nb\r"},
        WireCase{"Cp1251Raw", 0, 1, "Ж", "\xC6", "\xE6\t", "ж\t"},
        WireCase{"InvalidUtf8BecomesReplacement", 1, 1, "q", "q", "\xFF" "a", "\xEF\xBF\xBD" "a"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ComponentTest, RejectsPortsOutsideTheRangeWithoutTruncating)
{
    HostProcess host;
    for (int port : {0, -1, 65536, 70000, 2147483647}) {
        EXPECT_EQ(connect(u"127.0.0.1", port), 0) << port;
        // The range refusal itself, not a failed attempt at that port.
        EXPECT_TRUE(contains(error(), u16("Недопустимый номер TCP-порта " + std::to_string(port) + ":")))
            << text::utf16ToUtf8(error());
    }
    EXPECT_EQ(write(u"x"), 0) << "no connection may have been made";
}

TEST_F(ComponentTest, RefusedConnectNamesHostPortAndReasonInRussian)
{
    const int port = unusedLoopbackPort();
    EXPECT_EQ(connect(u"127.0.0.1", port), 0);
    const auto message = text::utf16ToUtf8(error());
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(port)), std::string::npos) << message;
    EXPECT_NE(message.find(systemerror::text(ECONNREFUSED)), std::string::npos) << message;
    EXPECT_FALSE(hasLatinLetter(error())) << message;
}

// Every member takes exactly its own number of arguments; any other number
// is refused before the member runs.
TEST_F(ComponentTest, EveryMemberRefusesAWrongNumberOfArguments)
{
    HostProcess host;
    const std::vector<Variant> given = {Variant(u"127.0.0.1"), Variant(host.port()), Variant(u"extra"), Variant(4)};
    auto first = [&](size_t count) { return std::vector<Variant>(given.begin(), given.begin() + count); };
    const struct {
        const char *member;
        CallKind kind;
        std::vector<size_t> wrongCounts;
    } members[] = {
        {"Connect", CallKind::Method, {0, 1, 3, 4}},
        {"Disconnect", CallKind::Method, {1, 3}},
        {"WriteString", CallKind::Method, {0, 2}},
        {"ReadString", CallKind::MethodOrGet, {1}},
        {"ReadString", CallKind::Method, {2}},
        {"ReceivedString", CallKind::MethodOrGet, {1}},
        {"ErrorMessage", CallKind::PropertyGet, {1}},
        {"ReadTimeout", CallKind::PropertyGet, {1}},
        {"ConvertUtf8", CallKind::PropertyPut, {0, 2}},
    };
    for (const auto &m : members)
        for (size_t count : m.wrongCounts) {
            try {
                client->invoke(m.member, m.kind, first(count));
                ADD_FAILURE() << m.member << " took " << count << " arguments";
            } catch (const automation::AutomationError &e) {
                EXPECT_EQ(e.code(), automation::AutomationError::Code::BadArguments)
                    << m.member << " with " << count << ": " << e.what();
            }
        }
    EXPECT_EQ(write(u"x"), 0) << "no Connect may have run";
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1) << text::utf16ToUtf8(error());
    EXPECT_THROW(client->call("Disconnect", first(3)), automation::AutomationError);
    EXPECT_EQ(write(u"still here"), 1) << "Disconnect may not have run";
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"still here\n");
}

TEST_F(ComponentTest, BadHostsFailCleanly)
{
    EXPECT_EQ(connect(u"", 80), 0);
    EXPECT_FALSE(error().empty());
    EXPECT_EQ(connect(std::u16string(10000, u'a'), 80), 0);
    EXPECT_FALSE(error().empty());
    // A label longer than 63 characters cannot be put into a name query,
    // so the lookup fails here without a packet leaving the machine.
    EXPECT_EQ(connect(std::u16string(64, u'a') + u".invalid", 80), 0);
    EXPECT_FALSE(error().empty());
}

TEST_F(ComponentTest, RefusedHostsSayWhatIsWrong)
{
    EXPECT_EQ(connect(std::u16string(600, u'я'), 80), 0);
    EXPECT_TRUE(contains(error(), u"1200 байт")) << "600 letters are 1200 bytes, the unit the limit counts\n"
                                                 << text::utf16ToUtf8(error());
    EXPECT_EQ(connect(std::u16string(u"127.0.0.1\0x", 11), 80), 0);
    EXPECT_TRUE(contains(error(), u"нулевой символ")) << text::utf16ToUtf8(error());
    EXPECT_FALSE(contains(error(), u"длин")) << text::utf16ToUtf8(error());
}

TEST_F(ComponentTest, CallsWithoutConnectionFailAndDisconnectIsHarmless)
{
    client->call("Disconnect");
    client->call("Disconnect");
    EXPECT_EQ(write(u"x"), 0);
    EXPECT_FALSE(error().empty());
    EXPECT_EQ(read(), 0);
    EXPECT_FALSE(error().empty());
}

TEST_F(ComponentTest, ReconnectDropsTheOldConnection)
{
    HostProcess first, second;
    ASSERT_EQ(connect(u"127.0.0.1", first.port()), 1);
    ASSERT_EQ(connect(u"127.0.0.1", second.port()), 1);
    ASSERT_EQ(write(u"второй"), 1);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(received(), u"второй\n");
}

struct FaultCase {
    const char *name;
    std::vector<std::string> hostArgs;
    int expectedResult;
    std::u16string errorPart; // in ErrorMessage when the result is 0, the received text when it is 1
    long long maxMs;          // the read may take no longer (its time-out is 700 ms; the rest is slack for a loaded machine)
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FaultTest : public ComponentFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReadEndsWithinItsTimeOut)
{
    const auto &c = GetParam();
    HostProcess host(c.hostArgs);
    set("ReadTimeout", 700);
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1);
    write(u"запрос");
    int result = -1;
    const auto ms = timed([&] { result = read(); });
    EXPECT_EQ(result, c.expectedResult) << text::utf16ToUtf8(error());
    if (c.expectedResult == 0) {
        EXPECT_TRUE(contains(error(), c.errorPart)) << text::utf16ToUtf8(error());
        EXPECT_FALSE(hasLatinLetter(error())) << text::utf16ToUtf8(error());
    } else {
        EXPECT_EQ(received(), c.errorPart);
    }
    EXPECT_LE(ms, c.maxMs);
    EXPECT_EQ(client->call("Connect", {Variant(u"127.0.0.1"), Variant(unusedLoopbackPort())}).toInt(), 0)
        << "the client stays usable";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultTest,
    ::testing::Values(FaultCase{"Close", {"--mode", "close"}, 0, u"оединени", 1500},
                      FaultCase{"Reset", {"--mode", "reset"}, 0, u"оединени", 1500},
                      FaultCase{"ReplyAfterTimeOut", {"--mode", "delay", "--delay-ms", "1500"}, 0, u"истекло", 1500},
                      FaultCase{"Silent", {"--mode", "silent"}, 0, u"истекло", 1500},
                      FaultCase{"FloodPastTheCap", {"--mode", "flood"}, 0, u"МиБ", 5000},
                      FaultCase{"NoFinalLineBreak", {"--mode", "nolf"}, 1, u"запрос", 1500}),
    [](const auto &info) { return std::string(info.param.name); });

// A host that sends its reply a byte at a time, each pause shorter than the
// quiet gap, has it delivered whole by one ReadString. A run in which the
// machine held the host back for longer proves nothing and is tried again.
TEST_F(ComponentTest, ATricklingReplyComesWholeInOneRead)
{
    const std::string reply = "запрос\r\n";
    std::vector<ScriptedPeer::Step> trickle;
    for (char byte : reply)
        trickle.push_back({10, std::string(1, byte)});
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScriptedPeer peer(trickle);
        set("ReadTimeout", 5000);
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        ASSERT_EQ(write(u"?"), 1);
        const int result = read();
        const auto pause = peer.longestPause();
        ASSERT_TRUE(pause) << "the peer's script did not run to its end";
        if (*pause >= pauseWithinTheGap) {
            client->call("Disconnect");
            continue;
        }
        EXPECT_EQ(result, 1) << text::utf16ToUtf8(error());
        EXPECT_EQ(received(), u"запрос\n");
        return;
    }
    FAIL() << "the machine held the host back past the quiet gap in every run";
}

// A read from a host that says nothing ends when its time-out does: not
// before, and only a scheduling slack after, however the wait is made (a
// socket's own receive time-out set too long would run past the deadline).
// A run that a busy machine made late is measured again: a read that waits
// too long does so every time.
TEST_F(ComponentTest, ASilentHostsReadEndsAtItsTimeOut)
{
    const int timeOut = 1200;
    const long long slackMs = 300;
    ScriptedPeer silent({});
    set("ReadTimeout", timeOut);
    ASSERT_EQ(connect(u"127.0.0.1", silent.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    long long shortest = LLONG_MAX;
    for (int run = 0; run < 2 && shortest > timeOut + slackMs; ++run) {
        int result = -1;
        const long long ms = timed([&] { result = read(); });
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(contains(error(), u"истекло")) << text::utf16ToUtf8(error());
        EXPECT_GE(ms, timeOut);
        shortest = std::min(shortest, ms);
    }
    EXPECT_LE(shortest, timeOut + slackMs);
}

// A read waits for its own time-out, whatever an earlier read waited for:
// the socket's own receive time-out, set for a read of 5000 ms, must not
// outlast a read of 500 ms (it held such a read for seconds while its
// message said 500). A run that a busy machine made late is measured again:
// a read that waits too long does so every time.
TEST_F(ComponentTest, AShortTimeOutAfterALongOneEndsAtItsOwnTime)
{
    const int longTimeOut = 5000;
    const int shortTimeOut = 500;
    const long long slackMs = 1000; // the earlier time-out would add some 3000 ms
    long long shortest = LLONG_MAX;
    for (int run = 0; run < 3 && shortest > shortTimeOut + slackMs; ++run) {
        ScriptedPeer peer({{0, "a\n"}});
        set("ReadTimeout", longTimeOut);
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        ASSERT_EQ(write(u"?"), 1);
        ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
        set("ReadTimeout", shortTimeOut);
        int result = -1;
        const long long ms = timed([&] { result = read(); });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(error(), u"Время ожидания ответа истекло (500 мс): данные не получены");
        EXPECT_GE(ms, shortTimeOut);
        shortest = std::min(shortest, ms);
        client->call("Disconnect");
    }
    EXPECT_LE(shortest, shortTimeOut + slackMs);
}

TEST_F(ComponentTest, ReplyWithoutLineBreakEndsAfterTheQuietGap)
{
    HostProcess host({"--mode", "nolf"});
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1);
    write(u"без конца");
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(received(), u"без конца");
}

TEST_F(ComponentTest, ReplyAfterADelayWithinTheTimeOutArrives)
{
    HostProcess host({"--mode", "delay", "--delay-ms", "300"});
    set("ReadTimeout", 2000);
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1);
    write(u"подожди");
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"подожди\n");
}

TEST_F(ComponentTest, ReplyThenCloseDeliversTheReplyThenReportsTheClose)
{
    RawPeer peer("last words\n");
    set("ReadTimeout", 3000);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    write(u"bye");
    ASSERT_EQ(read(), 1);
    peer.received(); // the peer has closed by now
    EXPECT_EQ(received(), u"last words\n");
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(contains(error(), u"закрыто")) << text::utf16ToUtf8(error());
}

TEST_F(ComponentTest, ReceivedStringKeepsTheTextOfTheLastSuccessfulRead)
{
    HostProcess host;
    set("ReadTimeout", 5000);
    ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1);
    ASSERT_EQ(write(u"первый"), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    set("ReadTimeout", 300);
    EXPECT_EQ(read(), 0) << "nothing more was sent";
    EXPECT_EQ(received(), u"первый\n");
}

// Lines that are all there when ReadString begins come back as one reply,
// however many reads it takes to take them (the second case is more than
// one read holds).
TEST_F(ComponentTest, LinesAlreadyWaitingComeAsOneReply)
{
    std::string many;
    for (int i = 0; i < 40000; ++i)
        many += "a\n";
    for (const std::string &first : {std::string("a\n"), many}) {
        ScriptedPeer peer({{0, first}, {0, "b\n"}});
        set("ReadTimeout", 3000);
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        ASSERT_EQ(write(u"?"), 1);
        ASSERT_FALSE(peer.sent().empty()) << "the peer must have sent all of it before the read";
        ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
        EXPECT_TRUE(received() == u16(first + "b\n")) << "received " << received().size() << " characters";
        client->call("Disconnect");
    }
}

// A CR that ends what has arrived is not yet a whole line break: the next
// byte (within the quiet gap) or the gap decides, and an LF that completes a
// CR already delivered is not a line of its own. Each reply is read after a
// request of its own; a step that awaits it is the next reply. A run in
// which the peer paused longer than it meant to proves nothing and is tried
// again.
struct CrCase {
    const char *name;
    std::vector<ScriptedPeer::Step> script;
    std::vector<std::u16string> replies;
};

void PrintTo(const CrCase &c, std::ostream *os) { *os << c.name; }

class CrTest : public ComponentFixture, public ::testing::WithParamInterface<CrCase> {};

TEST_P(CrTest, ACrAtTheEndWaitsForWhatFollows)
{
    const auto &c = GetParam();
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScriptedPeer peer(c.script);
        set("ReadTimeout", 3000);
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        std::vector<std::u16string> replies;
        for (size_t i = 0; i < c.replies.size(); ++i) {
            ASSERT_EQ(write(u"?"), 1);
            replies.push_back(read() == 1 ? received() : u"(failed) " + error());
        }
        const auto pause = peer.longestPause();
        ASSERT_TRUE(pause) << "the peer's script did not run to its end";
        if (*pause >= pauseWithinTheGap) {
            client->call("Disconnect");
            continue;
        }
        EXPECT_EQ(replies, c.replies);
        return;
    }
    FAIL() << "the machine held the peer back past the quiet gap in every run";
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, CrTest,
    ::testing::Values(CrCase{"LfSoonAfter", {{0, "abc\r"}, {10, "\ndef\n"}}, {u"abc\ndef\n"}},
                      CrCase{"TextSoonAfter", {{0, "abc\r"}, {10, "xyz\n"}}, {u"abc\nxyz\n"}},
                      CrCase{"LfInTheNextReply", {{0, "abc\r"}, {0, "\ndef\n", true}}, {u"abc\n", u"def\n"}},
                      CrCase{"OnlyTheFirstLfInTheNextReply", {{0, "abc\r"}, {0, "\n\n", true}}, {u"abc\n", u"\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Formatting off leaves line breaks alone, so it forgets a CR at the end of
// the last reply: an LF that comes once formatting is back is a line break
// of its own.
TEST_F(ComponentTest, FormattingOffForgetsACrAtTheEndOfTheLastReply)
{
    ScriptedPeer peer({{0, "abc\r"}, {0, "x", true}, {0, "\ndef\n", true}});
    set("ReadTimeout", 3000);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"abc\n");
    set("DisableFormatting", 1);
    ASSERT_EQ(write(u"?\r\n"), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"x");
    set("DisableFormatting", 0);
    ASSERT_EQ(write(u"?"), 1);
    ASSERT_EQ(read(), 1) << text::utf16ToUtf8(error());
    EXPECT_EQ(received(), u"\ndef\n");
}

// The first byte just before the time-out and the rest soon after it, inside
// the quiet gap: all of it is delivered. A run counts when the peer kept
// its times (the first byte out before the time-out, the rest within the
// gap); on a busy machine one that did not is tried again. A client that
// stops at the time-out never delivers the rest in a run that counts.
TEST_F(ComponentTest, AReplyBegunJustBeforeTheTimeOutIsDeliveredWhole)
{
    const int timeOut = 400;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScriptedPeer peer({{timeOut - 15, "a"}, {30, "bc\n"}});
        set("ReadTimeout", timeOut);
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        ASSERT_EQ(write(u"?"), 1);
        const auto readStart = std::chrono::steady_clock::now();
        const int result = read();
        const auto sent = peer.sent();
        ASSERT_EQ(sent.size(), 2u) << "the peer's script did not run to its end";
        if (sent[0].end >= readStart + std::chrono::milliseconds(timeOut) || *peer.longestPause() >= pauseWithinTheGap) {
            client->call("Disconnect");
            continue;
        }
        EXPECT_EQ(result == 1 ? received() : u"(failed) " + error(), u"abc\n");
        return;
    }
    FAIL() << "the machine held the peer back in every run";
}

// A reply of exactly the cap is delivered; one byte more is refused. A run
// in which the host stalled for longer than the quiet gap ends early and is
// tried again.
TEST_F(ComponentTest, AReplyOfExactlyTheCapIsDeliveredAndOneByteMoreIsRefused)
{
    for (const size_t size : {size_t{QB_READ_CAP_BYTES}, size_t{QB_READ_CAP_BYTES} + 1}) {
        bool judged = false;
        for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
            HostProcess host({"--mode", "flood", "--flood-bytes", std::to_string(size)});
            set("DisableFormatting", 1);
            set("ReadTimeout", 10000);
            ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1);
            ASSERT_EQ(write(u"x"), 1);
            const int result = read();
            const size_t got = result == 1 ? received().size() : 0;
            if (result == 1 && got < size)
                continue; // the host stalled mid-reply
            judged = true;
            if (size == QB_READ_CAP_BYTES) {
                EXPECT_EQ(result, 1) << text::utf16ToUtf8(error());
                EXPECT_EQ(got, size);
            } else {
                EXPECT_EQ(result, 0) << "a reply one byte past the cap";
                EXPECT_TRUE(contains(error(), u"МиБ")) << text::utf16ToUtf8(error());
            }
        }
        EXPECT_TRUE(judged) << size << ": the host stalled in every run";
    }
}

} // namespace
