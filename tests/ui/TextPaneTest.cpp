// The text panes at the widget: what is put in is what is taken out, typed
// and pasted line breaks, and copying out of a pane and back in.
#include "commands/TextTransforms.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

const QString mark(QChar(texttransforms::loneCrMark));

class TextPaneTest : public ::testing::Test {
protected:
    TextPaneTest()
    {
        pane.resize(303, 316);
        pane.show();
        QApplication::setActiveWindow(&pane);
        pane.setFocus();
    }
    TextPane pane{"WSMemo", TextPane::VerticalBar::None};
};

TEST_F(TextPaneTest, TextPutInIsTextTakenOut)
{
    const QString cases[] = {
        "",
        "A\r\r\nB",                       // the receive pane's CR CR LF
        "A\rB",                           // a lone CR
        "\r",
        "\r\r",
        "end\r",
        "\r\n",
        "x\r\r\r\ny",
        "first\r\n\r\nthird\r\n",
        QStringLiteral("Привет\r\nмир\t!"),
        "own " + mark + " mark",          // the mark character as text of its own
        "a\r" + mark + "\r\nb" + mark,
        mark + mark + "\r",
    };
    for (const QString &text : cases) {
        pane.setPaneText(text);
        EXPECT_EQ(pane.paneText(), text) << text.toStdString();
    }
}

TEST_F(TextPaneTest, ALoneCrIsAVisibleMarkNotALineBreak)
{
    pane.setPaneText("A\rB");
    EXPECT_EQ(pane.document()->blockCount(), 1);
    EXPECT_EQ(pane.toPlainText(), "A" + mark + "B");
    pane.setPaneText("A\r\r\nB");
    EXPECT_EQ(pane.document()->blockCount(), 2);
    EXPECT_EQ(pane.document()->firstBlock().text(), "A" + mark);
}

TEST_F(TextPaneTest, ALoneLfIsALineBreak)
{
    pane.setPaneText("a\nb\n");
    EXPECT_EQ(pane.paneText(), "a\r\nb\r\n");
}

TEST_F(TextPaneTest, ShiftEnterStartsANewLineLikeEnter)
{
    QTest::keyClicks(&pane, "a");
    QTest::keyClick(&pane, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&pane, "b");
    QTest::keyClick(&pane, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::keyClicks(&pane, "c");
    QTest::keyClick(&pane, Qt::Key_Return);
    EXPECT_EQ(pane.paneText(), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE(pane.document()->toRawText().contains(QChar::LineSeparator));
}

TEST_F(TextPaneTest, TypingNextToMarksKeepsThem)
{
    pane.setPaneText("A\rB");
    pane.moveCursor(QTextCursor::End);
    QTest::keyClicks(&pane, "C");
    pane.moveCursor(QTextCursor::Start);
    QTest::keyClick(&pane, Qt::Key_Right);
    QTest::keyClick(&pane, Qt::Key_Right); // just after the mark
    QTest::keyClicks(&pane, "x");
    EXPECT_EQ(pane.paneText(), "A\rxBC");
}

TEST_F(TextPaneTest, PastedTextKeepsItsLoneCrs)
{
    const std::pair<QString, QString> cases[] = {
        {"x\ry", "x\ry"},
        {"A\r\r\nB", "A\r\r\nB"},
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"}, // LF is how other programs break lines
        {"own " + mark, "own " + mark},
    };
    for (const auto &[clip, text] : cases) {
        pane.clearPane();
        QApplication::clipboard()->setText(clip);
        QTest::keySequence(&pane, QKeySequence::Paste);
        EXPECT_EQ(pane.paneText(), text) << clip.toStdString();
    }
}

TEST_F(TextPaneTest, PasteReplacesTheSelectionAtTheCaret)
{
    pane.setPaneText("one two three");
    QTextCursor cursor = pane.textCursor();
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    pane.setTextCursor(cursor);
    QApplication::clipboard()->setText("2\r2");
    QTest::keySequence(&pane, QKeySequence::Paste);
    EXPECT_EQ(pane.paneText(), "one 2\r2 three");
    EXPECT_EQ(pane.textCursor().position(), 7);
}

TEST_F(TextPaneTest, CopiedTextPastesBackTheSame)
{
    TextPane other("RSMemo", TextPane::VerticalBar::None);
    const QString texts[] = {"A\r\r\nB\r\n", "x\ry\r", "\r\r\r\n\r\n", "own " + mark + "\r" + mark, "plain\r\nlines"};
    for (const QString &text : texts) {
        pane.setPaneText(text);
        pane.selectAll();
        QTest::keySequence(&pane, QKeySequence::Copy);
        other.clearPane();
        QTest::keySequence(&other, QKeySequence::Paste);
        EXPECT_EQ(other.paneText(), text) << text.toStdString();
    }
    pane.setPaneText("plain\r\nlines");
    pane.selectAll();
    QTest::keySequence(&pane, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "plain\nlines") << "other programs get LF line breaks";
}

TEST_F(TextPaneTest, ReportLinesKeepTheirLoneCrsAfterAMarkOfItsOwn)
{
    TextPane report("ReportMemo", TextPane::VerticalBar::Always);
    report.setPaneText("typed " + mark);
    report.appendLine("error\rtext");
    EXPECT_EQ(report.paneText(), "typed " + mark + "\r\nerror\rtext");
}

} // namespace
