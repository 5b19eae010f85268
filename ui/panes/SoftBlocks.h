#pragma once

#include <QList>
#include <QSet>
#include <QTextCharFormat>
#include <functional>

class LazyEdit;
class QTextBlock;
class QTextDocument;

// The blocks a pane's document hands the toolkit's layout, and the one rule
// they keep. The toolkit lays out a paragraph whole as soon as any of it
// shows, and wraps a word wider than the line in time that grows with the
// square of its length (a 64 Mi-character paragraph: 20 s and 2.9 GB). So a
// long paragraph is held as several blocks joined by soft breaks: block
// separators whose character format carries softBreakProperty. A soft break
// is no character of the pane's text.
//
// The rule, which recut() restores after every change:
// - no block holds more than `bound` characters;
// - a soft break stands only between two blocks that together hold more than
//   `bound`. So a paragraph up to the bound is one block and shows exactly as
//   it is, and no block next to a soft break is empty.
// A block longer than the bound is cut where the break does not show: at a
// wrap position of its laid-out text (the start of one of its lines), taken
// from the toolkit's layout of the block when that is at hand, or from
// laying out the piece while a budget per re-cut lasts. Past the budget (a
// reply or file of megabytes in one paragraph) it is cut after the last space
// in the piece's last quarter, else at the bound, never inside a surrogate
// pair, where the line before may end short. A cut keeps its place when the
// text before it changes or the pane's width does, and may then show as a
// short line.
class SoftBlocks {
public:
    static constexpr int softBreakProperty = QTextFormat::UserProperty + 2;
    // The largest bound at which a keystroke in the middle of a full block is
    // shown within one frame (16 ms): see benchmarks/README.md, "Block bound".
    static constexpr int defaultBound = 11264;

    // `lineWidth`: the width the pane's layout wraps lines at, 0 or less
    // while it has none.
    SoftBlocks(QTextDocument &document, int bound, std::function<qreal()> lineWidth);

    int bound() const { return m_bound; }

    // Restores the rule over the blocks that hold the positions from..to and
    // one neighbour on each side: the work is local, and where the rule held
    // before a change it then holds everywhere. Changes go through `edit`,
    // which begins at the first one. `layoutsCurrent`: the blocks' layouts,
    // where they have any, are those of their present text (not so inside an
    // edit that has changed them).
    void recut(int from, int to, LazyEdit &edit, bool layoutsCurrent);

    // Whether the document may hold a soft break at all: if not, its plain
    // text is the pane's.
    bool mayHoldSoftBreaks() const;
    // Whether the block begins after a soft break, by the document's formats
    // as mayHoldSoftBreaks() last found them (ask it first: this is asked
    // once per block, that once per reading).
    bool followsSoftBreak(const QTextBlock &block) const;
    // Whether the character at the position is a soft break.
    bool isSoftBreak(int position) const;

private:
    void splitLongBlocks(int from, int to, LazyEdit &edit, bool layoutsCurrent);
    void joinShortNeighbours(int from, int to, LazyEdit &edit);
    QList<int> cutsOf(const QTextBlock &block, bool layoutCurrent, int &budget) const;
    int wrapCutFromLayout(const QTextBlock &block, int piece) const;
    int wrapCutByLayingOut(const QTextBlock &block, int piece, int &budget) const;
    int quickCut(const QTextBlock &block, int piece) const;
    QString textOf(const QTextBlock &block, int from, int to) const;
    void learnFormats() const;

    QTextDocument &m_document;
    const int m_bound;
    const std::function<qreal()> m_lineWidth;
    QTextCharFormat m_softFormat;
    mutable QSet<int> m_softFormatIndexes; // the document's formats that carry softBreakProperty
};
