#include "QuotedText.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct ReadCase {
    const char *name;
    std::string input;
    QuotedText::Escapes escapes;
    bool ok;
    std::string bytesOrError;
    size_t endPos = 0;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class QuotedTextReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(QuotedTextReadTest, ReadsOrSaysWhy)
{
    const auto &c = GetParam();
    size_t pos = 0;
    std::string bytes, error;
    ASSERT_EQ(QuotedText::read(c.input, pos, c.escapes, bytes, error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(bytes, c.bytesOrError);
        EXPECT_EQ(pos, c.endPos);
    } else {
        EXPECT_NE(error.find(c.bytesOrError), std::string::npos) << error;
    }
}

using E = QuotedText::Escapes;

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedTextReadTest,
    ::testing::Values(ReadCase{"Plain", "\"abc\" rest", E::Basic, true, "abc", 5},
                      ReadCase{"Empty", "\"\"", E::Basic, true, "", 2},
                      ReadCase{"Escapes", R"("a\"b\\c\r\n\t")", E::Basic, true, "a\"b\\c\r\n\t", 15},
                      ReadCase{"Utf8AsIs", "\"Привет\"", E::Basic, true, "Привет", 14},
                      ReadCase{"HexByte", R"("\x00\xFf\x7a")", E::WithBytes, true, std::string("\0\xff" "z", 3), 14},
                      ReadCase{"HexNotInBasic", R"("\x41")", E::Basic, false, "unknown escape \\x"},
                      ReadCase{"HexNeedsTwoDigits", R"("\x4")", E::WithBytes, false, "unknown escape \\x"},
                      ReadCase{"UnknownEscape", R"("\q")", E::Basic, false, "unknown escape \\q"},
                      ReadCase{"Unterminated", "\"abc", E::Basic, false, "no closing"},
                      ReadCase{"BackslashAtEnd", "\"abc\\", E::Basic, false, "no closing"},
                      ReadCase{"NoQuote", "abc", E::Basic, false, "must start with"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QuotedText, EveryByteSurvivesQuotingAndReadingBack)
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
    for (const auto &sample : samples) {
        const std::string quoted = QuotedText::quoteBytes(sample);
        size_t pos = 0;
        std::string back, error;
        ASSERT_TRUE(QuotedText::read(quoted, pos, E::WithBytes, back, error)) << error;
        EXPECT_EQ(back, sample) << quoted;
        EXPECT_EQ(pos, quoted.size());
        EXPECT_EQ(quoted.find('\n'), std::string::npos) << "one script line holds it";
    }
}

TEST(QuotedText, QuotesBytesReadably)
{
    EXPECT_EQ(QuotedText::quoteBytes("Да\r\n"), "\"Да\\r\\n\"");
    EXPECT_EQ(QuotedText::quoteBytes("\xc4\xe0"), "\"\\xc4\\xe0\"") << "Windows-1251 is not UTF-8";
    EXPECT_EQ(QuotedText::quoteBytes(std::string("\0\x7f\xc2\x85", 4)), "\"\\x00\\x7f\\xc2\\x85\"") << "controls as bytes";
}

TEST(QuotedText, QuotesTextEscapingOnlyQuotesBackslashesAndControls)
{
    EXPECT_EQ(QuotedText::quoteText("Привет \"мир\" \\ \r\n\t"), "\"Привет \\\"мир\\\" \\\\ \\r\\n\\t\"");
    EXPECT_EQ(QuotedText::quoteText(std::string("\x01\x1f\x7f\xc2\x80\xc2\x9f\xc2\xa0", 9)),
              "\"\\u0001\\u001f\\u007f\\u0080\\u009f\xc2\xa0\"");
}

TEST(QuotedText, TellsValidUtf8FromInvalid)
{
    for (const char *valid : {"", "abc", "Привет", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"})
        EXPECT_TRUE(QuotedText::isValidUtf8(valid)) << valid;
    for (const char *invalid : {"\xff", "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80", "\xd0", "\xe2\x82", "\x80"})
        EXPECT_FALSE(QuotedText::isValidUtf8(invalid)) << invalid;
}

} // namespace
