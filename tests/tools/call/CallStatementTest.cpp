/*
 * These tests cover how CallStatement::parse turns one line into a member name, a form (Bare, Call
 * or Put), Variant arguments and the line as kept, and how CallStatement::shown echoes a line.
 * Accepted lines come from a GoodCase table and are compared field by field. Refused lines only
 * need an error containing the expected reason. shown is checked for escaping controls and stray
 * bytes, for rewriting the blanks between arguments, and for cutting a long line while saying how
 * long it was.
 */
#include "tools/call/CallStatement.h"
#include "platform/text/Encodings.h"

#include <gtest/gtest.h>

namespace {

using automation::Variant;
using Form = CallStatement::Form;

// text is the line with its surrounding blanks taken off; blanks inside it are kept, as
// BlanksEverywhere shows.
struct GoodCase {
    const char *name;
    std::string line;
    std::string member;
    Form form;
    std::vector<Variant> args;
    std::string text;
};

void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.name; }

class CallStatementGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CallStatementGoodTest, Parses)
{
    const auto &c = GetParam();
    CallStatement s;
    std::string error;
    // ASSERT rather than EXPECT, because s holds nothing meaningful to compare once parse has
    // returned false.
    ASSERT_TRUE(CallStatement::parse(c.line, s, error)) << error;
    EXPECT_EQ(s.member, c.member);
    EXPECT_EQ(s.form, c.form);
    EXPECT_EQ(s.args, c.args);
    EXPECT_EQ(s.text, c.text);
}

// Member names may contain underscores and digits after the first character. INT32_MIN and
// INT32_MAX are accepted as the bounds. "=", "," and parentheses inside quotes stay text. The
// u16string gets an explicit length of 7 so its trailing \0 is kept. \xd0\x9f gives the two
// characters U+00D0 and U+009F, not the UTF-8 decoding of those bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallStatementGoodTest,
    ::testing::Values(
        GoodCase{"Bare", "ReceivedString", "ReceivedString", Form::Bare, {}, "ReceivedString"},
        GoodCase{"BareWithBlanks", "  _x9 \t", "_x9", Form::Bare, {}, "_x9"},
        GoodCase{"NoArguments", "ReadString()", "ReadString", Form::Call, {}, "ReadString()"},
        GoodCase{"Arguments", "Connect(\"127.0.0.1\", 49152)", "Connect", Form::Call,
                 {Variant(u"127.0.0.1"), Variant(49152)}, "Connect(\"127.0.0.1\", 49152)"},
        GoodCase{"BlanksEverywhere", " Add ( -2147483648 ,2147483647 ) ", "Add", Form::Call,
                 {Variant(INT32_MIN), Variant(INT32_MAX)}, "Add ( -2147483648 ,2147483647 )"},
        GoodCase{"Put", "ReadTimeout=300", "ReadTimeout", Form::Put, {Variant(300)}, "ReadTimeout=300"},
        GoodCase{"PutText", "Value = \"a=b, (c)\"", "Value", Form::Put, {Variant(u"a=b, (c)")}, "Value = \"a=b, (c)\""},
        GoodCase{"Escapes", R"(WriteString("\"\\\r\n\t"))", "WriteString", Form::Call, {Variant(u"\"\\\r\n\t")},
                 R"(WriteString("\"\\\r\n\t"))"},
        GoodCase{"Utf8", "WriteString(\"Привет €\")", "WriteString", Form::Call, {Variant(u"Привет €")},
                 "WriteString(\"Привет €\")"},
        GoodCase{"EmptyText", "WriteString(\"\")", "WriteString", Form::Call, {Variant(u"")}, "WriteString(\"\")"},
        GoodCase{"ControlCharacters", R"(WriteString("\x02ping\x03\u0000"))", "WriteString", Form::Call,
                 {Variant(std::u16string(u"\x02ping\x03\0", 7))}, R"(WriteString("\x02ping\x03\u0000"))"},
        GoodCase{"HexIsACharacterNotAByte", R"(A="\xd0\x9f\u041f")", "A", Form::Put, {Variant(u"\u00d0\u009fП")},
                 R"(A="\xd0\x9f\u041f")"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CallStatement, RefusesWhatIsNotAStatementAndSaysWhy)
{
    // A leading digit is no member name. "0x10" reads as 0 followed by "x10". The raw ESC byte is
    // echoed escaped in the error. 1000 bytes of trailing junk are shown as their first 80 bytes
    // plus the total count. C0 AF is an overlong form, so it is not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "a statement starts with a member name"},
        {"9lives", "a statement starts with a member name"},
        {"Connect(", "expected an integer or a \"text\""},
        {"Connect(1", "expected ',' or ')'"},
        {"Connect(1,)", "expected an integer or a \"text\""},
        {"Connect(1 2)", "expected ',' or ')'"},
        {"Connect(1) x", "unexpected \"x\" after Connect"},
        {"A=", "expected an integer or a \"text\""},
        {"A=1 2", "unexpected \"2\" after A"},
        {"A=2147483648", "2147483648 does not fit a 32-bit integer"},
        {"A=-2147483649", "-2147483649 does not fit a 32-bit integer"},
        {"A=0x10", "unexpected \"x10\" after A"},
        {"A=\"open", "the text has no closing \""},
        {"A=\"\\u004\"", "\\u needs four hex digits (\\uXXXX)"},
        {"A=\"\\x4\"", "\\x needs two hex digits (\\xHH)"},
        {"A=\"\\e\"", "unknown escape \\e (known: \\\" \\\\ \\r \\n \\t \\xHH \\uXXXX)"},
        {"A=\x1b[2J", "expected an integer or a \"text\" at \"\\x1b[2J\""},
        {"A=1 " + std::string(1000, 'z'), "unexpected \"" + std::string(80, 'z') + "\"... (1000 bytes) after A"},
        {"A=\"\xc0\xaf\"", "the text is not valid UTF-8"},
        {"A.B", "unexpected \".B\" after A"},
    };
    // EXPECT inside the loop lets every refused line be reported in one run.
    for (const auto &[line, part] : cases) {
        CallStatement s;
        std::string error;
        EXPECT_FALSE(CallStatement::parse(line, s, error)) << line;
        EXPECT_NE(error.find(part), std::string::npos) << line << ": " << error;
    }
}

// The statement as the tool echoes it: what it printed reads back the same.
TEST(CallStatement, IsShownWithItsControlCharactersEscapedAndLongOnesCut)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"WriteString(\"a\x01" "b\tc\")", "WriteString(\"a\\u0001b\\tc\")"},
        {"WriteString(\"\\\"\x7f\\\"\")", "WriteString(\"\\\"\\u007f\\\"\")"},
        {"Connect(\"h\",\t1)", "Connect(\"h\", 1)"},
        {"A=\"\xc2\x9b\"", "A=\"\\u009b\""},
        {"A=\"\xff\"", "A=\"\\xff\""},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(CallStatement::shown(given), shown) << given;
    // With a limit of 200, the first 200 bytes are kept and "... (300 bytes)" tells the full
    // length.
    EXPECT_EQ(CallStatement::shown(std::string(300, 'a'), 200), std::string(200, 'a') + "... (300 bytes)");
}

} // namespace
