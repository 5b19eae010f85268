// The text panes at the widget: what is put in is what is taken out, typed
// and pasted line breaks, and copying out of a pane and back in.
#include "client/ReceivedText.h"
#include "commands/TextTransforms.h"
#include "ui/SoftBlockWriter.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <random>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

const QString mark(QChar(texttransforms::loneCrMark));
constexpr qsizetype longest = SoftBlockWriter::longest;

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

// A paragraph longer than the layout takes in one block: the pane's text is
// still exactly what was put in, and no block the layout gets is longer.
TEST_F(TextPaneTest, AHugeParagraphReadsBackExactlyFromBoundedBlocks)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const QString cases[] = {
        QString(3 * longest + 5, u'x'),                                               // one word
        QString("word ").repeated(3 * longest / 5),                                    // cut after spaces
        QString(longest - 1, u'a') + "\r" + QString(longest, u'b') + "\r\r\n" + QString(2 * longest, u'c'),
        QString(longest, u'a') + "\r\n" + QString(longest + 1, u'b'),                 // a break right at the limit
        QString(longest - 1, u'a') + pair + QString(longest, u'b'),                    // a pair across the limit
        mark + QString(2 * longest, u'm') + mark + "\r",                                // marks of their own
    };
    for (const QString &text : cases) {
        pane.setPaneText(text);
        EXPECT_EQ(pane.paneText(), text) << text.left(8).toStdString();
        for (QTextBlock block = pane.document()->firstBlock(); block.isValid(); block = block.next())
            EXPECT_LE(block.length() - 1, longest + 1);
    }
    pane.setPaneText(cases[0]);
    EXPECT_EQ(pane.document()->blockCount(), 4);
    pane.selectAll();
    QTest::keySequence(&pane, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), cases[0]) << "a soft break is not copied";
}

// The receive pane's way in: the reply converted a piece at a time.
TEST_F(TextPaneTest, AHugeReplyGoesInPieceByPieceAsTheReceivedText)
{
    QString received = QString("строка ответа\tс табуляцией\n").repeated(2000) + QString(3 * longest, u'ж') + "\r\n" +
                       QString::fromUtf16(u"\U0001F600中") + QString(2 * longest, u'y') + "\r";
    const ReceivedText text(std::u16string_view(reinterpret_cast<const char16_t *>(received.utf16()), received.size()));
    qsizetype from = 0;
    pane.setWidgetText([&](char16_t *out, qsizetype room) {
        return texttransforms::readReceivedAsWidgetText(text, from, out, std::min<qsizetype>(room, 1000));
    });
    EXPECT_EQ(pane.paneText(), texttransforms::receivedToPane(text.windowText()));
}

// Edits next to a soft break act on the characters the operator sees: the
// break itself is no character to delete, select or step on.
TEST_F(TextPaneTest, EditsAcrossASoftBreakChangeTheTextAsShown)
{
    const QString a(longest, u'a'), b(longest, u'b');
    const int seam = int(longest); // the soft break's position in the widget
    const auto at = [this](int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor) {
        QTextCursor cursor = pane.textCursor();
        cursor.setPosition(position, mode);
        pane.setTextCursor(cursor);
    };
    struct Edit {
        const char *name;
        std::function<void()> act;
        QString expected;
    };
    const Edit edits[] = {
        {"Backspace after it", [&] { at(seam + 1); QTest::keyClick(&pane, Qt::Key_Backspace); },
         a.left(longest - 1) + b},
        {"Delete before it", [&] { at(seam); QTest::keyClick(&pane, Qt::Key_Delete); }, a + b.left(longest - 1)},
        {"typing before it", [&] { at(seam); QTest::keyClicks(&pane, "X"); }, a + "X" + b},
        {"typing after it", [&] { at(seam + 1); QTest::keyClicks(&pane, "X"); }, a + "X" + b},
        {"Enter after it", [&] { at(seam + 1); QTest::keyClick(&pane, Qt::Key_Return); }, a + "\r\n" + b},
        {"Right over it",
         [&] {
             at(seam - 1);
             QTest::keyClick(&pane, Qt::Key_Right);
             QTest::keyClick(&pane, Qt::Key_Right);
             QTest::keyClicks(&pane, "X");
         },
         a + "bX" + b.left(longest - 1)},
        {"Left over it",
         [&] {
             at(seam + 2);
             QTest::keyClick(&pane, Qt::Key_Left);
             QTest::keyClick(&pane, Qt::Key_Left);
             QTest::keyClicks(&pane, "X");
         },
         a.left(longest - 1) + "Xa" + b},
        {"a selection over it replaced",
         [&] {
             at(seam - 1);
             QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClicks(&pane, "X");
         },
         a.left(longest - 1) + "X" + b.left(longest - 1)},
        {"Ctrl+Backspace after it", [&] { at(seam + 1); QTest::keyClick(&pane, Qt::Key_Backspace, Qt::ControlModifier); },
         b},
        {"Ctrl+Delete before it", [&] { at(seam); QTest::keyClick(&pane, Qt::Key_Delete, Qt::ControlModifier); }, a},
        {"Ctrl+Right across it",
         [&] {
             at(seam - 1);
             QTest::keyClick(&pane, Qt::Key_Right, Qt::ControlModifier);
             QTest::keyClicks(&pane, "X");
         },
         a + b + "X"},
        {"Ctrl+Left across it",
         [&] {
             at(seam + 2);
             QTest::keyClick(&pane, Qt::Key_Left, Qt::ControlModifier);
             QTest::keyClicks(&pane, "X");
         },
         "X" + a + b},
        {"Ctrl+Shift+Right over it replaced",
         [&] {
             at(seam - 1);
             QTest::keyClick(&pane, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
             QTest::keyClicks(&pane, "X");
         },
         a.left(longest - 1) + "X"},
        {"Backspace where Shift+Left, Shift+Right left no text selected",
         [&] {
             at(seam + 1);
             QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(&pane, Qt::Key_Backspace);
         },
         a.left(longest - 1) + b},
        {"Ctrl+Delete where a selection holds nothing but it",
         [&] {
             at(seam + 1);
             at(seam, QTextCursor::KeepAnchor);
             QTest::keyClick(&pane, Qt::Key_Delete, Qt::ControlModifier);
         },
         a},
        {"a huge paste after it",
         [&] {
             QApplication::clipboard()->setText(QString(3 * longest, u'p'));
             at(seam + 1);
             QTest::keySequence(&pane, QKeySequence::Paste);
         },
         a + QString(3 * longest, u'p') + b},
        {"a new line where the block after it was emptied",
         [&] {
             at(seam + 1);
             at(2 * seam + 1, QTextCursor::KeepAnchor);
             QTest::keyClick(&pane, Qt::Key_Delete);
             QTest::keyClick(&pane, Qt::Key_Return);
         },
         a + "\r\n"},
    };
    for (const Edit &edit : edits) {
        pane.setPaneText(a + b);
        ASSERT_EQ(pane.document()->blockCount(), 2);
        ASSERT_TRUE(SoftBlockWriter::isSoftBreak(*pane.document(), seam));
        edit.act();
        EXPECT_EQ(pane.paneText(), edit.expected) << edit.name;
    }
    pane.setPaneText(a + b);
    at(seam - 2);
    at(seam + 3, QTextCursor::KeepAnchor);
    QTest::keySequence(&pane, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "aabb");
}

TEST_F(TextPaneTest, ABlockEmptiedByAnEditLeavesNoEmptyLine)
{
    const QString a(longest, u'a'), b(longest, u'b');
    pane.setPaneText(a + b);
    QTextCursor cursor = pane.textCursor();
    cursor.setPosition(int(longest) + 1);
    cursor.setPosition(2 * int(longest) + 1, QTextCursor::KeepAnchor);
    pane.setTextCursor(cursor);
    QTest::keyClick(&pane, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(pane.document()->blockCount(), 1);
    EXPECT_EQ(pane.paneText(), a);
}

// A line break put in at a soft break: the text has it, and the pane shows
// no empty line that the text does not have.
TEST_F(TextPaneTest, ALineBreakAtASoftBreakShowsNoEmptyLine)
{
    const QString a(longest, u'a'), b(longest, u'b');
    const int seam = int(longest);
    struct Edit {
        const char *name;
        int at;
        std::function<void()> act;
    };
    const Edit edits[] = {
        {"Enter before it", seam, [&] { QTest::keyClick(&pane, Qt::Key_Return); }},
        {"Enter after it", seam + 1, [&] { QTest::keyClick(&pane, Qt::Key_Return); }},
        {"a pasted line break before it", seam, [&] { pane.insertPaneText("\r\n"); }},
        {"a pasted line break after it", seam + 1, [&] { pane.insertPaneText("\r\n"); }},
    };
    for (const Edit &edit : edits) {
        pane.setPaneText(a + b);
        QTextCursor cursor = pane.textCursor();
        cursor.setPosition(edit.at);
        pane.setTextCursor(cursor);
        edit.act();
        QApplication::processEvents();
        EXPECT_EQ(pane.paneText(), a + "\r\n" + b) << edit.name;
        EXPECT_EQ(pane.document()->blockCount(), 2) << edit.name;
    }
}

TEST_F(TextPaneTest, AHugeParagraphStillWrapsAtWords)
{
    pane.setPaneText(QString("word ").repeated(3 * longest / 5));
    QApplication::processEvents();
    const QTextBlock first = pane.document()->firstBlock();
    const QTextLayout *layout = first.layout();
    ASSERT_GT(layout->lineCount(), 10);
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        EXPECT_EQ(first.text().at(line.textStart() + line.textLength() - 1), u' ') << "line " << i;
    }
}

TEST_F(TextPaneTest, AReportLineAfterAHugeTypedParagraphGoesOnANewLine)
{
    TextPane report("ReportMemo", TextPane::VerticalBar::Always);
    const QString typed(3 * longest, u't');
    report.setPaneText(typed);
    report.appendLine("12:00:00  Client.Connect - успешно");
    EXPECT_EQ(report.paneText(), typed + "\r\n12:00:00  Client.Connect - успешно");
    report.setPaneText(typed + "\r\n");
    report.appendLine("next");
    EXPECT_EQ(report.paneText(), typed + "\r\nnext\r\n");
}

// Pastes into a block that is already long: the text is the same as a plain
// paste gives, and no block the layout gets is longer than the bound, however
// often text goes in before the block's end.
TEST_F(TextPaneTest, PastesInsideALongBlockKeepTheBlocksBounded)
{
    const QString x(longest - 96, u'x');
    struct Paste {
        const char *name;
        QString before;
        int at, times;
        QString pasted;
    };
    const Paste pastes[] = {
        {"a block's worth before a block's text", x, 0, 1, QString(longest - 96, u'y')},
        {"again and again at the start", x, 0, 6, QString(3000, u'y')},
        {"a huge one in the middle", x, 2000, 1, QString("huge paste ").repeated(100000)},
        {"marks of their own in the middle", x, 2000, 3, QString(3000, u'y') + mark + "z"},
    };
    for (const Paste &paste : pastes) {
        pane.setPaneText(paste.before);
        QString expected = paste.before;
        for (int i = 0; i < paste.times; ++i) {
            QTextCursor cursor = pane.textCursor();
            cursor.setPosition(paste.at);
            pane.setTextCursor(cursor);
            pane.insertPaneText(paste.pasted);
            expected.insert(paste.at, paste.pasted);
        }
        EXPECT_EQ(pane.paneText(), expected) << paste.name;
        int longestBlock = 0;
        for (QTextBlock block = pane.document()->firstBlock(); block.isValid(); block = block.next())
            longestBlock = std::max(longestBlock, block.length() - 1);
        EXPECT_LE(longestBlock, longest + 1) << paste.name;
    }
}

// What an input method commits goes in as typed text does: a mark character
// stays itself, a line break stays a line break, wherever the caret is.
TEST_F(TextPaneTest, AnInputMethodCommitIsTextAsTyped)
{
    const QString a(longest, u'a'), b(longest, u'b');
    struct Commit {
        QString before;
        int at;
        QString commit;
        QString expected;
        int replaceFrom = 0, replaceLength = 0; // relative to the caret
    };
    const Commit commits[] = {
        {"xy", 1, mark, "x" + mark + "y"},
        {"xy", 1, "1\n2", "x1\r\n2y"},
        {a + b, int(longest) + 1, "1\n2", a + "1\r\n2" + b}, // just after a soft break
        {a + b, int(longest) + 1, mark, a + mark + b},
        {"x\ry", 2, mark, "x\r" + mark + "y"},
        {"xyz", 2, mark, "x" + mark + "z", -1, 1}, // in place of the character before the caret
        {"xyz", 2, "Y", "xYz", -1, 1},
    };
    for (const Commit &commit : commits) {
        pane.setPaneText(commit.before);
        QTextCursor cursor = pane.textCursor();
        cursor.setPosition(commit.at);
        pane.setTextCursor(cursor);
        QInputMethodEvent event;
        event.setCommitString(commit.commit, commit.replaceFrom, commit.replaceLength);
        QApplication::sendEvent(&pane, &event);
        EXPECT_EQ(pane.paneText(), commit.expected) << commit.commit.toStdString() << " at " << commit.at;
    }
}

// The same keys in a pane holding soft breaks and in a plain editor holding
// the same text: the texts stay equal. Seeded and bounded; the caret is put
// at random places of the text, on either side of a soft break.
TEST_F(TextPaneTest, KeysActOnTheTextAsAPlainEditorDoes)
{
    QPlainTextEdit plain;
    plain.setUndoRedoEnabled(false);
    plain.resize(pane.size());
    plain.show();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {
        {Qt::Key_Backspace, Qt::NoModifier},   {Qt::Key_Delete, Qt::NoModifier},
        {Qt::Key_Backspace, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ControlModifier},
        {Qt::Key_Left, Qt::NoModifier},        {Qt::Key_Right, Qt::NoModifier},
        {Qt::Key_Left, Qt::ShiftModifier},     {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Left, Qt::ControlModifier},   {Qt::Key_Right, Qt::ControlModifier},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Return, Qt::NoModifier},      {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_Home, Qt::ControlModifier},   {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
    };
    const QString pieces[] = {"word ", "x", "a.b ", "\r\n", "  ", QStringLiteral("слово, "), "...",
                              "\r", QString::fromUtf16(u"\U0001F600")};
    // The pane's position of the plain editor's position: at a soft break, after it or before it.
    const auto paneAt = [this](int wanted, bool afterBreak) {
        int text = 0;
        for (QTextBlock block = pane.document()->firstBlock(); block.isValid(); block = block.next()) {
            const int length = block.length() - 1;
            const bool soft = SoftBlockWriter::isSoftBreak(*pane.document(), block.position() + length);
            if (wanted < text + length || (wanted == text + length && !(soft && afterBreak)))
                return block.position() + (wanted - text);
            text += length + (soft ? 0 : 1);
        }
        return pane.document()->characterCount() - 1;
    };
    QString paneClipboard = "clip", plainClipboard = "clip";
    std::mt19937 random(23);
    for (int round = 0; round < 12; ++round) {
        QString text;
        while (text.size() < 3 * longest)
            text += pieces[random() % std::size(pieces)].repeated(int(random() % 1500));
        pane.setPaneText(text);
        plain.setPlainText(texttransforms::paneToWidget(text));
        QString done;
        for (int step = 0; step < 50; ++step) {
            switch (random() % 5) {
            case 0: {
                const int anchor = int(random() % plain.document()->characterCount());
                const int position = random() % 2 ? anchor : int(random() % plain.document()->characterCount());
                QTextCursor cursor = plain.textCursor();
                cursor.setPosition(anchor);
                cursor.setPosition(position, QTextCursor::KeepAnchor);
                plain.setTextCursor(cursor);
                cursor = pane.textCursor();
                cursor.setPosition(paneAt(anchor, random() % 2));
                cursor.setPosition(paneAt(position, random() % 2), QTextCursor::KeepAnchor);
                pane.setTextCursor(cursor);
                done += QString(" @%1").arg(position);
                break;
            }
            case 1: {
                // Cut and paste back elsewhere, each widget with a clipboard of its own.
                const auto cut = [](QPlainTextEdit &widget, QString &clipboard) {
                    if (widget.textCursor().hasSelection()) {
                        QTest::keySequence(&widget, QKeySequence::Cut);
                        clipboard = QApplication::clipboard()->text();
                    }
                    QTest::keyClick(&widget, Qt::Key_Right, Qt::ControlModifier);
                    QApplication::clipboard()->setText(clipboard);
                    QTest::keySequence(&widget, QKeySequence::Paste);
                };
                cut(pane, paneClipboard);
                cut(plain, plainClipboard);
                done += " cut-right-paste";
                break;
            }
            case 2:
                QTest::keyClicks(&pane, "q");
                QTest::keyClicks(&plain, "q");
                done += " q";
                break;
            default: {
                const Key &key = keys[random() % std::size(keys)];
                QTest::keyClick(&pane, key.key, key.modifiers);
                QTest::keyClick(&plain, key.key, key.modifiers);
                done += " " + QKeySequence(key.key | key.modifiers).toString();
            }
            }
            QApplication::processEvents();
            if (pane.paneText() != texttransforms::widgetToPane(plain.toPlainText())) {
                ADD_FAILURE() << "round " << round << ", after" << done.right(300).toStdString();
                break;
            }
        }
    }
}

TEST_F(TextPaneTest, AReadOnlyPaneTakesNoWordMoves)
{
    pane.setPaneText(QString(2 * longest, u'a'));
    pane.setReadOnly(true);
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(pane.textCursor().hasSelection());
}

} // namespace
