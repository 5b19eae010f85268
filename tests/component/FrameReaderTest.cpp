// The frame reader and the terminator's search on their own, fed byte
// sequences cut anywhere, as the network may cut them: inside a terminator,
// inside a CR LF, inside a UTF-8 sequence.
#include "component/FrameReader.h"
#include "component/Terminator.h"
#include "platform/text/Encodings.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using Progress = FrameReader::Progress;
using End = FrameReader::End;

std::shared_ptr<const LinePattern> pattern(const std::string &bytes, bool utf8 = true)
{
    std::string why;
    std::shared_ptr<const LinePattern> compiled = LinePattern::compile(bytes, utf8, why);
    if (!compiled)
        throw std::runtime_error("the test's pattern does not compile: " + why);
    return compiled;
}

std::shared_ptr<const Terminator> terminator(const std::string &bytes) { return std::make_shared<Terminator>(bytes); }

// What a stream gave: the replies completed, what ended each, and the wire
// bytes of the reply left unfinished.
struct Replies {
    std::vector<std::u16string> texts;
    std::vector<End> ends;
    size_t unfinishedBytes = 0;
    bool operator==(const Replies &) const = default;
};

std::string describe(const Replies &r)
{
    std::string out;
    for (size_t i = 0; i < r.texts.size(); ++i)
        out += "[" + text::utf16ToUtf8(r.texts[i]) + "] end " + std::to_string(static_cast<int>(r.ends[i])) + "; ";
    return out + "unfinished " + std::to_string(r.unfinishedBytes);
}

struct Reading {
    FrameRules rules;
    bool utf8 = true;
    bool formatting = false;
    size_t cap = 1 << 20;
};

// Feeds the bytes in pieces cut at the offsets given; after each reply,
// begins the next one as a read would, kept bytes first. With quiet, the
// host goes quiet after each piece.
Replies readPieces(const Reading &how, const std::string &bytes, const std::vector<size_t> &cuts, bool quiet = false)
{
    FrameReader reader;
    Replies out;
    auto deliver = [&](Progress progress) {
        if (progress == Progress::OverCap)
            throw std::runtime_error("over the cap");
        while (progress == Progress::Complete) {
            out.ends.push_back(reader.end());
            out.texts.push_back(reader.finish());
            reader.begin(how.rules, how.utf8, how.formatting, how.cap);
            progress = reader.takeKept();
        }
    };
    reader.begin(how.rules, how.utf8, how.formatting, how.cap);
    size_t from = 0;
    auto feedTo = [&](size_t to) {
        while (from < to) {
            const size_t size = std::min(to - from, reader.roomSize());
            std::memcpy(reader.room(), bytes.data() + from, size);
            from += size;
            deliver(reader.taken(size));
        }
        if (quiet)
            deliver(reader.hostQuiet());
    };
    for (size_t cut : cuts)
        feedTo(cut);
    feedTo(bytes.size());
    out.unfinishedBytes = reader.heldBytes();
    return out;
}

struct FrameCase {
    const char *name;
    Reading how;
    std::string bytes;
    Replies expected;
};

void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class FrameCases : public ::testing::TestWithParam<FrameCase> {};

// However the bytes are cut (every cut into two and three pieces), the
// replies are the same.
TEST_P(FrameCases, EveryCutGivesTheSameReplies)
{
    const auto &c = GetParam();
    const auto whole = readPieces(c.how, c.bytes, {});
    ASSERT_EQ(whole, c.expected) << describe(whole);
    for (size_t a = 0; a <= c.bytes.size(); ++a)
        for (size_t b = a; b <= c.bytes.size(); ++b) {
            const auto cut = readPieces(c.how, c.bytes, {a, b});
            ASSERT_EQ(cut, c.expected) << "cut at " << a << " and " << b << ": " << describe(cut);
        }
}

// Built field by field: gcc takes a null shared_ptr in a braced aggregate
// for uninitialised.
Reading framedBy(std::shared_ptr<const Terminator> t, std::shared_ptr<const LinePattern> p, size_t length,
                 bool utf8 = true, bool formatting = false)
{
    Reading how;
    how.rules.terminator = std::move(t);
    how.rules.pattern = std::move(p);
    how.rules.length = length;
    how.utf8 = utf8;
    how.formatting = formatting;
    return how;
}
Reading byTerminator(const std::string &bytes, bool formatting = false)
{
    return framedBy(terminator(bytes), {}, 0, true, formatting);
}
Reading byPattern(const std::string &bytes, bool utf8 = true, bool formatting = true)
{
    return framedBy({}, pattern(bytes, utf8), 0, utf8, formatting);
}
Reading byLength(size_t length, bool formatting = false) { return framedBy({}, {}, length, true, formatting); }

const std::string cp1251Text = "\xF2\xE5\xEA\xF1\xF2\r\n\xEA\xEE\xED\xE5\xF6\r\n\xF5\xE2\xEE\xF1\xF2"; // текст, конец, хвост

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameCases,
    ::testing::Values(
        // The terminator is matched before CR LF becomes LF, and the reply
        // ends with it; what follows waits for the next reply.
        FrameCase{"TerminatorBeforeFormatting", byTerminator("\r\n.\r\n", true), "line\r\n..dots\r\n.\r\nNEXT",
                  {{u"line\n..dots\n.\n"}, {End::Terminator}, 4}},
        FrameCase{"TerminatorEveryReply", byTerminator("END\r\n"), "VALUE k 0 5\r\nhello\r\nEND\r\nEND\r\nSTORED\r\n",
                  {{u"VALUE k 0 5\r\nhello\r\nEND\r\n", u"END\r\n"}, {End::Terminator, End::Terminator}, 8}},
        // A terminator whose start repeats within it: a false start must not
        // hide the real one.
        FrameCase{"TerminatorThatOverlapsItself", byTerminator("abab"), "abaababab",
                  {{u"abaabab"}, {End::Terminator}, 2}},
        FrameCase{"TerminatorInUtf8", byTerminator("конец"), "данныеконецещё",
                  {{u"данныеконец"}, {End::Terminator}, 6}},
        // The pattern sees each line without its line end, and ends the
        // reply with the first line it matches.
        FrameCase{"PatternEndsAtTheLastLineOfASmtpReply", byPattern("^\\d{3} "),
                  "250-mail\r\n250-SIZE 1000\r\n250 HELP\r\n220 ready\r\n",
                  {{u"250-mail\n250-SIZE 1000\n250 HELP\n", u"220 ready\n"}, {End::Pattern, End::Pattern}, 0}},
        FrameCase{"PatternLineWithoutItsEnd", byPattern("^ok$"), "no\r\nok\r\nok\nx",
                  {{u"no\nok\n", u"ok\n"}, {End::Pattern, End::Pattern}, 1}},
        FrameCase{"PatternInWindows1251", byPattern("^\xEA\xEE\xED\xE5\xF6$", false), cp1251Text,
                  {{u"текст\nконец\n"}, {End::Pattern}, 5}},
        // A length counts wire bytes: it may end a reply inside a UTF-8
        // sequence, whose parts are then invalid, each in its own reply.
        FrameCase{"LengthCountsWireBytes", byLength(4), "приветик",
                  {{u"пр", u"ив", u"ет", u"ик"}, {End::Length, End::Length, End::Length, End::Length}, 0}},
        FrameCase{"LengthCutsAUtf8Sequence", byLength(3), "при",
                  {{u"п\uFFFD", u"\uFFFDи"}, {End::Length, End::Length}, 0}},
        // A reply that ends in CR: the LF after it, in the next reply, is its.
        FrameCase{"LengthEndsBetweenCrAndLf", byLength(3, true), "ab\r\ncd",
                  {{u"ab\n", u"cd"}, {End::Length, End::Length}, 0}},
        // Several rules: the first met ends the reply; on the same byte the
        // terminator is named before the pattern, the pattern before the
        // length.
        FrameCase{"FirstRuleMet", framedBy(terminator("\n"), {}, 5), "abcdefgh\nxy\n",
                  {{u"abcde", u"fgh\n", u"xy\n"}, {End::Length, End::Terminator, End::Terminator}, 0}},
        FrameCase{"SameByteTerminatorFirst", framedBy(terminator("\n"), pattern("."), 3), "ab\nc",
                  {{u"ab\n"}, {End::Terminator}, 1}},
        FrameCase{"SameBytePatternBeforeLength", framedBy({}, pattern("b"), 3), "ab\nc",
                  {{u"ab\n"}, {End::Pattern}, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// A last line without its LF (a prompt) is tried once the host is quiet; a
// long one or one ending in CR is not.
TEST(FrameReader, APromptIsMatchedWhenTheHostIsQuiet)
{
    const Reading prompt = byPattern("^ftp> $");
    EXPECT_EQ(readPieces(prompt, "220 hi\r\nftp> ", {}, true), (Replies{{u"220 hi\nftp> "}, {End::Pattern}, 0}));
    EXPECT_EQ(readPieces(prompt, "220 hi\r\nftp> ", {}, false), (Replies{{}, {}, 13}))
        << "while the host is not quiet, only whole lines are tried";
    const std::string longLine(FrameReader::promptMaxBytes + 1, 'x');
    EXPECT_EQ(readPieces(byPattern("x$"), longLine, {}, true), (Replies{{}, {}, longLine.size()}));
    EXPECT_EQ(readPieces(byPattern("x$"), longLine.substr(1), {}, true),
              (Replies{{text::utf8ToUtf16(longLine.substr(1))}, {End::Pattern}, 0}));
    // The CR's line ends only with the LF after it, with which it goes.
    EXPECT_EQ(readPieces(byPattern("^a", true, false), "a\r\n", {2}, true),
              (Replies{{u"a\r\n"}, {End::Pattern}, 0}));
}

TEST(FrameReader, AReplyPastTheCapIsRefusedAndOneOfExactlyTheCapIsNot)
{
    Reading how = byTerminator("END");
    how.cap = 10;
    EXPECT_EQ(readPieces(how, "1234567END", {}), (Replies{{u"1234567END"}, {End::Terminator}, 0}));
    EXPECT_THROW(readPieces(how, "12345678END", {}), std::runtime_error);
    // Bytes past the reply's end belong to the next one, not to this cap.
    EXPECT_EQ(readPieces(how, "1234567END1234567", {}), (Replies{{u"1234567END"}, {End::Terminator}, 7}));
    how.rules = {};
    EXPECT_THROW(readPieces(how, "12345678901", {}), std::runtime_error) << "an unframed reply has the cap too";
}

// A framed reply that a time-out left unfinished goes on in the next read
// under its own rules; a reply with nothing yet does not bind the next.
TEST(FrameReader, AnUnfinishedReplyGoesOnUnderItsOwnRules)
{
    FrameReader reader;
    auto feed = [&](std::string_view bytes) {
        std::memcpy(reader.room(), bytes.data(), bytes.size());
        return reader.taken(bytes.size());
    };
    reader.begin(byTerminator("END").rules, true, false, 100);
    EXPECT_FALSE(reader.unfinished()) << "nothing held yet";
    EXPECT_EQ(feed("ab"), Progress::More);
    EXPECT_TRUE(reader.unfinished());
    EXPECT_EQ(feed("cEN"), Progress::More);
    EXPECT_EQ(feed("Dxy"), Progress::Complete);
    EXPECT_EQ(reader.finish(), u"abcEND");
    EXPECT_FALSE(reader.unfinished());
    reader.begin(byLength(2).rules, true, false, 100);
    EXPECT_EQ(reader.takeKept(), Progress::Complete) << "the kept bytes make a whole reply";
    EXPECT_EQ(reader.finish(), u"xy");
}

TEST(FrameReader, ACloseEndsAReplyOnlyUnderItsRuleAndWithSomethingReceived)
{
    FrameReader reader;
    FrameRules untilClose;
    untilClose.untilClose = true;
    reader.begin(untilClose, true, true, 100);
    EXPECT_EQ(reader.closed(), Progress::More) << "nothing received";
    std::memcpy(reader.room(), "body\r\n", 6);
    EXPECT_EQ(reader.taken(6), Progress::More);
    EXPECT_EQ(reader.closed(), Progress::Complete);
    EXPECT_EQ(reader.end(), End::Close);
    EXPECT_EQ(reader.finish(), u"body\n");
    reader.begin(byTerminator("x").rules, true, true, 100);
    std::memcpy(reader.room(), "body", 4);
    EXPECT_EQ(reader.taken(4), Progress::More);
    EXPECT_EQ(reader.closed(), Progress::More) << "no rule ends this reply at the close";
}

// The terminator's search against a plain search of the whole stream, for
// every stream of up to 10 bytes over {a, b} and every cut into two pieces.
TEST(Terminator, FindsTheFirstEndWhereverTheStreamIsCut)
{
    for (const std::string t : {"a", "ab", "aab", "abab", "aaa", "abaab"}) {
        const Terminator search(t);
        for (size_t length = 0; length <= 10; ++length)
            for (unsigned bits = 0; bits < (1u << length); ++bits) {
                std::string stream;
                for (size_t i = 0; i < length; ++i)
                    stream += (bits >> i) & 1 ? 'b' : 'a';
                const size_t found = stream.find(t);
                const size_t expected = found == std::string::npos ? Terminator::npos : found + t.size();
                for (size_t cut = 0; cut <= length; ++cut) {
                    size_t held = 0;
                    size_t end = search.findEnd(std::string_view(stream).substr(0, cut), held);
                    if (end == Terminator::npos) {
                        end = search.findEnd(std::string_view(stream).substr(cut), held);
                        if (end != Terminator::npos)
                            end += cut;
                    }
                    ASSERT_EQ(end, expected) << "terminator " << t << " in " << stream << " cut at " << cut;
                }
            }
    }
}

} // namespace
