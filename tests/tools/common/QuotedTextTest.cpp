#include "tools/common/QuotedText.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// On success bytesOrError holds the expected bytes and endPos the position just past the closing
// quote; on failure it holds a piece of the error.
struct ReadCase {
    const char *name;
    std::string input;
    bool ok;
    std::string bytesOrError;
    size_t endPos = 0;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadBytesTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBytesTest, ReadsOrSaysWhy)
{
    const auto &c = GetParam();
    size_t pos = 0;
    std::string bytes, error;
    // pos starts at 0 and readBytes advances it; in Plain it stops at 5, leaving " rest" unread.
    ASSERT_EQ(QuotedText::readBytes(c.input, pos, bytes, error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(bytes, c.bytesOrError);
        EXPECT_EQ(pos, c.endPos);
    } else {
        EXPECT_NE(error.find(c.bytesOrError), std::string::npos) << error;
    }
}

// Escapes ends at 15: 2 quotes, 4 plain characters and 6 two-character escapes give 2 + 4 + 12 =
// 18, minus... the counted form is 1+1+2+1+2+1+2+2+2+1 = 15. Привет is 12 bytes of UTF-8 plus 2
// quotes, so 14. HexByte has 5 four-character escapes plus 2 quotes, so 22. The literal is split
// after \xff so that z is not read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBytesTest,
    ::testing::Values(ReadCase{"Plain", "\"abc\" rest", true, "abc", 5}, ReadCase{"Empty", "\"\"", true, "", 2},
                      ReadCase{"Escapes", R"("a\"b\\c\r\n\t")", true, "a\"b\\c\r\n\t", 15},
                      ReadCase{"Utf8AsIs", "\"Привет\"", true, "Привет", 14},
                      ReadCase{"HexByte", R"("\x00\xFf\x7a\xd0\x9f")", true, std::string("\0\xff" "z\xd0\x9f", 5), 22},
                      ReadCase{"InvalidUtf8AsIs", "\"\xff\xd0\"", true, "\xff\xd0", 4},
                      ReadCase{"NoUnitsInBytes", R"("\u0041")", false, "unknown escape \\u (known: \\\" \\\\ \\r \\n \\t \\xHH)"},
                      ReadCase{"HexNeedsTwoDigits", R"("\x4")", false, "\\x needs two hex digits"},
                      ReadCase{"UnknownEscape", R"("\q")", false, "unknown escape \\q"},
                      ReadCase{"ControlAfterBackslash", "\"\\\x1b[2J\"", false, "a backslash before \"\\x1b\""},
                      ReadCase{"Unterminated", "\"abc", false, "no closing"},
                      ReadCase{"BackslashAtEnd", "\"abc\\", false, "no closing"},
                      ReadCase{"NoQuote", "abc", false, "must start with"}),
    [](const auto &info) { return std::string(info.param.name); });

// One row of ReadTextTest: the expected UTF-16 text on success, or a piece of the error on
// failure.
struct TextCase {
    const char *name;
    std::string input;
    bool ok;
    std::u16string text;
    std::string error;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class ReadTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadTextTest, ReadsOrSaysWhy)
{
    const auto &c = GetParam();
    size_t pos = 0;
    std::u16string text;
    std::string error;
    ASSERT_EQ(QuotedText::readText(c.input, pos, text, error), c.ok) << error;
    if (c.ok) {
        EXPECT_TRUE(text == c.text);
        // Every accepted input ends at its closing quote, so pos must reach the end of the input.
        EXPECT_EQ(pos, c.input.size());
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// \xHH in a text is a character, never a byte: "\xd0\x9f" is two
// characters, not the UTF-8 of П.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextTest,
    ::testing::Values(TextCase{"Utf8", "\"Привет €\"", true, u"Привет €", {}},
                      TextCase{"Escapes", R"("a\"b\\c\r\n\t")", true, u"a\"b\\c\r\n\t", {}},
                      TextCase{"HexIsTheCharacterOfThatCode", R"("\x02ping\x03 \x00\xff")", true,
                               std::u16string(u"\x02ping\x03 \0\u00ff", 9), {}},
                      TextCase{"HexIsNeverAByte", R"("\xd0\x9f")", true, u"\u00d0\u009f", {}},
                      TextCase{"Units", R"("\u0041\u00E9\u041f")", true, u"AéП", {}},
                      TextCase{"PairOfUnits", R"("\ud83d\ude00!")", true, u"😀!", {}},
                      TextCase{"LoneSurrogate", R"("\udc00")", true, u"\xdc00", {}},
                      TextCase{"EscapesBetweenUtf8", "\"П\\x01р\\u0002\"", true, u"П\x01р\x02", {}},
                      TextCase{"UnitNeedsFourDigits", R"("\u041")", false, {}, "\\u needs four hex digits"},
                      TextCase{"HexNeedsTwoDigits", R"("\xg0")", false, {}, "\\x needs two hex digits"},
                      TextCase{"UnknownEscape", R"("\e")", false, {}, "unknown escape \\e (known: \\\" \\\\ \\r \\n \\t \\xHH \\uXXXX)"},
                      TextCase{"InvalidUtf8", "\"\xff\"", false, {}, "the text is not valid UTF-8"},
                      TextCase{"Overlong", "\"\xc0\xaf\"", false, {}, "the text is not valid UTF-8"},
                      TextCase{"SequenceCutByAnEscape", "\"\xd0\\n\x9f\"", false, {}, "the text is not valid UTF-8"}),
    [](const auto &info) { return std::string(info.param.name); });

// The samples are all 256 byte values in order, a few fixed strings (a lone lead byte, a whole
// euro sign followed by a cut one, quote and backslash), and 200 random 20-byte strings. The fixed
// seed gives the same strings on every run.
std::vector<std::string> byteSamples()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::mt19937 random(12345);
    std::vector<std::string> samples = {all, "Привет\r\n", "\xd0", "\xe2\x82\xac\xe2\x82", "\xc2\x85", "a\"b\\c"};
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int k = 0; k < 20; ++k)
            s += static_cast<char>(random() % 256);
        samples.push_back(s);
    }
    return samples;
}

TEST(QuotedText, EveryByteSurvivesQuotingAndReadingBack)
{
    // Each sample must read back identical, the whole quoted form must be consumed, and the form
    // must have no newline.
    for (const auto &sample : byteSamples()) {
        const std::string quoted = QuotedText::quoteBytes(sample);
        size_t pos = 0;
        std::string back, error;
        ASSERT_TRUE(QuotedText::readBytes(quoted, pos, back, error)) << error;
        EXPECT_EQ(back, sample) << quoted;
        EXPECT_EQ(pos, quoted.size());
        EXPECT_EQ(quoted.find('\n'), std::string::npos) << "one script line holds it";
    }
}

// What quorbelin-call prints, it reads back as the same text: controls,
// lone surrogates and pairs included.
TEST(QuotedText, EveryTextSurvivesQuotingAndReadingBack)
{
    std::mt19937 random(54321);
    // The pool mixes quote, backslash, controls, the edges of the 0x80–0x9f range, both halves of
    // a surrogate pair, a lone low surrogate, U+FFFD, U+FFFF and zero. Random picks also create
    // unpaired and reversed surrogates.
    const char16_t pool[] = {u'a', u'"', u'\\', u'\r', u'\n', u'\t', 0x01, 0x1f, 0x7f, 0x80, 0x9f, 0xa0, u'П', u'€',
                             0xd83d, 0xde00, 0xdc00, 0xfffd, 0xffff, 0};
    std::vector<std::u16string> samples;
    // Every single unit from 0 to 0xFF is tried alone first, then 500 random 12-unit strings.
    for (char16_t unit = 0; unit < 0x100; ++unit)
        samples.push_back(std::u16string(1, unit));
    for (int i = 0; i < 500; ++i) {
        std::u16string s;
        for (int k = 0; k < 12; ++k)
            s += pool[random() % std::size(pool)];
        samples.push_back(s);
    }
    for (const auto &sample : samples) {
        const std::string quoted = QuotedText::quoteText(sample);
        size_t pos = 0;
        std::u16string back;
        std::string error;
        ASSERT_TRUE(QuotedText::readText(quoted, pos, back, error)) << quoted << ": " << error;
        EXPECT_TRUE(back == sample) << quoted;
        EXPECT_EQ(pos, quoted.size());
        // The cast makes bytes 0x80 and above count as large even where char is signed, so only
        // real controls below 0x20, and 0x7f, fail the check.
        for (const char c : quoted)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << quoted << ": a raw control byte";
    }
}

TEST(QuotedText, QuotesBytesReadably)
{
    // Valid UTF-8 stays as it is and CR LF become \r\n. Bytes that are not UTF-8 become lower-case
    // \xHH. NUL, DEL and C2 85 are escaped byte by byte, even though C2 85 is valid UTF-8.
    EXPECT_EQ(QuotedText::quoteBytes("Да\r\n"), "\"Да\\r\\n\"");
    EXPECT_EQ(QuotedText::quoteBytes("\xc4\xe0"), "\"\\xc4\\xe0\"") << "Windows-1251 is not UTF-8";
    EXPECT_EQ(QuotedText::quoteBytes(std::string("\0\x7f\xc2\x85", 4)), "\"\\x00\\x7f\\xc2\\x85\"") << "controls as bytes";
}

TEST(QuotedText, QuotesTextEscapingOnlyQuotesBackslashesAndControls)
{
    EXPECT_EQ(QuotedText::quoteText(u"Привет \"мир\" \\ \r\n\t😀"), "\"Привет \\\"мир\\\" \\\\ \\r\\n\\t😀\"");
    EXPECT_EQ(QuotedText::quoteText(u"\x01\x1f\x7f\x80\x9f\xa0"), "\"\\u0001\\u001f\\u007f\\u0080\\u009f\xc2\xa0\"");
    EXPECT_EQ(QuotedText::quoteText(u"a\xd800" "b\xdc00"), "\"a\\ud800b\\udc00\"") << "lone surrogates";
}

TEST(QuotedText, ShowsTextWithItsControlsAndStrayBytesEscaped)
{
    EXPECT_EQ(QuotedText::showText("Put(\"a\tb\") \x1b[2J\x07"), "Put(\"a\\tb\") \\u001b[2J\\u0007");
    EXPECT_EQ(QuotedText::showText("П \xc2\x85 \xff\xd0"), "П \\u0085 \\xff\\xd0");
    EXPECT_EQ(QuotedText::showText(std::string("\0", 1)), "\\u0000");
}

TEST(QuotedText, EchoesAtMostTheBytesAskedForAndSaysHowManyThereWere)
{
    EXPECT_EQ(QuotedText::echo("abc"), "\"abc\"");
    // The limit of 4 keeps four escaped ESC bytes, and the count 8388608 is 8 × 1024 × 1024.
    // "aППП" is 1 + 2 + 2 + 2 = 7 bytes; a 4-byte cut would split the second П, so only 3 bytes
    // are shown.
    EXPECT_EQ(QuotedText::echo(std::string(8 * 1024 * 1024, '\x1b'), 4), "\"\\x1b\\x1b\\x1b\\x1b\"... (8388608 bytes)");
    EXPECT_EQ(QuotedText::echo("aППП", 4), "\"aП\"... (7 bytes)") << "no character is cut in two";
}

} // namespace
