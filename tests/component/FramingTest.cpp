// Replies framed as the tester says, through the automation layer and real
// loopback sockets: a peer that writes a reply a line or a part at a time,
// pauses longer than the quiet gap, closes, or sends the next reply at once.
#include "ComponentFixture.h"
#include "ScriptedPeer.h"
#include "component/Quorbelin.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/text/Encodings.h"
#include "support/HostProcess.h"

namespace {

using namespace std::chrono_literals;
using automation::AutomationError;
using automation::CallKind;

std::string utf8(const std::u16string &text) { return text::utf16ToUtf8(text); }

// Longer than the quiet gap, so that without framing the reply would come
// back in pieces.
constexpr int pauseMs = QB_QUIET_GAP_MS + 40;

class FramingTest : public ComponentFixture {
protected:
    void setText(const std::string &property, const std::u16string &value)
    {
        client->invoke(property, CallKind::PropertyPut, {Variant(value)});
    }
    std::u16string text(const std::string &property) { return client->get(property).toString(); }
    int number(const std::string &property) { return client->get(property).toInt(); }
    std::u16string readEnd() { return text("ReadEnd"); }
    // The reply of one ReadString, or the failure and its message.
    std::u16string reply() { return read() == 1 ? received() : u"(failed) " + error(); }
};

TEST_F(FramingTest, StartsWithTheDocumentedDefaults)
{
    EXPECT_EQ(text("ReadTerminator"), u"");
    EXPECT_EQ(text("ReadPattern"), u"");
    EXPECT_EQ(number("ReadLength"), 0);
    EXPECT_EQ(number("ReadUntilClose"), 0);
    EXPECT_EQ(number("QuietGap"), QB_QUIET_GAP_MS);
    EXPECT_EQ(number("EndAtLineFeed"), 1);
    EXPECT_EQ(readEnd(), u"");
    try {
        setText("ReadEnd", u"pattern");
        ADD_FAILURE() << "ReadEnd took a value";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.code(), AutomationError::Code::WrongKind) << e.what();
    }
}

// A put the component cannot take fails the call with its reason, says it
// in ErrorMessage too, and leaves the value as it was.
TEST_F(FramingTest, ARefusedPutSaysWhyAndKeepsTheOldValue)
{
    const std::string kept = "; свойство сохраняет прежнее значение";
    const struct {
        const char *property;
        Variant good;
        Variant bad;
        std::string message;
    } cases[] = {
        {"ReadPattern", Variant(u"^\\d{3} "), Variant(u"(abc"),
         "Шаблон ReadPattern не принят: не закрыта круглая скобка: «(abc»" + kept},
        {"ReadPattern", Variant(u"^\\d{3} "), Variant(u"a**"),
         "Шаблон ReadPattern не принят: недопустимый знак повторения: «**»" + kept},
        {"ReadPattern", Variant(u"^\\d{3} "), Variant(u"[я-а]"),
         "Шаблон ReadPattern не принят: недопустимый диапазон в классе символов: «я-а»" + kept},
        {"ReadLength", Variant(5), Variant(-1),
         "Недопустимая длина ответа ReadLength -1: допустимо от 0 до 67108864 байт" + kept},
        {"ReadLength", Variant(5), Variant(static_cast<int32_t>(QB_READ_CAP_BYTES + 1)),
         "Недопустимая длина ответа ReadLength 67108865: допустимо от 0 до 67108864 байт" + kept},
        {"ReadTerminator", Variant(u"END\r\n"), Variant(std::u16string(513, u'ж')),
         "Окончание ответа ReadTerminator не принято: 1026 байт в UTF-8, допустимо не более 1024" + kept},
        // At the limit and one byte past it, counting a character of three
        // bytes and a surrogate pair of four.
        {"ReadTerminator", Variant(std::u16string(340, u'✓') + u"😀"), Variant(std::u16string(340, u'✓') + u"😀x"),
         "Окончание ответа ReadTerminator не принято: 1025 байт в UTF-8, допустимо не более 1024" + kept},
        {"ReadPattern", Variant(u"^\\d{3} "), Variant(std::u16string(32767, u'ж') + u"xyz"),
         "Шаблон ReadPattern не принят: 65537 байт в UTF-8, допустимо не более 65536" + kept},
    };
    for (const auto &c : cases) {
        client->put(c.property, c.good);
        try {
            client->put(c.property, c.bad);
            ADD_FAILURE() << c.property << " took a value it should refuse";
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.code(), AutomationError::Code::CallFailed) << e.what();
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(utf8(error()), c.message);
        EXPECT_TRUE(client->get(c.property) == c.good) << c.property << " lost its value";
    }
    client->put("ReadLength", Variant(static_cast<int32_t>(QB_READ_CAP_BYTES)));
    EXPECT_EQ(number("ReadLength"), static_cast<int>(QB_READ_CAP_BYTES)) << "the cap itself is a valid length";
}

// An SMTP server writes its multi-line reply a line at a time: the pattern
// of its last line ("^\d{3} ") makes it one reply, and the next reply is
// the next read's.
TEST_F(FramingTest, AReplyWrittenALineAtATimeComesWholeByItsLastLinesPattern)
{
    ScriptedPeer peer({{0, "250-localhost\r\n"},
                       {pauseMs, "250-SIZE 10240000\r\n"},
                       {pauseMs, "250 HELP\r\n"},
                       {0, "250 OK\r\n", true}});
    setText("ReadPattern", u"^\\d{3} ");
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"EHLO bench"), 1);
    EXPECT_EQ(reply(), u"250-localhost\n250-SIZE 10240000\n250 HELP\n");
    EXPECT_EQ(readEnd(), u"pattern");
    ASSERT_EQ(write(u"MAIL FROM:<a@b>"), 1);
    EXPECT_EQ(reply(), u"250 OK\n");
}

// HTTP: the headers end at an empty line, the body is Content-Length
// bytes. The body's first part came with the headers and was kept; the
// rest comes after a pause.
TEST_F(FramingTest, HeadersByTerminatorThenTheBodyByLength)
{
    ScriptedPeer peer({{0, "HTTP/1.0 200 OK\r\nContent-Length: 14\r\n\r\nтело"}, {pauseMs, "\r\nхвост"}});
    setText("ReadTerminator", u"\r\n\r\n");
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"GET / HTTP/1.0\r\n\r\n"), 1);
    EXPECT_EQ(reply(), u"HTTP/1.0 200 OK\nContent-Length: 14\n\n");
    EXPECT_EQ(readEnd(), u"terminator");
    setText("ReadTerminator", u"");
    set("ReadLength", 14);
    set("DisableFormatting", 1);
    EXPECT_EQ(reply(), u"тело\r\nхв");
    EXPECT_EQ(readEnd(), u"length");
    set("ReadLength", 0);
    set("ReadUntilClose", 1);
    set("ReadTimeout", 300);
    EXPECT_EQ(reply(), u"(failed) Время ожидания ответа истекло (300 мс): ответ не завершен, его начало (6 байт) "
                       u"сохранено для следующего ReadString")
        << "the rest of the body was kept, and no close came";
}

// A read that times out inside a reply fails and keeps what came; the next
// read goes on with that reply under the rules it began with, even if they
// changed in between; the next reply then follows the new rules.
TEST_F(FramingTest, ATimedOutReadKeepsItsPartForTheNextRead)
{
    ScriptedPeer peer({{0, "abc"}, {0, "END\r\nxyz", true}});
    setText("ReadTerminator", u"END\r\n");
    set("ReadTimeout", 1000);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(utf8(error()), "Время ожидания ответа истекло (1000 мс): ответ не завершен, его начало (3 байта) "
                             "сохранено для следующего ReadString");
    EXPECT_EQ(readEnd(), u"timeout");
    EXPECT_EQ(received(), u"") << "a failed read leaves ReceivedString as it was";
    setText("ReadTerminator", u"");
    set("ReadLength", 2);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"abcEND\n");
    EXPECT_EQ(readEnd(), u"terminator");
    EXPECT_EQ(reply(), u"xy");
    EXPECT_EQ(readEnd(), u"length");
}

// A prompt, a last line without its LF, ends the reply once the host has
// been quiet for the quiet gap; with no gap rule it is never tried.
TEST_F(FramingTest, APromptEndsTheReplyOnceTheHostIsQuiet)
{
    ScriptedPeer peer({{0, "220 ready\r\nftp> "}});
    setText("ReadPattern", u"^ftp> $");
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"220 ready\nftp> ");
    EXPECT_EQ(readEnd(), u"pattern");

    ScriptedPeer quiet({{0, "ftp> "}});
    set("QuietGap", 0);
    set("ReadTimeout", 300);
    ASSERT_EQ(connect(u"127.0.0.1", quiet.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"(failed) Время ожидания ответа истекло (300 мс): ответ не завершен, его начало (5 байт) "
                       u"сохранено для следующего ReadString");
}

// The network may cut a line anywhere; a pattern that matches the start of
// a line but not the whole of it must not end the reply there while the
// rest follows within the quiet gap. A run in which the peer paused longer
// than it meant to proves nothing and is tried again.
TEST_F(FramingTest, ALineCutByTheNetworkIsNotTakenForAPrompt)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScriptedPeer peer({{0, "aaaa"}, {10, "b\r\naa\r\n"}});
        setText("ReadPattern", u"^a+$");
        ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
        ASSERT_EQ(write(u"?"), 1);
        const auto result = reply();
        const auto pause = peer.longestPause();
        ASSERT_TRUE(pause) << "the peer's script did not run to its end";
        if (*pause >= std::chrono::milliseconds(QB_QUIET_GAP_MS - 10))
            continue;
        EXPECT_EQ(result, u"aaaab\naa\n");
        return;
    }
    FAIL() << "the machine held the peer back past the quiet gap in every run";
}

// Replies that arrived together are handed over one per read, each as soon
// as it is whole, even after the host has gone; a close inside a reply
// fails the read and says what was dropped.
TEST_F(FramingTest, KeptRepliesComeOneByOneAndACloseInsideOneFails)
{
    ScriptedPeer peer({{0, "one\ntwo\nthr", false, true}});
    setText("ReadTerminator", u"\n");
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"one\n");
    ASSERT_FALSE(peer.sent().empty()) << "the peer must have closed by now";
    EXPECT_EQ(reply(), u"two\n");
    EXPECT_EQ(reply(), u"(failed) Соединение закрыто хостом до конца ответа: полученное начало ответа (3 байта) "
                       u"отброшено");
    EXPECT_EQ(readEnd(), u"close");
    EXPECT_EQ(write(u"x"), 0) << "the connection is closed";
}

TEST_F(FramingTest, UntilCloseTakesEverythingTheHostSendsBeforeItCloses)
{
    ScriptedPeer peer({{0, "a\r\n"}, {pauseMs, "b\r\n"}, {pauseMs, "c", false, true}});
    set("ReadUntilClose", 1);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"a\nb\nc");
    EXPECT_EQ(readEnd(), u"close");
    EXPECT_EQ(reply(), u"(failed) Соединение закрыто хостом");
}

// The terminator and the pattern go to bytes in the encoding in force when
// a reply begins, as WriteString's text does; a character Windows-1251
// cannot hold stands for the '?' sent in its place.
TEST_F(FramingTest, TerminatorAndPatternFollowTheEncodingInForce)
{
    ScriptedPeer peer({{0, "\xF2\xE5\xEA\xF1\xF2 \xEA\xEE\xED\xE5\xF6|"}, // "текст конец|" in Windows-1251
                       {0, "ещё конец|", true},
                       {0, "ok?\r\n", true}});
    setText("ReadTerminator", u"конец");
    set("ConvertUtf8", 0);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"текст конец");
    set("ConvertUtf8", 1);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"|ещё конец") << "the bar kept from the reply before, then UTF-8";
    setText("ReadTerminator", u"");
    setText("ReadPattern", u"[a-✓]$"); // compiles in UTF-8 only: '?' comes before 'a'
    set("ConvertUtf8", 0);
    ASSERT_EQ(write(u"?"), 1);
    EXPECT_EQ(reply(), u"(failed) Шаблон ReadPattern не годится для кодировки Windows-1251: недопустимый диапазон в "
                       u"классе символов: «a-\\?»");
    setText("ReadPattern", u"k✓$");
    EXPECT_EQ(reply(), u"|ok?\n");
    EXPECT_EQ(readEnd(), u"pattern");
}

// Without a framing rule the read ends as it always has; the quiet gap and
// the early return at LF are properties, and ReadEnd says which ended it.
struct UnframedCase {
    const char *name;
    int quietGap;
    int endAtLineFeed;
    std::string reply;
    std::u16string readEnd;
};

void PrintTo(const UnframedCase &c, std::ostream *os) { *os << c.name; }

class UnframedTest : public FramingTest, public ::testing::WithParamInterface<UnframedCase> {};

TEST_P(UnframedTest, EndsByTheRuleInForce)
{
    const auto &c = GetParam();
    const int timeOut = 400;
    ScriptedPeer peer({{0, c.reply}});
    set("QuietGap", c.quietGap);
    set("EndAtLineFeed", c.endAtLineFeed);
    set("ReadTimeout", timeOut);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"?"), 1);
    int result = -1;
    const auto ms = timed([&] { result = read(); });
    ASSERT_EQ(result, 1) << utf8(error());
    EXPECT_EQ(utf8(received()), c.reply);
    EXPECT_EQ(readEnd(), c.readEnd);
    if (c.readEnd == u"timeout") {
        EXPECT_GE(ms, timeOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, UnframedTest,
                         ::testing::Values(UnframedCase{"LineFeed", QB_QUIET_GAP_MS, 1, "a\n", u"linefeed"},
                                           UnframedCase{"GapWithoutLineFeed", QB_QUIET_GAP_MS, 1, "abc", u"gap"},
                                           UnframedCase{"GapWhenLineFeedIsOff", QB_QUIET_GAP_MS, 0, "a\n", u"gap"},
                                           UnframedCase{"TimeOutWhenBothAreOff", 0, 0, "a\n", u"timeout"},
                                           UnframedCase{"TimeOutWithoutGap", 0, 1, "abc", u"timeout"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
