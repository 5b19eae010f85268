#pragma once

#include <QStringView>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;

// Inserts text in the widget's form at a cursor, handing the layout bounded
// paragraphs: a paragraph that grows past `longest` characters is cut into
// blocks joined by soft breaks, block separators whose character format
// carries softBreakProperty. A soft break is no character of the pane's
// text: the pane leaves it out of its text and of what is copied, and steps
// over it in editing. It spares the toolkit one huge paragraph, which it
// would lay out whole, in time and memory many times the paragraph's size,
// as soon as any of it shows. A cut goes after a space near the block's end
// where there is one, where the line would likely wrap anyway; elsewhere the
// line before a soft break ends short.
class SoftBlockWriter {
public:
    static constexpr int softBreakProperty = QTextFormat::UserProperty + 2;
    // Long enough that a cut shows rarely (every hundred lines or so of a
    // pane), short enough that laying out one block stays a few milliseconds
    // even where one word fills it (the toolkit's wrapping of a word wider
    // than the line grows with the square of the word's length).
    static constexpr qsizetype longest = 4096;

    // Soft breaks get `plain` with softBreakProperty added.
    SoftBlockWriter(QTextCursor &cursor, const QTextCharFormat &plain);

    // Inserts the text at the cursor in the given format; its line breaks
    // (LF or a paragraph separator) are hard breaks.
    void write(QStringView text, const QTextCharFormat &format);

    // Whether the character at the position is a soft break.
    static bool isSoftBreak(const QTextDocument &document, int position);

private:
    qsizetype cutBefore(QStringView text, qsizetype done, qsizetype limit) const;
    void insert(QStringView text, const QTextCharFormat &format);

    QTextCursor &m_cursor;
    QTextCharFormat m_soft;
    qsizetype m_run;  // characters of the current block before the cursor
    qsizetype m_tail; // characters of the current block after the cursor: they stay after it
};
