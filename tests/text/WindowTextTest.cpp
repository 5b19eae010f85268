// Text crossing between the window and the component: limited to what the
// window's code page holds, in one pass, one '?' per character it cannot.
#include "client/WindowText.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowText, ReceivedTextIsLimitedToTheCodePageOneQuestionMarkPerCharacter)
{
    const std::u16string received = std::u16string(u"Ж😀x✓\u0098") + u'\xD800' + u"\r\n";
    EXPECT_EQ(windowtext::fromAutomation(received), QString::fromUtf16(u"Ж?x?\u0098?\r\n"));
    EXPECT_EQ(windowtext::fromAutomation(u""), QString());
}

TEST(WindowText, TypedTextIsLimitedTheSameWayOnItsWayOut)
{
    EXPECT_EQ(windowtext::toAutomation(QString::fromUtf16(u"Ёж 😀 中")), u"Ёж ? ?");
}

TEST(WindowText, EveryCodePageByteBecomesOneCharacter)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString text = windowtext::fromCodePage(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x98], QChar(0x98));
    EXPECT_EQ(text[0xE6], QChar(u'ж'));
    EXPECT_EQ(windowtext::toAutomation(text), std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), 256));
}

} // namespace
