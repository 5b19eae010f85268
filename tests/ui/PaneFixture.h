#pragma once

// A text pane shown offscreen, with what tests need to look inside it: the
// text box that takes the keys, and the blocks its document hands the
// layout, checked against the block rule.
#include "ui/panes/SoftBlocks.h"
#include "ui/panes/TextPane.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>

namespace panetest {

inline QPlainTextEdit &editorOf(const TextPane &pane) { return *pane.findChild<QPlainTextEdit *>(); }
inline QTextDocument &documentOf(const TextPane &pane) { return *editorOf(pane).document(); }

inline bool followsSoftBreak(const QTextBlock &block)
{
    return block.isValid() && block.position() > 0 && block.charFormat().hasProperty(SoftBlocks::softBreakProperty);
}

// Where the document breaks the block rule: a block above the bound, an
// empty block next to a soft break, a soft break between blocks that fit in
// one. Empty when it keeps it.
inline std::string blockRuleBreaches(const TextPane &pane, int bound)
{
    std::string out;
    int number = 0;
    for (QTextBlock block = documentOf(pane).firstBlock(); block.isValid(); block = block.next(), ++number) {
        const int length = block.length() - 1;
        const QTextBlock next = block.next();
        const std::string at = "block " + std::to_string(number) + " (" + std::to_string(length) + " characters)";
        if (length > bound)
            out += at + " is above the bound; ";
        if (length == 0 && (followsSoftBreak(block) || followsSoftBreak(next)))
            out += at + " is empty next to a soft break; ";
        else if (followsSoftBreak(next) && length + next.length() - 1 <= bound)
            out += at + " and the next fit in one block but are cut; ";
    }
    return out;
}

// The pane's soft breaks as offsets in its pane text (line breaks as CR LF).
inline QList<int> softBreakOffsets(const TextPane &pane)
{
    QList<int> offsets;
    int text = 0;
    for (QTextBlock block = documentOf(pane).firstBlock(); block.isValid(); block = block.next()) {
        text += block.length() - 1;
        if (followsSoftBreak(block.next()))
            offsets.append(text);
        else
            text += 2;
    }
    return offsets;
}

// Hands a text to TextPane::setWidgetText a piece at a time, as a reply
// comes out of the component.
inline std::function<qsizetype(char16_t *, qsizetype)> piecesOf(const QString &text)
{
    return [&text, from = qsizetype(0)](char16_t *out, qsizetype room) mutable {
        const qsizetype n = std::min(room, text.size() - from);
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()) + from, n, out);
        from += n;
        return n;
    };
}

class PaneTest : public ::testing::Test {
public:
    // A bound small enough that short texts make many blocks.
    static constexpr int bound = 256;

protected:
    explicit PaneTest(int blockBound = bound) : pane("WSMemo", TextPane::VerticalBar::None, nullptr, blockBound)
    {
        pane.resize(303, 316);
        pane.show();
        QApplication::setActiveWindow(&pane);
        pane.setFocus();
    }
    QPlainTextEdit &editor() { return editorOf(pane); }
    QTextDocument &document() { return documentOf(pane); }
    void caretAt(int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor)
    {
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(position, mode);
        editor().setTextCursor(cursor);
    }

    TextPane pane;
};

} // namespace panetest
