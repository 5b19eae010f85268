// The text conversions: each case pinned to the byte or unit, and the
// properties the rest of the program builds on (every Windows-1251 byte
// survives a round trip; converting in pieces gives what converting the
// whole gives).
#include "platform/text/Encodings.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Each byte becomes two uppercase hex digits and a space, so a failed comparison shows a
// byte-by-byte diff; for example byte 0xE0 gives "E0 ". Iterating as unsigned char keeps bytes
// above 0x7F from sign-extending, and buf holds three characters plus the terminator.
std::string hex(std::string_view bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Prints four hex digits per UTF-16 unit, so a surrogate pair shows as two groups and a lone
// surrogate shows as one.
std::string hex(std::u16string_view units)
{
    std::string out;
    char buf[6];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

TEST(Cp1251, EveryByteSurvivesARoundTripOneForOne)
{
    // The bytes are in order, so units[b] is the decoding of byte b.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::u16string units = text::cp1251ToUtf16(all);
    // One unit per byte: no byte is dropped or merged with its neighbour.
    ASSERT_EQ(units.size(), 256u);
    EXPECT_EQ(units[0x98], u'\u0098') << "0x98 has no character of its own and stands for U+0098";
    EXPECT_EQ(units[0xC0], u'А');
    EXPECT_EQ(units[0xFF], u'я');
    EXPECT_EQ(units[0xB9], u'№');
    EXPECT_EQ(units[0x88], u'€');
    EXPECT_EQ(hex(text::utf16ToCp1251(units)), hex(all));
    // Text the code page can hold passes through limitToCp1251 unchanged.
    EXPECT_EQ(text::limitToCp1251(units), units);
}

// The code page's upper half as published, sixteen bytes a row; 0x98 has no
// character of its own and stands for U+0098.
const std::u16string cp1251UpperHalf =
    u"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ"                  // 0x80
    u"ђ‘’“”•–—\u0098™љ›њќћџ"            // 0x90
    u"\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї"       // 0xA0
    u"°±Ііґµ¶·ё№є»јЅѕї"                  // 0xB0
    u"АБВГДЕЖЗИЙКЛМНОП"                  // 0xC0
    u"РСТУФХЦЧШЩЪЫЬЭЮЯ"                  // 0xD0
    u"абвгдежзийклмноп"                  // 0xE0
    u"рстуфхцчшщъыьэюя";                 // 0xF0

TEST(Cp1251, EveryUpperByteIsThePublishedCharacterBothWays)
{
    // This size check guards the indexing below; for example byte 0xC5 reads index 0x45.
    ASSERT_EQ(cp1251UpperHalf.size(), 128u);
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string encoded(1, static_cast<char>(byte));
        const std::u16string character(1, cp1251UpperHalf[byte - 0x80]);
        EXPECT_EQ(hex(text::cp1251ToUtf16(encoded)), hex(character)) << "byte " << std::hex << byte;
        EXPECT_EQ(hex(text::utf16ToCp1251(character)), hex(encoded)) << "byte " << std::hex << byte;
        EXPECT_EQ(text::limitToCp1251(character), character) << "byte " << std::hex << byte;
    }
}

// A case gives the input text, the bytes it should encode to, and the UTF-16 text it should be
// limited to.
struct Cp1251Case {
    const char *name;
    std::u16string text;
    std::string encoded;
    std::u16string limited; // the same text as the code page holds it
};

// GoogleTest finds this overload by argument-dependent lookup and prints a case by its name
// instead of dumping its fields.
void PrintTo(const Cp1251Case &c, std::ostream *os) { *os << c.name; }

class Cp1251Encoding : public ::testing::TestWithParam<Cp1251Case> {};

TEST_P(Cp1251Encoding, OneQuestionMarkPerCharacterItCannotHold)
{
    const auto &c = GetParam();
    EXPECT_EQ(hex(text::utf16ToCp1251(c.text)), hex(c.encoded));
    EXPECT_EQ(hex(text::limitToCp1251(c.text)), hex(c.limited));
    // Decoding the encoded bytes must match limitToCp1251, so limiting equals one encode and
    // decode.
    EXPECT_EQ(hex(text::cp1251ToUtf16(text::utf16ToCp1251(c.text))), hex(c.limited)) << "one pass, same result";
}

TEST_P(Cp1251Encoding, TheSameAmidRunsOfAscii)
{
    const auto &c = GetParam();
    // The case starts at every offset from 0 to 16 and has a 19-unit tail, so its result must not
    // depend on where it sits among plain ASCII.
    for (size_t before = 0; before < 17; ++before) {
        const std::u16string head(before, u'a');
        const std::u16string tail(19, u'z');
        EXPECT_EQ(hex(text::limitToCp1251(head + c.text + tail)), hex(head + c.limited + tail)) << before;
    }
}

// Split literals such as "\xD83D" "b" stop a hex escape from swallowing the next character, and
// the Nul case gives explicit lengths so the embedded NUL isn't cut off. A surrogate pair yields
// one '?', while each lone or misordered surrogate yields its own '?'. The case names become the
// test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cp1251Encoding,
    ::testing::Values(Cp1251Case{"Cyrillic", u"Да, Ёж №1 € «»", "\xC4\xE0, \xA8\xE6 \xB9" "1 \x88 \xAB\xBB",
                                 u"Да, Ёж №1 € «»"},
                      Cp1251Case{"Unmappable", u"a✓b中", "a?b?", u"a?b?"},
                      Cp1251Case{"LatinItCannotHold", u"café", "caf?", u"caf?"},
                      Cp1251Case{"SurrogatePair", u"x😀y", "x?y", u"x?y"},
                      Cp1251Case{"LoneHighSurrogate", std::u16string(u"a\xD83D" "b"), "a?b", u"a?b"},
                      Cp1251Case{"LoneLowSurrogate", std::u16string(u"a\xDE00"), "a?", u"a?"},
                      Cp1251Case{"HighSurrogateAtTheEnd", std::u16string(u"a\xD83D"), "a?", u"a?"},
                      Cp1251Case{"PairTheWrongWayRound", std::u16string(u"\xDE00\xD83D"), "??", u"??"},
                      Cp1251Case{"Nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      Cp1251Case{"U0098", u"\u0098", "\x98", u"\u0098"}),
    [](const auto &info) { return std::string(info.param.name); });

struct Utf8Case {
    const char *name;
    std::string bytes;
    std::u16string decoded;
};

void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, EachByteThatBeginsNoValidSequenceIsOneReplacement)
{
    const auto &c = GetParam();
    EXPECT_EQ(hex(text::utf8ToUtf16(c.bytes)), hex(c.decoded));
}

// U+FFFD, the Unicode replacement character.
constexpr char16_t R = 0xFFFD;

// A byte that starts no complete, valid sequence becomes one R, and decoding resumes at the next
// byte. For example "Truncated" gives R for the unfinished lead, R for the orphaned continuation,
// then 'a'. Noncharacters are valid and pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(Utf8Case{"Valid", "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", u"aЖ€😀"},
                      Utf8Case{"Ff", "\xFF\xFF" "a", {R, R, u'a'}},
                      Utf8Case{"LoneContinuation", "\x80" "a", {R, u'a'}},
                      Utf8Case{"Overlong", "\xC0\x80\xE0\x80\x80", {R, R, R, R, R}},
                      Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", {R, R, R}},
                      Utf8Case{"PastU10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
                      Utf8Case{"Truncated", "\xE2\x82" "a", {R, R, u'a'}},
                      Utf8Case{"TruncatedAtTheEnd", "a\xF0\x9F\x98", {u'a', R, R, R}},
                      Utf8Case{"ValidAfterABadLead", "\xE2\xE2\x82\xAC", {R, u'€'}},
                      Utf8Case{"Noncharacters", "\xEF\xBF\xBF\xEF\xBF\xBE", {0xFFFF, 0xFFFE}},
                      Utf8Case{"Nul", std::string("\0", 1), std::u16string(1, u'\0')}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8Encoding, LoneSurrogatesBecomeReplacementsAndPairsOneCharacter)
{
    EXPECT_EQ(hex(text::utf16ToUtf8(u"aЖ€😀")), hex("a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // A lone surrogate becomes the three-byte UTF-8 form of U+FFFD, whether it comes first or
    // last.
    EXPECT_EQ(hex(text::utf16ToUtf8(std::u16string(u"\xD83D" "a\xDE00"))), hex("\xEF\xBF\xBD" "a\xEF\xBF\xBD"));
    EXPECT_EQ(hex(text::utf16ToUtf8(std::u16string(u"a\xD83D"))), hex("a\xEF\xBF\xBD"));
}

// Long inputs go through the conversions in pieces; a piece boundary that
// fell inside a pair or a sequence would change the result.
TEST(Pieces, ConvertingInPiecesGivesWhatTheWholeGives)
{
    // Shifts of 0 to 3 move the pattern's start, so any fixed piece boundary falls at every offset
    // within a four-byte sequence.
    for (size_t shift = 0; shift < 4; ++shift) {
        std::string bytes(shift, 'a');
        std::u16string expected(shift, u'a');
        // Each round adds 9 bytes: the sequences for 😀 and €, then an unfinished two-byte start
        // that decodes to two R. The loop runs until there are at least 12288 bytes.
        while (bytes.size() < 3 * 4096) {
            bytes += "\xF0\x9F\x98\x80\xE2\x82\xAC\xE2\x82";
            expected += u"😀€";
            expected += std::u16string(2, R);
        }
        // EXPECT_TRUE with == reports only the shift on failure rather than printing two strings
        // over 12 KB long.
        EXPECT_TRUE(text::utf8ToUtf16(bytes) == expected) << shift;
        std::u16string pairs(shift, u'a');
        while (pairs.size() < 3 * 4096)
            pairs += u"😀";
        EXPECT_TRUE(text::utf8ToUtf16(text::utf16ToUtf8(pairs)) == pairs) << shift;
        const std::string encoded = text::utf16ToCp1251(pairs);
        // Each pair is one character the code page can't hold, so it becomes one '?'. For shift 2,
        // pairs grows to 12288 units, which gives "aa" followed by 6143 '?'.
        EXPECT_TRUE(encoded == std::string(shift, 'a') + std::string((pairs.size() - shift) / 2, '?'))
            << shift << ": " << encoded.size() << " bytes for " << (pairs.size() - shift) / 2 << " pairs";
    }
}

TEST(Pieces, CompleteLengthHoldsBackOnlyASequenceLaterBytesCouldFinish)
{
    // The result is the length of the prefix that can be converted now, and only a trailing start
    // that later bytes could still complete is held back. "a\xFF" gives 2 because 0xFF can never
    // start a sequence, and lone continuation bytes are never held.
    EXPECT_EQ(text::utf8CompleteLength("ab"), 2u);
    EXPECT_EQ(text::utf8CompleteLength("a\xF0\x9F\x98"), 1u);
    EXPECT_EQ(text::utf8CompleteLength("a\xD0"), 1u);
    EXPECT_EQ(text::utf8CompleteLength("a\xD0\x96"), 3u);
    EXPECT_EQ(text::utf8CompleteLength("a\xFF"), 2u) << "never the start of a sequence";
    EXPECT_EQ(text::utf8CompleteLength("\x80\x80\x80\x80"), 4u);
    // A cut at 3 would split the pair, so it moves back to 2. A cut at 4 takes the whole pair.
    EXPECT_EQ(text::pairSafeCut(u"ab😀", 3), 2u);
    EXPECT_EQ(text::pairSafeCut(u"ab😀", 4), 4u);
}

TEST(Utf8Validity, TellsValidFromInvalid)
{
    for (const char *valid : {"", "abc", "Привет", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"})
        EXPECT_TRUE(text::isValidUtf8(valid)) << hex(valid);
    for (const char *invalid : {"\xff", "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80", "\xd0", "\xe2\x82", "\x80", "a\xd0"})
        EXPECT_FALSE(text::isValidUtf8(invalid)) << hex(invalid);
    // The length of the sequence starting at the given index; at an index equal to the size it is
    // 0.
    EXPECT_EQ(text::utf8SequenceLength("a\xd0\x96", 1), 2u);
    EXPECT_EQ(text::utf8SequenceLength("a\xd0\x96", 3), 0u) << "past the end";
}

// What the check calls valid is what decoding takes without a U+FFFD, for
// every lead byte with every second byte, and the later bytes at both edges
// of the continuation range.
TEST(Utf8Validity, AgreesWithDecoding)
{
    // 256 × 256 × 4 patterns at four prefix lengths give about a million checks. ASSERT_EQ stops
    // at the first disagreement so one bug doesn't flood the output, and the later bytes 0xC0 and
    // 'a' lie outside the continuation range.
    for (int lead = 0; lead < 256; ++lead)
        for (int second = 0; second < 256; ++second)
            for (const char later : {'\x80', '\xbf', '\xc0', 'a'}) {
                const std::string bytes = {static_cast<char>(lead), static_cast<char>(second), later, later};
                for (size_t size = 1; size <= bytes.size(); ++size) {
                    const std::string_view part(bytes.data(), size);
                    const bool decodesCleanly = text::utf8ToUtf16(part).find(u'\uFFFD') == std::u16string::npos;
                    ASSERT_EQ(text::isValidUtf8(part), decodesCleanly) << hex(part);
                }
            }
}

} // namespace
