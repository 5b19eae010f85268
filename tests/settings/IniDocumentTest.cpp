/*
 * Tests for IniDocument's parsing, lookup, setValue and rewriting, and for parseIniInteger's
 * number syntax. Each test parses text or builds a document, then checks the values it looks up
 * and the exact bytes toText writes back.
 */
#include "settings/IniDocument.h"
#include "settings/IniInteger.h"

#include <gtest/gtest.h>

namespace {

TEST(IniDocument, RewritesCommentsBlanksAndSpacingAway)
{
    // Text before the first header is dropped, as are lines starting with ';' even when indented.
    // Names and values are trimmed and split at the first '=', so "Key = x = y" keeps the value "x
    // = y". A line without '=' is kept, and one blank line follows each section.
    const QByteArray in = "junk before\r\n; comment\r\n[Other]\r\n  a  =  1 \r\n\r\nnoequals\r\n[MainForm]\n"
                          "  ; indented comment\nKey = x = y\n[Last]\r\nz=\r\n";
    const QByteArray expected = "[Other]\r\na=1\r\nnoequals\r\n\r\n[MainForm]\r\nKey=x = y\r\n\r\n[Last]\r\nz=\r\n\r\n";
    EXPECT_EQ(IniDocument::parse(in).toText(), expected);
}

// A line ends at CR LF, at LF or at a lone CR, anywhere in the text (a
// lone CR inside a line splits it); every line is written back ending in
// CR LF.
TEST(IniDocument, ALoneCrEndsALineAsCrLfAndLfDo)
{
    // In "two\r\r\nz" the lone CR ends "two", and the empty line the following CR LF makes is
    // dropped. The last "z", with no line end, is still kept.
    const QByteArray in = "[Other]\ra=1\rb=2\r\n[MainForm]\nHost=h\rPort=5\n[Last]\rx=one\rtwo\r\r\nz";
    const auto doc = IniDocument::parse(in);
    EXPECT_EQ(doc.value("MainForm", "Port").value_or("?"), "5");
    EXPECT_EQ(doc.value("Other", "b").value_or("?"), "2");
    EXPECT_EQ(doc.value("Last", "x").value_or("?"), "one");
    EXPECT_EQ(doc.toText(), "[Other]\r\na=1\r\nb=2\r\n\r\n[MainForm]\r\nHost=h\r\nPort=5\r\n\r\n[Last]\r\nx=one\r\ntwo\r\n"
                            "z\r\n\r\n");
}

TEST(IniDocument, NamesIgnoreCaseAndTheLastOccurrenceWins)
{
    auto doc = IniDocument::parse("[mainform]\r\nport=1\r\nPORT=2\r\n[Другой]\r\nключ=а\r\n[MAINFORM]\r\nhost=h\r\n");
    EXPECT_EQ(doc.value("MainForm", "Host").value_or("?"), "h");
    EXPECT_FALSE(doc.value("MainForm", "port")) << "only the last section of that name is read";
    // Setting a key of the last matching section rewrites that line in the caller's key case,
    // while the header keeps its own case. A new key goes to the end of that section, and a new
    // section goes to the end of the document.
    doc.setValue("MainForm", "Host", "new");
    doc.setValue("MainForm", "Added", "1");
    doc.setValue("Fresh", "k", "v");
    EXPECT_EQ(doc.toText(), "[mainform]\r\nport=1\r\nPORT=2\r\n\r\n[Другой]\r\nключ=а\r\n\r\n[MAINFORM]\r\nHost=new\r\n"
                            "Added=1\r\n\r\n[Fresh]\r\nk=v\r\n\r\n");
}

TEST(IniDocument, ReplacesTheLastOccurrenceInPlaceInTheWritersCase)
{
    // Of the two matches for the key, only the last, KEY=3, is read and replaced. The earlier
    // key=1 line is kept as written.
    auto doc = IniDocument::parse("[S]\r\nkey=1\r\nother=2\r\nKEY=3\r\n");
    EXPECT_EQ(doc.value("s", "Key").value_or(""), "3");
    doc.setValue("S", "Key", "4");
    EXPECT_EQ(doc.toText(), "[S]\r\nkey=1\r\nother=2\r\nKey=4\r\n\r\n");
}

TEST(IniDocument, CyrillicNamesInTheCodePageIgnoreLetterCase)
{
    // "[Раздел]" and "Ключ=1" in Windows-1251, looked up and rewritten as
    // "РАЗДЕЛ" / "КЛЮЧ"; "ё" and "Ё" (B8 / A8) are one letter in two cases,
    // "е" (E5) is another letter.
    auto doc = IniDocument::parse("[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xEB\xFE\xF7=1\r\n\xB8=2\r\n");
    const QByteArray upperSection = "\xD0\xC0\xC7\xC4\xC5\xCB";
    EXPECT_EQ(doc.value(upperSection, "\xCA\xCB\xDE\xD7").value_or("?"), "1");
    EXPECT_EQ(doc.value(upperSection, "\xA8").value_or("?"), "2");
    EXPECT_FALSE(doc.value(upperSection, "\xE5"));
    EXPECT_FALSE(doc.value(upperSection, "\xC5"));
    doc.setValue(upperSection, "\xCA\xCB\xDE\xD7", "3");
    EXPECT_EQ(doc.toText(), "[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xCB\xDE\xD7=3\r\n\xB8=2\r\n\r\n");
}

TEST(IniDocument, WritesNamesAndValuesOnlyUpToTheirFirstLineBreak)
{
    IniDocument doc;
    // The section name is cut at its CR LF, so no [Injected] section appears. Key and value are
    // cut at their line breaks, so no ShowCmd line is written.
    doc.setValue("MainForm\r\n[Injected]", "IPAddrEdit_Text\nShowCmd", "127.0.0.1\r\nShowCmd=abc");
    doc.setValue("MainForm", "Port", "1\r2");
    doc.setValue("MainForm", "Empty", "\nx");
    EXPECT_EQ(doc.toText(), "[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nPort=1\r\nEmpty=\r\n\r\n");
}

TEST(IniDocument, ChangingACopyLeavesTheOriginalAlone)
{
    const QByteArray text = "[A]\r\nk=1\r\n\r\n";
    const IniDocument original = IniDocument::parse(text);
    IniDocument copy = original;
    copy.setValue("A", "k", "2");
    copy.setValue("A", "new", "3");
    copy.setValue("B", "x", "4");
    EXPECT_EQ(original.toText(), text);
    EXPECT_EQ(copy.toText(), "[A]\r\nk=2\r\nnew=3\r\n\r\n[B]\r\nx=4\r\n\r\n");
}

TEST(IniDocument, ParseWriteParseIsStable)
{
    // A leading mark, tabs around '=', an empty key name and a padded header go through one
    // rewrite. Parsing that output again must give an equal document.
    const QByteArray messy = "\xEF\xBB\xBF[A]\r\n\tx\t=\t1\r\n[B]\r\n=novalue\r\n[ C ]\r\ny=\xC0\xE1\r\n";
    const auto once = IniDocument::parse(messy);
    EXPECT_EQ(IniDocument::parse(once.toText()), once);
}

TEST(IniInteger, ReadsTheSettingsSyntax)
{
    // Hex may be written with $, x or 0x in either case and may follow a sign. Hex fills all 32
    // bits, so $FFFFFFFF reads as -1, while 2147483648 and $100000000 do not fit and give nullopt.
    // An empty string reads as 0.
    const std::pair<const char *, std::optional<int32_t>> cases[] = {
        {"", 0},         {"0", 0},          {"49152", 49152},     {"-1", -1},        {"+7", 7},
        {"$10", 16},     {"x1f", 31},       {"X1F", 31},          {"0x10", 16},      {"0X10", 16},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},      {"abc", std::nullopt}, {"12,5", std::nullopt},
        {"-", std::nullopt}, {"$", std::nullopt}, {"1 2", std::nullopt}, {"$100000000", std::nullopt},
        {"0x", std::nullopt}, {"-$10", -16}, {"-0x10", -16}, {"-X10", -16}, {"-$80000000", -2147483647 - 1},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(parseIniInteger(text), value) << text;
}

} // namespace
