// What the operator does in a pane, offscreen: text the code page cannot hold
// becomes '?' however it comes in, a line separator is a line break, a double
// click selects a word, Ctrl+Z undoes the operator's edits (and nothing the
// program put in), and a lone CR shows as a mark.
#include "PaneFixture.h"
#include "client/WindowText.h"
#include "commands/TextTransforms.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using namespace panetest;

class PaneEditing : public PaneTest {
protected:
    // The ways text comes in from the operator, each at the caret.
    struct Entry {
        const char *name;
        std::function<void(PaneEditing &, const QString &)> put;
    };
    static const std::vector<Entry> &entries()
    {
        static const std::vector<Entry> all = {
            {"typed", [](PaneEditing &t, const QString &text) { t.type(text); }},
            {"pasted",
             [](PaneEditing &t, const QString &text) {
                 QApplication::clipboard()->setText(text);
                 QTest::keySequence(&t.editor(), QKeySequence::Paste);
             }},
            {"dropped", [](PaneEditing &t, const QString &text) { t.drop(text); }},
            {"committed by an input method",
             [](PaneEditing &t, const QString &text) {
                 QInputMethodEvent event;
                 event.setCommitString(text);
                 QApplication::sendEvent(&t.editor(), &event);
             }},
        };
        return all;
    }
    // One key per character, as a keyboard sends it (a surrogate pair whole).
    void type(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, &editor(), Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    }
    void drop(const QString &text)
    {
        QMimeData data;
        data.setText(text);
        const QPointF at = editor().cursorRect().center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor().viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor().viewport(), &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor().viewport(), &dropped);
    }
    void undo() { QTest::keySequence(&editor(), QKeySequence::Undo); }
    void redo() { QTest::keySequence(&editor(), QKeySequence::Redo); }
};

// What the pane shows is what it sends: the component gets the pane's text
// unchanged.
TEST_F(PaneEditing, CharactersTheCodePageCannotHoldBecomeQuestionMarksAsTheyEnter)
{
    const QString mark(QChar(texttransforms::loneCrMark));
    const std::pair<QString, QString> texts[] = {
        {QStringLiteral("a✓b€"), QStringLiteral("a?b€")},
        {QString::fromUtf16(u"x\U0001F600y"), "x?y"},
        {"own " + mark, "own ?"}, // the mark character is no lone CR
        {QStringLiteral("Ёж\u00a0№"), QStringLiteral("Ёж\u00a0№")},
    };
    for (const Entry &entry : entries()) {
        for (const auto &[in, shown] : texts) {
            pane.clearPane();
            entry.put(*this, in);
            const QString text = pane.paneText();
            EXPECT_EQ(text, shown) << entry.name << " " << in.toStdString();
            EXPECT_EQ(windowtext::toAutomation(text), text.toStdU16String()) << entry.name << ": what is sent";
        }
    }
}

// The toolkit's own ways in (its context menu can insert control
// characters) are held to the same rule once the event that made the change
// is handled: here the toolkit's insertion, then an event.
TEST_F(PaneEditing, TextTheToolkitPutsInIsHeldToTheCodePageToo)
{
    editor().insertPlainText(QStringLiteral("a✓b\u2028c\u200e"));
    QEvent handled(QEvent::User);
    QApplication::sendEvent(&editor(), &handled);
    EXPECT_EQ(pane.paneText(), "a?b\r\nc?");
    EXPECT_EQ(blockRuleBreaches(pane, bound), "");
}

// A line separator shows as a line break and goes out as one, as Shift+Enter
// makes it.
TEST_F(PaneEditing, ALineSeparatorBecomesALineBreak)
{
    for (const Entry &entry : entries()) {
        if (std::string(entry.name) == "typed")
            continue; // no key types one
        pane.clearPane();
        entry.put(*this, QStringLiteral("line one\u2028line two"));
        EXPECT_EQ(pane.paneText(), "line one\r\nline two") << entry.name;
        // A lone CR before it stays a lone CR, as before Shift+Enter.
        pane.clearPane();
        entry.put(*this, QStringLiteral("a\r\u2028b"));
        EXPECT_EQ(pane.paneText(), "a\r\r\nb") << entry.name;
    }
}

// Line breaks and lone CRs come in as a paste brings them, whichever way the
// text comes: a CR LF is one line break, a lone CR stays a lone CR.
TEST_F(PaneEditing, LineBreaksAndLoneCrsComeInAsTheyArePasted)
{
    const std::pair<QString, QString> texts[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\rb"},
        {"a\nb", "a\r\nb"},
        {QStringLiteral("a\r\n✓"), "a\r\n?"},
    };
    for (const Entry &entry : entries()) {
        if (std::string(entry.name) == "typed")
            continue; // no key types a CR LF pair
        for (const auto &[in, kept] : texts) {
            pane.clearPane();
            entry.put(*this, in);
            EXPECT_EQ(pane.paneText(), kept) << entry.name << " " << QString(in).replace('\r', "\\r").toStdString();
        }
    }
}

TEST_F(PaneEditing, ADoubleClickSelectsTheWordAndIsToldOn)
{
    QSignalSpy told(&pane, &TextPane::leftDoubleClicked);
    pane.setPaneText("alpha beta gamma");
    QTextCursor inBeta(&document());
    inBeta.setPosition(8);
    QTest::mouseDClick(editor().viewport(), Qt::LeftButton, {}, editor().cursorRect(inBeta).center());
    EXPECT_EQ(editor().textCursor().selectedText(), "beta");
    EXPECT_EQ(pane.paneText(), "alpha beta gamma");
    EXPECT_EQ(told.count(), 1);
}

TEST_F(PaneEditing, CtrlZUndoesTheOperatorsEditsAndCtrlShiftZRedoesThem)
{
    QTest::keyClicks(&editor(), "first words");
    QTest::keyClick(&editor(), Qt::Key_Return);
    QTest::keyClicks(&editor(), "second");
    undo();
    EXPECT_EQ(pane.paneText(), "first words\r\n");
    undo();
    EXPECT_EQ(pane.paneText(), "first words");
    redo();
    redo();
    EXPECT_EQ(pane.paneText(), "first words\r\nsecond");
    QApplication::clipboard()->setText(QString("pasted ").repeated(2000));
    QTest::keySequence(&editor(), QKeySequence::Paste);
    undo();
    EXPECT_EQ(pane.paneText(), "first words\r\nsecond") << "a paste goes at one press, however many blocks it made";
    EXPECT_EQ(blockRuleBreaches(pane, bound), "");
}

// Typing after the caret moved (by the mouse or a key, even back to where it
// stood) or after a selection is an undo step of its own: Ctrl+Z takes back
// that run alone. Typing on with no move between is one step.
TEST_F(PaneEditing, TypingAfterACaretMoveIsAnUndoStepOfItsOwn)
{
    const auto point = [this](int position) {
        QTextCursor cursor(&document());
        cursor.setPosition(position);
        return editor().cursorRect(cursor).center();
    };
    const auto click = [this](QPoint at) { QTest::mouseClick(editor().viewport(), Qt::LeftButton, {}, at); };
    const std::pair<const char *, std::function<void()>> moves[] = {
        {"Left, then Right back", [&] { QTest::keyClick(&editor(), Qt::Key_Left); QTest::keyClick(&editor(), Qt::Key_Right); }},
        {"Home", [&] { QTest::keyClick(&editor(), Qt::Key_Home); }},
        {"a click into the text", [&] { click(point(5)); }},
        {"a click where the caret stands", [&] { click(point(11)); }},
        {"a click away, then back", [&] { click(point(2)); click(point(11)); }},
        {"a double click on a word", [&] { QTest::mouseDClick(editor().viewport(), Qt::LeftButton, {}, point(2)); }},
        {"a selection, taken back",
         [&] { QTest::keyClick(&editor(), Qt::Key_Left, Qt::ShiftModifier); QTest::keyClick(&editor(), Qt::Key_Right, Qt::ShiftModifier); }},
    };
    for (const auto &[name, move] : moves) {
        pane.clearPane();
        type("first words");
        move();
        const QString moved = pane.paneText();
        type("XY");
        const QString typed = pane.paneText();
        ASSERT_NE(typed, moved) << name;
        undo();
        EXPECT_EQ(pane.paneText(), moved) << name << ": the second run alone is undone";
        undo();
        EXPECT_EQ(pane.paneText(), "") << name << ": the first run is one step";
        redo();
        redo();
        EXPECT_EQ(pane.paneText(), typed) << name;
    }
    pane.clearPane();
    type("first words");
    type("XY");
    undo();
    EXPECT_EQ(pane.paneText(), "") << "typing on with no move is one step";
}

// An edit after which the pane re-cuts its blocks, or turns a character into
// '?', is undone whole at one press, blocks and all, and redone the same.
TEST_F(PaneEditing, AnEditAndWhatThePaneDidAfterItGoAtOnePress)
{
    const QString full(bound, u'f');
    struct Edit {
        const char *name;
        QString before;
        int at;
        std::function<void(QPlainTextEdit &)> act;
    };
    const Edit edits[] = {
        {"a key into a full block", full + "\r\n" + full, bound / 2, [](QPlainTextEdit &e) { QTest::keyClicks(&e, "q"); }},
        {"Backspace after a soft break", full + full, bound + 1,
         [](QPlainTextEdit &e) { QTest::keyClick(&e, Qt::Key_Backspace); }},
        {"Delete joining two paragraphs", full + "\r\n" + full, bound,
         [](QPlainTextEdit &e) { QTest::keyClick(&e, Qt::Key_Delete); }},
        {"an input method's commit", full, bound / 2,
         [](QPlainTextEdit &e) {
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("✓✓"));
             QApplication::sendEvent(&e, &event);
         }},
        {"a cut over a soft break", full + full + full, bound - 3,
         [](QPlainTextEdit &e) {
             QTextCursor cursor = e.textCursor();
             cursor.setPosition(2 * bound - 3, QTextCursor::KeepAnchor);
             e.setTextCursor(cursor);
             QTest::keySequence(&e, QKeySequence::Cut);
         }},
    };
    for (const Edit &edit : edits) {
        pane.setPaneText(edit.before);
        const int blocks = document().blockCount();
        caretAt(edit.at);
        edit.act(editor());
        const QString after = pane.paneText();
        ASSERT_NE(after, edit.before) << edit.name;
        undo();
        EXPECT_EQ(pane.paneText(), edit.before) << edit.name;
        EXPECT_EQ(document().blockCount(), blocks) << edit.name;
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << edit.name;
        redo();
        EXPECT_EQ(pane.paneText(), after) << edit.name;
        EXPECT_EQ(blockRuleBreaches(pane, bound), "") << edit.name;
        undo();
        EXPECT_EQ(pane.paneText(), edit.before) << edit.name << ", undone again";
    }
}

// A follow-up that is a single step of the document's history: the whole
// first block deleted up to a soft break leaves it empty, and the pane takes
// the break out at the text's very start, where the document records no
// caret step before the change. Ctrl+Z takes back the deletion with it; else
// it would undo nothing the operator can see.
TEST_F(PaneEditing, AFollowUpOfASingleUndoStepGoesWithItsEdit)
{
    const QString text(bound + 10, u'f');
    pane.setPaneText(text);
    ASSERT_EQ(document().blockCount(), 2);
    const int first = document().firstBlock().length() - 1;
    const QString rest = text.mid(first);
    caretAt(0);
    caretAt(first, QTextCursor::KeepAnchor);
    QTest::keyClick(&editor(), Qt::Key_Delete);
    ASSERT_EQ(pane.paneText(), rest);
    ASSERT_EQ(document().blockCount(), 1) << "the emptied block is joined to the next";

    const int steps = document().availableUndoSteps();
    document().undo(); // the document's own history, past the pane's
    EXPECT_EQ(document().availableUndoSteps(), steps - 1) << "the join is one step";
    EXPECT_EQ(document().blockCount(), 2);
    EXPECT_EQ(pane.paneText(), rest) << "the join alone changes no text";
    document().redo();
    ASSERT_EQ(document().availableUndoSteps(), steps);

    undo();
    EXPECT_EQ(pane.paneText(), text);
    EXPECT_EQ(blockRuleBreaches(pane, bound), "");
    redo();
    EXPECT_EQ(pane.paneText(), rest);
    EXPECT_EQ(document().blockCount(), 1);
}

TEST_F(PaneEditing, TheContextMenusUndoGoesAtOnePressToo)
{
    const QString full(bound, u'f');
    pane.setPaneText(full);
    caretAt(bound / 2);
    QTest::keyClicks(&editor(), "q");
    ASSERT_EQ(document().blockCount(), 2);
    bool triggered = false;
    QTimer::singleShot(0, [&] {
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            if (action->objectName() == "edit-undo") {
                action->trigger();
                triggered = true;
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), editor().viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor().viewport(), &event);
    ASSERT_TRUE(triggered);
    EXPECT_EQ(pane.paneText(), full);
    EXPECT_EQ(document().blockCount(), 1);
}

// A reply, a loaded file, a report line and a clear are no edits of the
// operator's: Ctrl+Z does not take them back, they keep nothing to undo, and
// the operator's edits before them are past undoing.
TEST_F(PaneEditing, WhatTheProgramPutsInIsNoEditToUndo)
{
    const QString reply = QString("reply line\n").repeated(1000);
    const std::pair<const char *, std::function<void()>> puts[] = {
        {"a reply", [&] { pane.setWidgetText(piecesOf(reply)); }},
        {"a loaded file", [&] { pane.setPaneText(QString("file line\r\n").repeated(1000)); }},
        {"a report line", [&] { pane.appendLine("12:00:00  Client.Connect - успешно"); }},
        {"a clear", [&] { pane.clearPane(); }},
    };
    for (const auto &[name, put] : puts) {
        pane.clearPane();
        QTest::keyClicks(&editor(), "typed");
        put();
        const QString text = pane.paneText();
        EXPECT_FALSE(document().isUndoAvailable()) << name;
        EXPECT_EQ(document().availableUndoSteps(), 0) << name;
        undo();
        EXPECT_EQ(pane.paneText(), text) << name;
    }
}

// No font of the window has the mark character: the pane draws its own mark
// over it, in a colour of its own, with a stroke across the cell's middle.
TEST_F(PaneEditing, ALoneCrShowsAsADrawnMark)
{
    pane.setPaneText("A\rB");
    QApplication::processEvents();
    QTextCursor at(&document());
    at.setPosition(1);
    const int left = editor().cursorRect(at).left();
    at.setPosition(2);
    const int right = editor().cursorRect(at).left();
    const QRect line = editor().cursorRect(at);
    ASSERT_GT(right - left, 5);
    const QImage shown = editor().viewport()->grab().toImage();
    const QColor ink = editor().palette().color(QPalette::Link);
    int inked = 0, longestRow = 0;
    for (int y = line.top(); y <= line.bottom(); ++y) {
        int row = 0;
        for (int x = left + 1; x < right; ++x)
            if (shown.pixelColor(x, y) == ink) {
                ++inked;
                ++row;
            }
        longestRow = std::max(longestRow, row);
    }
    EXPECT_GE(inked, 10) << "the mark is drawn";
    EXPECT_GE(2 * longestRow, right - left - 2) << "a stroke across the cell, not an empty box";
}

} // namespace
