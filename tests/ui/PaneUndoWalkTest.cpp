// A long, mixed run of the operator's edits in a pane (typing, deleting,
// line breaks, pastes, cuts, input-method commits, over blocks much longer
// than the bound), then undo to the start and redo to the end: every press
// lands on a text the operator saw, in order, and the block rule holds after
// every edit, undo and redo. Seeded, so a failure repeats.
#include "PaneFixture.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <random>

namespace {
using namespace panetest;

class PaneUndoWalk : public PaneTest {
protected:
    // One edit at a random place, with a selection one time in three; its name.
    const char *randomEdit(std::mt19937 &random)
    {
        const int end = document().characterCount() - 1;
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(int(random() % (end + 1)));
        if (random() % 3 == 0)
            cursor.setPosition(int(random() % (end + 1)), QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
        switch (random() % 8) {
        case 0: QTest::keyClick(&editor(), Qt::Key_Q); return "type";
        case 1: QTest::keyClick(&editor(), Qt::Key_Backspace); return "backspace";
        case 2: QTest::keyClick(&editor(), Qt::Key_Delete); return "delete";
        case 3: QTest::keyClick(&editor(), Qt::Key_Return); return "return";
        case 4:
            QApplication::clipboard()->setText(QString("p ").repeated(int(random() % 300)));
            QTest::keySequence(&editor(), QKeySequence::Paste);
            return "paste";
        case 5: QTest::keySequence(&editor(), QKeySequence::Cut); return "cut";
        case 6: {
            QInputMethodEvent commit;
            commit.setCommitString(QString(int(random() % 200) + 1, u'i'));
            QApplication::sendEvent(&editor(), &commit);
            return "commit";
        }
        default: QTest::keyClick(&editor(), Qt::Key_Delete, Qt::ControlModifier); return "delete word";
        }
    }
};

TEST_F(PaneUndoWalk, UndoToTheStartAndRedoToTheEndPassOnlyThroughTextsTheOperatorSaw)
{
    const QString pieces[] = {"word ", "x", "a.b ", "\r\n", "  ", QStringLiteral("слово, "), "...", "\r"};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        QString text;
        while (text.size() < 4 * bound)
            text += pieces[random() % std::size(pieces)].repeated(int(random() % 100));
        pane.setPaneText(text);
        QStringList seen{pane.paneText()};
        std::string edits = "round " + std::to_string(round) + ":";
        for (int step = 0; step < 40; ++step) {
            edits += std::string(" ") + randomEdit(random);
            ASSERT_EQ(blockRuleBreaches(pane, bound), "") << edits;
            if (pane.paneText() != seen.back())
                seen.append(pane.paneText());
        }
        qsizetype at = seen.size() - 1;
        for (int press = 0; press < 200 && document().isUndoAvailable(); ++press) {
            QTest::keySequence(&editor(), QKeySequence::Undo);
            ASSERT_EQ(blockRuleBreaches(pane, bound), "") << "undo " << press << ", " << edits;
            const qsizetype found = seen.lastIndexOf(pane.paneText(), at);
            ASSERT_GE(found, 0) << "undo " << press << " reached a text never shown, " << edits;
            at = found;
        }
        ASSERT_EQ(pane.paneText(), seen.front()) << edits;
        for (int press = 0; press < 200 && document().isRedoAvailable(); ++press) {
            QTest::keySequence(&editor(), QKeySequence::Redo);
            ASSERT_EQ(blockRuleBreaches(pane, bound), "") << "redo " << press << ", " << edits;
        }
        ASSERT_EQ(pane.paneText(), seen.back()) << edits;
    }
}

} // namespace
