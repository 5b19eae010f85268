#include "settings/IniDocument.h"
#include "settings/IniInteger.h"

#include <gtest/gtest.h>

namespace {

TEST(IniDocument, RewritesCommentsBlanksAndSpacingAway)
{
    const QByteArray in = "junk before\r\n; comment\r\n[Other]\r\n  a  =  1 \r\n\r\nnoequals\r\n[MainForm]\n"
                          "  ; indented comment\nKey = x = y\n[Last]\r\nz=\r\n";
    const QByteArray expected = "[Other]\r\na=1\r\nnoequals\r\n\r\n[MainForm]\r\nKey=x = y\r\n\r\n[Last]\r\nz=\r\n\r\n";
    EXPECT_EQ(IniDocument::parse(in).toText(), expected);
}

TEST(IniDocument, NamesIgnoreCaseAndTheLastOccurrenceWins)
{
    auto doc = IniDocument::parse("[mainform]\r\nport=1\r\nPORT=2\r\n[Другой]\r\nключ=а\r\n[MAINFORM]\r\nhost=h\r\n");
    EXPECT_EQ(doc.value("MainForm", "Host").value_or("?"), "h");
    EXPECT_FALSE(doc.value("MainForm", "port")) << "only the last section of that name is read";
    doc.setValue("MainForm", "Host", "new");
    doc.setValue("MainForm", "Added", "1");
    doc.setValue("Fresh", "k", "v");
    EXPECT_EQ(doc.toText(), "[mainform]\r\nport=1\r\nPORT=2\r\n\r\n[Другой]\r\nключ=а\r\n\r\n[MAINFORM]\r\nHost=new\r\n"
                            "Added=1\r\n\r\n[Fresh]\r\nk=v\r\n\r\n");
}

TEST(IniDocument, ReplacesTheLastOccurrenceInPlaceInTheWritersCase)
{
    auto doc = IniDocument::parse("[S]\r\nkey=1\r\nother=2\r\nKEY=3\r\n");
    EXPECT_EQ(doc.value("s", "Key").value_or(""), "3");
    doc.setValue("S", "Key", "4");
    EXPECT_EQ(doc.toText(), "[S]\r\nkey=1\r\nother=2\r\nKey=4\r\n\r\n");
}

TEST(IniDocument, ParseWriteParseIsStable)
{
    const QByteArray messy = "\xEF\xBB\xBF[A]\r\n\tx\t=\t1\r\n[B]\r\n=novalue\r\n[ C ]\r\ny=\xC0\xE1\r\n";
    const auto once = IniDocument::parse(messy);
    EXPECT_EQ(IniDocument::parse(once.toText()), once);
}

TEST(IniInteger, ReadsTheSettingsSyntax)
{
    const std::pair<const char *, std::optional<int32_t>> cases[] = {
        {"", 0},         {"0", 0},          {"49152", 49152},     {"-1", -1},        {"+7", 7},
        {"$10", 16},     {"x1f", 31},       {"X1F", 31},          {"0x10", 16},      {"0X10", 16},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},      {"abc", std::nullopt}, {"12,5", std::nullopt},
        {"-", std::nullopt}, {"$", std::nullopt}, {"1 2", std::nullopt}, {"$100000000", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(parseIniInteger(text), value) << text;
}

} // namespace
