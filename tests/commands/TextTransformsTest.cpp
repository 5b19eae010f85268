/*
 * Pins the text conversions between the client's received text, the receive pane's widget form and
 * its CRLF pane form. Also covers how a file's bytes become send-pane text, and timetext
 * formatting. Received text becomes pane text by turning every LF into CRLF and then every tab
 * into a space. readReceivedAsWidgetText must give the same widget form, in pieces of any buffer
 * size, as paneToWidget does on that pane text. Pane and widget forms round-trip, with a CR not
 * followed by LF kept as loneCrMark.
 */
#include "client/ReceivedText.h"
#include "commands/TextTransforms.h"
#include "commands/TimeText.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct ReceiveCase {
    QString in;
    QString out;
};

// The receive pane's text of a reply, as the read command makes it: the
// reply's window text in the widget's form, read back as pane text.
QString receivedPaneText(const QString &reply)
{
    // Works on a copy, since the in-place conversion writes through data(), which detaches the
    // copy from reply.
    QString widget = reply;
    texttransforms::receivedToWidgetInPlace(reinterpret_cast<char16_t *>(widget.data()), widget.size());
    return texttransforms::widgetToPane(widget);
}

// The same as the treatment reads, one step after the other.
QString receivedPaneTextByTheSteps(const QString &reply)
{
    // LF becomes CRLF first, and an existing CRLF gains another CR: "x\r\ny" gives "x\r\r\ny".
    QString crLf;
    for (const QChar c : reply)
        crLf += c == u'\n' ? QStringLiteral("\r\n") : QString(c);
    // Tabs are replaced only after the line breaks, each by one space: "\t\t" gives two spaces.
    return crLf.replace(u'\t', u' ');
}

TEST(ReceivedPaneText, EveryLfBecomesCrLfThenEveryTabASpace)
{
    const ReceiveCase cases[] = {
        {"A\nB\tC", "A\r\nB C"},
        {"x\r\ny", "x\r\r\ny"},
        {"", ""},
        {"\n\n", "\r\n\r\n"},
        {"\t\t", "  "},
        {"без перевода", "без перевода"},
        {"хвост\n", "хвост\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(receivedPaneText(c.in), c.out) << c.in.toStdString();
}

TEST(FileBytesToPane, MakesEveryLineBreakCrLfAndStopsAtTheFirstZero)
{
    // Each LF, CR or CRLF becomes one CRLF: "\n\r\r\n\r" reads as LF, CR, CRLF, CR, giving four
    // CRLFs. Everything from the first zero byte on is dropped, and the UTF-8 BOM bytes are kept
    // as they are.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"\n\r\r\n\r", "\r\n\r\n\r\n\r\n"},
        {"", ""},
        {QByteArray("ab\0cd\n", 6), "ab"},
        {QByteArray("\0", 1), ""},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"\n\n\n", "\r\n\r\n\r\n"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(texttransforms::fileBytesToPane(in), out) << in.toHex().toStdString();
}

TEST(FileBytesToPane, LongFileWithoutCrStaysLinear)
{
    // 200000 LF-only lines: each LF gains exactly one CR, so the output is 200000 bytes longer
    // than the input.
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "line\n";
    const QByteArray out = texttransforms::fileBytesToPane(big);
    EXPECT_EQ(out.size(), big.size() + 200000);
    EXPECT_TRUE(out.endsWith("line\r\n"));
}

TEST(PaneWidgetForms, RoundTripCrLfTexts)
{
    // Includes lone CRs, at the end and next to pairs, which come back only through the mark.
    for (const QString &pane : {QString("a\r\nb"), QString(), QString("\r\n"), QString("x\r\r\ny"), QString("a\rb"),
                                QString("\r"), QString("\r\r\n\r")})
        EXPECT_EQ(texttransforms::widgetToPane(texttransforms::paneToWidget(pane)), pane);
}

TEST(PaneWidgetForms, ALoneCrBecomesTheMarkAndEachPairOneBreak)
{
    // A CRLF pair becomes one "\n", a lone CR becomes the mark, and a lone LF stays as it is. In
    // "x\r\r\ny" the first CR is lone and the following pair is one break.
    const QString mark(QChar(texttransforms::loneCrMark));
    const std::pair<QString, QString> cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a" + mark + "b"},
        {"x\r\r\ny", "x" + mark + "\ny"},
        {"end\r", "end" + mark},
        {"lf\nalone", "lf\nalone"},
    };
    for (const auto &[pane, widget] : cases)
        EXPECT_EQ(texttransforms::paneToWidget(pane), widget) << pane.toStdString();
    // widgetToPane also takes a Unicode paragraph separator as a break: "a", separator, "b", mark
    // gives "a\r\nb\r".
    EXPECT_EQ(texttransforms::widgetToPane(QString("a") + QChar::ParagraphSeparator + "b" + mark), "a\r\nb\r");
}

TEST(TimeText, TwoDigitsEachJoinedByTheSeparator)
{
    // Hours, minutes and seconds are each padded to two digits, with the given separator between
    // them.
    EXPECT_EQ(timetext::format(QTime(14, 5, 9), u':'), "14:05:09");
    EXPECT_EQ(timetext::format(QTime(0, 0, 0), u'.'), "00.00.00");
    EXPECT_EQ(timetext::format(QTime(23, 59, 59), u':'), "23:59:59");
    // now() uses the same two-digit form, so its text always has 8 characters.
    EXPECT_EQ(timetext::now().size(), 8);
}

// The receive pane's one pass: what the pane would make of the pane text,
// in pieces of any size, the window's code-page limit included.
TEST(ReceivedToWidget, IsThePaneTextInTheWidgetsFormPieceByPiece)
{
    // Cases include surrogate pairs, a CJK character, and repeated text longer than the small
    // buffers, so characters and breaks fall across piece boundaries.
    const QString cases[] = {
        "A\nB\tC",
        "x\r\ny",
        "\r",
        "\r\r\n\n",
        "",
        QString("строка\r\n").repeated(5) + "\tконец\r",
        QString("abcdefg\r\t\n").repeated(9),
        QString::fromUtf16(u"a\U0001F600b中\u00e9\r\n\t") + QString(20, u'z') + QString::fromUtf16(u"\U0001F600"),
    };
    for (const QString &received : cases) {
        // expected is built from windowText, the same text the pane conversion sees, and not from
        // the raw reply.
        const ReceivedText text(std::u16string_view(reinterpret_cast<const char16_t *>(received.utf16()), received.size()));
        const QString expected = texttransforms::paneToWidget(receivedPaneTextByTheSteps(text.windowText()));
        // Small rooms force many pieces, so piece ends land at varied positions; 4096 takes each
        // case in one piece.
        for (const qsizetype room : {2, 3, 7, 8, 9, 4096}) {
            std::vector<char16_t> buffer(static_cast<size_t>(room));
            QString widget;
            qsizetype from = 0;
            // from changes only through readReceivedAsWidgetText; a return of 0 or less ends the
            // loop, and each positive n is the count of characters written into buffer.
            for (qsizetype n; (n = texttransforms::readReceivedAsWidgetText(text, from, buffer.data(), room)) > 0;)
                widget += QStringView(buffer.data(), n);
            EXPECT_EQ(widget, expected) << received.toStdString() << " in pieces of " << room;
        }
    }
}

} // namespace
