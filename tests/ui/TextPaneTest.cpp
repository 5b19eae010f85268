// The text panes at the widget: what is put in is what is taken out, typed
// and pasted line breaks, copying out of a pane and back in, and the blocks
// the layout gets, kept to the block rule through every kind of edit.
#include "PaneFixture.h"
#include "client/ReceivedText.h"
#include "commands/TextTransforms.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextLayout>
#include <functional>
#include <random>
#include <type_traits>

namespace {

using namespace panetest;

const QString mark(QChar(texttransforms::loneCrMark));

// The receive pane's text of a reply, as the window's one treatment reads:
// every LF gets a CR in front of it, then every tab becomes a space.
QString receivedPaneText(const QString &windowText)
{
    QString out;
    for (const QChar c : windowText)
        out += c == u'\n' ? QStringLiteral("\r\n") : c == u'\t' ? QStringLiteral(" ") : QString(c);
    return out;
}

void pasteInto(QPlainTextEdit &editor, const QString &clip)
{
    QApplication::clipboard()->setText(clip);
    QTest::keySequence(&editor, QKeySequence::Paste);
}

static_assert(!std::is_convertible_v<TextPane *, QPlainTextEdit *>,
              "the pane's text goes in and out only through its own operations");

class TextPaneTest : public PaneTest {};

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
        QStringLiteral("€‰№ё\u0098"),
    };
    for (const QString &text : cases) {
        pane.setPaneText(text);
        EXPECT_EQ(pane.paneText(), text) << text.toStdString();
    }
}

TEST_F(TextPaneTest, ALoneCrIsAVisibleMarkNotALineBreak)
{
    pane.setPaneText("A\rB");
    EXPECT_EQ(document().blockCount(), 1);
    EXPECT_EQ(editor().toPlainText(), "A" + mark + "B");
    pane.setPaneText("A\r\r\nB");
    EXPECT_EQ(document().blockCount(), 2);
    EXPECT_EQ(document().firstBlock().text(), "A" + mark);
}

TEST_F(TextPaneTest, ALoneLfIsALineBreak)
{
    pane.setPaneText("a\nb\n");
    EXPECT_EQ(pane.paneText(), "a\r\nb\r\n");
}

TEST_F(TextPaneTest, ShiftEnterStartsANewLineLikeEnter)
{
    QTest::keyClicks(&editor(), "a");
    QTest::keyClick(&editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor(), "b");
    QTest::keyClick(&editor(), Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::keyClicks(&editor(), "c");
    QTest::keyClick(&editor(), Qt::Key_Return);
    EXPECT_EQ(pane.paneText(), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE(document().toRawText().contains(QChar::LineSeparator));
}

TEST_F(TextPaneTest, TypingNextToMarksKeepsThem)
{
    pane.setPaneText("A\rB");
    editor().moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor(), "C");
    editor().moveCursor(QTextCursor::Start);
    QTest::keyClick(&editor(), Qt::Key_Right);
    QTest::keyClick(&editor(), Qt::Key_Right); // just after the mark
    QTest::keyClicks(&editor(), "x");
    EXPECT_EQ(pane.paneText(), "A\rxBC");
}

TEST_F(TextPaneTest, PastedTextKeepsItsLoneCrs)
{
    const std::pair<QString, QString> cases[] = {
        {"x\ry", "x\ry"},
        {"A\r\r\nB", "A\r\r\nB"},
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"}, // LF is how other programs break lines
    };
    for (const auto &[clip, text] : cases) {
        pane.clearPane();
        pasteInto(editor(), clip);
        EXPECT_EQ(pane.paneText(), text) << clip.toStdString();
    }
}

TEST_F(TextPaneTest, PasteReplacesTheSelectionAtTheCaret)
{
    pane.setPaneText("one two three");
    caretAt(4);
    caretAt(7, QTextCursor::KeepAnchor);
    pasteInto(editor(), "2\r2");
    EXPECT_EQ(pane.paneText(), "one 2\r2 three");
    EXPECT_EQ(editor().textCursor().position(), 7);
}

TEST_F(TextPaneTest, CopiedTextPastesBackTheSame)
{
    TextPane other("RSMemo", TextPane::VerticalBar::None);
    const QString texts[] = {"A\r\r\nB\r\n", "x\ry\r", "\r\r\r\n\r\n", "plain\r\nlines"};
    for (const QString &text : texts) {
        pane.setPaneText(text);
        editor().selectAll();
        QTest::keySequence(&editor(), QKeySequence::Copy);
        other.clearPane();
        QTest::keySequence(&editorOf(other), QKeySequence::Paste);
        EXPECT_EQ(other.paneText(), text) << text.toStdString();
    }
    pane.setPaneText("plain\r\nlines");
    editor().selectAll();
    QTest::keySequence(&editor(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "plain\nlines") << "other programs get LF line breaks";
}

TEST_F(TextPaneTest, ReportLinesKeepTheirLoneCrsAfterATypedLoneCr)
{
    TextPane report("ReportMemo", TextPane::VerticalBar::Always);
    report.setPaneText("typed\r");
    report.appendLine("error\rtext");
    EXPECT_EQ(report.paneText(), "typed\r\r\nerror\rtext");
}

// A paragraph longer than the layout takes in one block: the pane's text is
// still exactly what was put in, and the blocks keep the rule.
TEST_F(TextPaneTest, AHugeParagraphReadsBackExactlyFromBoundedBlocks)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const QString cases[] = {
        QString(30 * bound + 5, u'x'),                                                // one word, past the budget
        QString("word ").repeated(30 * bound / 5),                                     // cut after spaces
        QString(bound - 1, u'a') + "\r" + QString(bound, u'b') + "\r\r\n" + QString(2 * bound, u'c'),
        QString(bound, u'a') + "\r\n" + QString(bound + 1, u'b'),                     // a break right at the bound
        QString(bound - 1, u'a') + pair + QString(bound, u'b'),                        // a pair across the bound
        "\r" + QString(2 * bound, u'm') + "\r\r",                                      // lone CRs at the ends
    };
    for (const QString &text : cases) {
        pane.setPaneText(text);
        EXPECT_EQ(pane.paneText(), text.contains(pair) ? QString(text).replace(pair, "?") : text)
            << text.left(8).toStdString();
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << text.left(8).toStdString();
    }
    pane.setPaneText(cases[0]);
    EXPECT_GE(document().blockCount(), 31);
    editor().selectAll();
    QTest::keySequence(&editor(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), cases[0]) << "a soft break is not copied";
}

// The receive pane's way in: the reply converted a piece at a time.
TEST_F(TextPaneTest, AHugeReplyGoesInPieceByPieceAsTheReceivedText)
{
    QString received = QString("строка ответа\tс табуляцией\n").repeated(200) + QString(3 * bound, u'ж') + "\r\n" +
                       QString::fromUtf16(u"\U0001F600中") + QString(2 * bound, u'y') + "\r";
    const ReceivedText text(std::u16string_view(reinterpret_cast<const char16_t *>(received.utf16()), received.size()));
    qsizetype from = 0;
    pane.setWidgetText([&](char16_t *out, qsizetype room) {
        return texttransforms::readReceivedAsWidgetText(text, from, out, std::min<qsizetype>(room, 100));
    });
    EXPECT_EQ(pane.paneText(), receivedPaneText(text.windowText()));
    EXPECT_EQ(blockRuleBreaches(pane, bound), "");
}

// The line starts of a paragraph that the toolkit lays out whole, in a box
// like the pane's text box.
QSet<int> lineStartsOfWhole(const QString &paragraph, const QPlainTextEdit &like)
{
    QPlainTextEdit whole;
    whole.setFont(like.font());
    whole.setLineWrapMode(like.lineWrapMode());
    whole.setWordWrapMode(like.wordWrapMode());
    whole.setVerticalScrollBarPolicy(like.verticalScrollBarPolicy());
    whole.setHorizontalScrollBarPolicy(like.horizontalScrollBarPolicy());
    whole.resize(like.size());
    whole.show();
    whole.setPlainText(paragraph);
    EXPECT_EQ(whole.viewport()->width(), like.viewport()->width());
    const QTextBlock block = whole.document()->firstBlock();
    whole.document()->documentLayout()->blockBoundingRect(block); // lays it out
    QSet<int> starts;
    for (int i = 1; i < block.layout()->lineCount(); ++i)
        starts.insert(block.layout()->lineAt(i).textStart());
    return starts;
}

// A paragraph up to the bound is one block; a longer one is cut only where
// a line of it starts, so that no line shows short, as long as finding those
// places is cheap (up to three blocks' worth past the first per change). The
// reply of 4200 x then END, at the bound the panes use, among them.
TEST(TextPaneCuts, AReplyIsCutOnlyWhereALineStarts)
{
    const int realBound = SoftBlocks::defaultBound;
    for (const int b : {PaneTest::bound, realBound}) {
        TextPane pane("RSMemo", TextPane::VerticalBar::None, nullptr, b);
        pane.resize(303, 316);
        pane.show();
        QList<QString> paragraphs = {
            QString(b, u'x'),
            QString(3 * b + 5, u'x'),
            QString("word ").repeated(3 * b / 5),
            QStringLiteral("слово, и ещё ").repeated(3 * b / 13) + QString(b / 2, u'y'),
        };
        if (4203 <= 3 * b)
            paragraphs.append(QString(4200, u'x') + "END");
        for (const QString &paragraph : paragraphs) {
            pane.setWidgetText(piecesOf(paragraph));
            const std::string name = std::to_string(paragraph.size()) + " at bound " + std::to_string(b);
            EXPECT_EQ(pane.paneText(), paragraph) << name;
            EXPECT_EQ(blockRuleBreaches(pane, b), "") << name;
            if (paragraph.size() <= b) {
                EXPECT_EQ(documentOf(pane).blockCount(), 1) << name;
            }
            const QSet<int> starts = lineStartsOfWhole(paragraph, editorOf(pane));
            for (const int cut : softBreakOffsets(pane))
                EXPECT_TRUE(starts.contains(cut)) << name << ": a line ends short at " << cut;
        }
    }
}

// Typing into a full block cuts it where a line starts, from the layout the
// toolkit has just made for the keystroke.
TEST_F(TextPaneTest, TypingIntoAFullBlockCutsItWhereALineStarts)
{
    for (const QString &full : {QString(bound, u'x'), QString("word ").repeated(bound / 5) + "w"}) {
        pane.setPaneText(full);
        ASSERT_EQ(document().blockCount(), 1);
        caretAt(bound / 2);
        QTest::keyClicks(&editor(), "q");
        const QString text = pane.paneText();
        EXPECT_EQ(text, QString(full).insert(bound / 2, u'q'));
        EXPECT_EQ(blockRuleBreaches(pane, bound), "");
        ASSERT_EQ(softBreakOffsets(pane).size(), 1);
        EXPECT_TRUE(lineStartsOfWhole(text, editor()).contains(softBreakOffsets(pane)[0]));
    }
}

// Edits that once broke the rule, at the bound the panes use.
TEST(TextPaneCuts, TheEditsThatBrokeTheBlockRuleKeepIt)
{
    const int b = SoftBlocks::defaultBound;
    TextPane pane("WSMemo", TextPane::VerticalBar::None, nullptr, b);
    pane.resize(303, 316);
    pane.show();
    QPlainTextEdit &editor = editorOf(pane);
    const auto caretAt = [&](int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor) {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(position, mode);
        editor.setTextCursor(cursor);
    };

    // A pasted surrogate pair and line break one before the end of a full block.
    const QString full(b, u'f');
    pane.setPaneText(full + "\r\n" + full);
    caretAt(b - 1);
    pasteInto(editor, QString::fromUtf16(u"\U0001F600\r\nxyz"));
    EXPECT_EQ(pane.paneText(), full.left(b - 1) + "?\r\nxyz" + full.right(1) + "\r\n" + full);
    EXPECT_EQ(blockRuleBreaches(pane, b), "");

    // A lone CR pasted at the start of a full block.
    pane.setPaneText(full + "\r\n" + full);
    caretAt(b + 1);
    pasteInto(editor, "a\rb");
    EXPECT_EQ(pane.paneText(), full + "\r\na\rb" + full);
    EXPECT_EQ(blockRuleBreaches(pane, b), "");

    // The two characters around each soft break deleted, one break after the other.
    pane.setPaneText(QString(64 * b, u'd'));
    QString expected = pane.paneText();
    for (int round = 0; round < 63; ++round) {
        QList<int> separators; // the soft breaks' positions in the document
        for (QTextBlock block = documentOf(pane).firstBlock(); block.isValid(); block = block.next())
            if (followsSoftBreak(block))
                separators.append(block.position() - 1);
        ASSERT_FALSE(separators.isEmpty()) << round;
        const int k = round % int(separators.size());
        caretAt(separators[k] - 1);
        caretAt(separators[k] + 2, QTextCursor::KeepAnchor);
        QTest::keyClick(&editor, Qt::Key_Delete);
        expected.remove(separators[k] - k - 1, 2);
        ASSERT_EQ(pane.paneText(), expected) << round;
        ASSERT_EQ(blockRuleBreaches(pane, b), "") << round;
    }
}

// A paragraph of one and a half blocks, and where the pane cut it: the
// position of its one soft break, which is also its offset in the text.
class TwoBlocks : public TextPaneTest {
protected:
    const QString text = QString(3 * bound / 4, u'a') + QString(3 * bound / 4, u'b');
    int seam = 0;

    void putText()
    {
        pane.setPaneText(text);
        ASSERT_EQ(document().blockCount(), 2);
        ASSERT_TRUE(followsSoftBreak(document().lastBlock()));
        seam = document().lastBlock().position() - 1;
    }
    static QString with(QString text, int at, int removed, const QString &put) { return text.replace(at, removed, put); }
};

// Edits next to a soft break act on the characters the operator sees: the
// break itself is no character to delete, select or step on.
TEST_F(TwoBlocks, EditsAcrossASoftBreakChangeTheTextAsShown)
{
    struct Edit {
        const char *name;
        std::function<void()> act;
        std::function<QString()> expected;
    };
    QPlainTextEdit &e = editor();
    const Edit edits[] = {
        {"Backspace after it", [&] { caretAt(seam + 1); QTest::keyClick(&e, Qt::Key_Backspace); },
         [&] { return with(text, seam - 1, 1, ""); }},
        {"Delete before it", [&] { caretAt(seam); QTest::keyClick(&e, Qt::Key_Delete); }, [&] { return with(text, seam, 1, ""); }},
        {"typing before it", [&] { caretAt(seam); QTest::keyClicks(&e, "X"); }, [&] { return with(text, seam, 0, "X"); }},
        {"typing after it", [&] { caretAt(seam + 1); QTest::keyClicks(&e, "X"); }, [&] { return with(text, seam, 0, "X"); }},
        {"Enter after it", [&] { caretAt(seam + 1); QTest::keyClick(&e, Qt::Key_Return); },
         [&] { return with(text, seam, 0, "\r\n"); }},
        {"Right over it",
         [&] {
             caretAt(seam - 1);
             QTest::keyClick(&e, Qt::Key_Right);
             QTest::keyClick(&e, Qt::Key_Right);
             QTest::keyClicks(&e, "X");
         },
         [&] { return with(text, seam + 1, 0, "X"); }},
        {"Left over it",
         [&] {
             caretAt(seam + 2);
             QTest::keyClick(&e, Qt::Key_Left);
             QTest::keyClick(&e, Qt::Key_Left);
             QTest::keyClicks(&e, "X");
         },
         [&] { return with(text, seam - 1, 0, "X"); }},
        {"a selection over it replaced",
         [&] {
             caretAt(seam - 1);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClicks(&e, "X");
         },
         [&] { return with(text, seam - 1, 2, "X"); }},
        {"Ctrl+Backspace after it", [&] { caretAt(seam + 1); QTest::keyClick(&e, Qt::Key_Backspace, Qt::ControlModifier); },
         [&] { return text.mid(seam); }},
        {"Ctrl+Delete before it", [&] { caretAt(seam); QTest::keyClick(&e, Qt::Key_Delete, Qt::ControlModifier); },
         [&] { return text.left(seam); }},
        {"Ctrl+Right across it",
         [&] {
             caretAt(seam - 1);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ControlModifier);
             QTest::keyClicks(&e, "X");
         },
         [&] { return text + "X"; }},
        {"Ctrl+Left across it",
         [&] {
             caretAt(seam + 2);
             QTest::keyClick(&e, Qt::Key_Left, Qt::ControlModifier);
             QTest::keyClicks(&e, "X");
         },
         [&] { return "X" + text; }},
        {"Ctrl+Shift+Right over it replaced",
         [&] {
             caretAt(seam - 1);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
             QTest::keyClicks(&e, "X");
         },
         [&] { return text.left(seam - 1) + "X"; }},
        {"Backspace where Shift+Left, Shift+Right left no text selected",
         [&] {
             caretAt(seam + 1);
             QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(&e, Qt::Key_Backspace);
         },
         [&] { return with(text, seam - 1, 1, ""); }},
        {"Ctrl+Delete where a selection holds nothing but it",
         [&] {
             caretAt(seam + 1);
             caretAt(seam, QTextCursor::KeepAnchor);
             QTest::keyClick(&e, Qt::Key_Delete, Qt::ControlModifier);
         },
         [&] { return text.left(seam); }},
        {"a huge paste after it",
         [&] {
             caretAt(seam + 1);
             pasteInto(e, QString(30 * bound, u'p'));
         },
         [&] { return with(text, seam, 0, QString(30 * bound, u'p')); }},
        {"a new line where the block after it was emptied",
         [&] {
             caretAt(seam + 1);
             caretAt(document().characterCount() - 1, QTextCursor::KeepAnchor);
             QTest::keyClick(&e, Qt::Key_Delete);
             QTest::keyClick(&e, Qt::Key_Return);
         },
         [&] { return text.left(seam) + "\r\n"; }},
    };
    for (const Edit &edit : edits) {
        putText();
        edit.act();
        EXPECT_EQ(pane.paneText(), edit.expected()) << edit.name;
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << edit.name;
    }
    putText();
    caretAt(seam - 2);
    caretAt(seam + 3, QTextCursor::KeepAnchor);
    QTest::keySequence(&e, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(seam - 2, 4));
}

TEST_F(TwoBlocks, ABlockEmptiedByAnEditLeavesNoEmptyLine)
{
    putText();
    caretAt(seam + 1);
    caretAt(document().characterCount() - 1, QTextCursor::KeepAnchor);
    QTest::keyClick(&editor(), Qt::Key_Delete);
    EXPECT_EQ(document().blockCount(), 1);
    EXPECT_EQ(pane.paneText(), text.left(seam));
}

// A line break put in at a soft break: the text has it, and the pane shows
// no empty line that the text does not have.
TEST_F(TwoBlocks, ALineBreakAtASoftBreakShowsNoEmptyLine)
{
    struct Edit {
        const char *name;
        int after; // the caret before (0) or after (1) the soft break
        std::function<void()> act;
    };
    const Edit edits[] = {
        {"Enter before it", 0, [&] { QTest::keyClick(&editor(), Qt::Key_Return); }},
        {"Enter after it", 1, [&] { QTest::keyClick(&editor(), Qt::Key_Return); }},
        {"a pasted line break before it", 0, [&] { pasteInto(editor(), "\r\n"); }},
        {"a pasted line break after it", 1, [&] { pasteInto(editor(), "\n"); }},
    };
    for (const Edit &edit : edits) {
        putText();
        caretAt(seam + edit.after);
        edit.act();
        EXPECT_EQ(pane.paneText(), with(text, seam, 0, "\r\n")) << edit.name;
        EXPECT_EQ(document().blockCount(), 2) << edit.name;
    }
}

TEST_F(TextPaneTest, AHugeParagraphStillWrapsAtWords)
{
    pane.setPaneText(QString("word ").repeated(3 * bound / 5));
    QApplication::processEvents();
    const QTextBlock first = document().firstBlock();
    document().documentLayout()->blockBoundingRect(first);
    const QTextLayout *layout = first.layout();
    ASSERT_GT(layout->lineCount(), 2);
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        EXPECT_EQ(first.text().at(line.textStart() + line.textLength() - 1), u' ') << "line " << i;
    }
}

TEST_F(TextPaneTest, AReportLineAfterAHugeTypedParagraphGoesOnANewLine)
{
    TextPane report("ReportMemo", TextPane::VerticalBar::Always, nullptr, bound);
    const QString typed(3 * bound, u't');
    report.setPaneText(typed);
    report.appendLine("12:00:00  Client.Connect - успешно");
    EXPECT_EQ(report.paneText(), typed + "\r\n12:00:00  Client.Connect - успешно");
    report.setPaneText(typed + "\r\n");
    report.appendLine("next");
    EXPECT_EQ(report.paneText(), typed + "\r\nnext\r\n");
    EXPECT_EQ(blockRuleBreaches(report, bound), "");
}

// Pastes into a block that is already long: the text is the same as a plain
// paste gives, and the blocks keep the rule however often text goes in
// before the block's end.
TEST_F(TextPaneTest, PastesInsideALongBlockKeepTheBlocksBounded)
{
    const QString x(bound - 24, u'x');
    struct Paste {
        const char *name;
        QString before;
        int at, times;
        QString pasted;
    };
    const Paste pastes[] = {
        {"a block's worth before a block's text", x, 0, 1, QString(bound - 24, u'y')},
        {"again and again at the start", x, 0, 6, QString(190, u'y')},
        {"a huge one in the middle", x, 100, 1, QString("huge paste ").repeated(10000)},
        {"lone CRs in the middle", x, 100, 3, QString(190, u'y') + "\rz"},
    };
    for (const Paste &paste : pastes) {
        pane.setPaneText(paste.before);
        QString expected = paste.before;
        for (int i = 0; i < paste.times; ++i) {
            caretAt(paste.at);
            pasteInto(editor(), paste.pasted);
            expected.insert(paste.at, paste.pasted);
        }
        EXPECT_EQ(pane.paneText(), expected) << paste.name;
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << paste.name;
    }
}

// What an input method commits goes in as typed text does: a line break
// stays a line break, wherever the caret is, and the blocks keep the rule.
TEST_F(TwoBlocks, AnInputMethodCommitIsTextAsTyped)
{
    struct Commit {
        QString before;
        std::function<int()> at; // the caret
        QString commit;
        std::function<QString()> expected;
        int replaceFrom = 0, replaceLength = 0; // relative to the caret
    };
    const Commit commits[] = {
        {"xy", [] { return 1; }, "1\n2", [] { return QString("x1\r\n2y"); }},
        {text, [&] { return seam + 1; }, "1\n2", [&] { return with(text, seam, 0, "1\r\n2"); }}, // just after a soft break
        {text, [&] { return seam - 1; }, "cc", [&] { return with(text, seam - 1, 0, "cc"); }},
        {"x\ry", [] { return 2; }, "z", [] { return QString("x\rzy"); }},
        {"xyz", [] { return 2; }, "Y", [] { return QString("xYz"); }, -1, 1}, // in place of the character before the caret
    };
    for (const Commit &commit : commits) {
        if (commit.before == text)
            putText();
        else
            pane.setPaneText(commit.before);
        caretAt(commit.at());
        const QString expected = commit.expected();
        QInputMethodEvent event;
        event.setCommitString(commit.commit, commit.replaceFrom, commit.replaceLength);
        QApplication::sendEvent(&editor(), &event);
        EXPECT_EQ(pane.paneText(), expected) << commit.commit.toStdString();
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << commit.commit.toStdString();
    }
}

// The same keys in a pane holding soft breaks and in a plain editor holding
// the same text: the texts stay equal, and the pane's blocks keep the rule.
// Seeded and bounded; the caret is put at random places of the text, on
// either side of a soft break.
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
    const QString pieces[] = {"word ", "x", "a.b ", "\r\n", "  ", QStringLiteral("слово, "), "...", "\r"};
    // The pane's position of the plain editor's position: at a soft break, after it or before it.
    const auto paneAt = [this](int wanted, bool afterBreak) {
        int text = 0;
        for (QTextBlock block = document().firstBlock(); block.isValid(); block = block.next()) {
            const int length = block.length() - 1;
            const bool soft = followsSoftBreak(block.next());
            if (wanted < text + length || (wanted == text + length && !(soft && afterBreak)))
                return block.position() + (wanted - text);
            text += length + (soft ? 0 : 1);
        }
        return document().characterCount() - 1;
    };
    QString paneClipboard = "clip", plainClipboard = "clip";
    std::mt19937 random(23);
    for (int round = 0; round < 12; ++round) {
        QString text;
        while (text.size() < 4 * bound)
            text += pieces[random() % std::size(pieces)].repeated(int(random() % 100));
        pane.setPaneText(text);
        plain.setPlainText(texttransforms::paneToWidget(text));
        QString done;
        for (int step = 0; step < 60; ++step) {
            switch (random() % 5) {
            case 0: {
                const int anchor = int(random() % plain.document()->characterCount());
                const int position = random() % 2 ? anchor : int(random() % plain.document()->characterCount());
                QTextCursor cursor = plain.textCursor();
                cursor.setPosition(anchor);
                cursor.setPosition(position, QTextCursor::KeepAnchor);
                plain.setTextCursor(cursor);
                caretAt(paneAt(anchor, random() % 2));
                caretAt(paneAt(position, random() % 2), QTextCursor::KeepAnchor);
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
                cut(editor(), paneClipboard);
                cut(plain, plainClipboard);
                done += " cut-right-paste";
                break;
            }
            case 2:
                QTest::keyClicks(&editor(), "q");
                QTest::keyClicks(&plain, "q");
                done += " q";
                break;
            default: {
                const Key &key = keys[random() % std::size(keys)];
                QTest::keyClick(&editor(), key.key, key.modifiers);
                QTest::keyClick(&plain, key.key, key.modifiers);
                done += " " + QKeySequence(key.key | key.modifiers).toString();
            }
            }
            if (pane.paneText() != texttransforms::widgetToPane(plain.toPlainText())) {
                ADD_FAILURE() << "round " << round << ", after" << done.right(300).toStdString();
                break;
            }
            const std::string breaches = blockRuleBreaches(pane, bound);
            if (!breaches.empty()) {
                ADD_FAILURE() << "round " << round << ", after" << done.right(300).toStdString() << ": " << breaches;
                break;
            }
        }
    }
}

TEST_F(TextPaneTest, AReadOnlyPaneTakesNoWordMoves)
{
    pane.setPaneText(QString(2 * bound, u'a'));
    editor().setReadOnly(true);
    QTest::keyClick(&editor(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(editor().textCursor().hasSelection());
}

} // namespace
