#include "SoftBlocks.h"

#include "LazyEdit.h"
#include "platform/text/Utf16.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace {

// Characters laid out per re-cut to find wrap positions, in blocks' worth: a
// change of a few blocks gets its cuts where they do not show, a reply of
// megabytes pays no more than a few frames for them.
constexpr int layingOutBlocks = 4;

} // namespace

SoftBlocks::SoftBlocks(QTextDocument &document, int bound, std::function<qreal()> lineWidth)
    : m_document(document), m_bound(bound), m_lineWidth(std::move(lineWidth))
{
    m_softFormat.setProperty(softBreakProperty, true);
}

// The document's formats are few; they are read anew each time, as emptying
// the document starts them over.
void SoftBlocks::learnFormats() const
{
    const QList<QTextFormat> formats = m_document.allFormats();
    m_softFormatIndexes.clear();
    for (qsizetype i = 0; i < formats.size(); ++i)
        if (formats[i].hasProperty(softBreakProperty))
            m_softFormatIndexes.insert(int(i));
}

bool SoftBlocks::mayHoldSoftBreaks() const
{
    learnFormats();
    return !m_softFormatIndexes.isEmpty();
}

// A block's character format is that of the separator before it.
bool SoftBlocks::followsSoftBreak(const QTextBlock &block) const
{
    return block.isValid() && block.position() > 0 && m_softFormatIndexes.contains(block.charFormatIndex());
}

bool SoftBlocks::isSoftBreak(int position) const
{
    if (position < 0 || position + 1 >= m_document.characterCount())
        return false;
    learnFormats();
    const QTextBlock next = m_document.findBlock(position + 1);
    return next.position() == position + 1 && followsSoftBreak(next);
}

void SoftBlocks::recut(int from, int to, LazyEdit &edit, bool layoutsCurrent)
{
    learnFormats();
    const int last = m_document.characterCount() - 1;
    QTextBlock first = m_document.findBlock(std::clamp(from, 0, last));
    QTextBlock end = m_document.findBlock(std::clamp(to, 0, last));
    if (followsSoftBreak(first))
        first = first.previous();
    if (followsSoftBreak(end.next()))
        end = end.next();
    // The window's end as a cursor, which moves with the breaks put in or
    // taken out before it.
    QTextCursor windowEnd(&m_document);
    windowEnd.setPosition(end.position() + end.length() - 1);
    splitLongBlocks(first.position(), windowEnd.position(), edit, layoutsCurrent);
    if (mayHoldSoftBreaks())
        joinShortNeighbours(first.position(), windowEnd.position(), edit);
}

void SoftBlocks::splitLongBlocks(int from, int to, LazyEdit &edit, bool layoutsCurrent)
{
    int budget = layingOutBlocks * m_bound;
    for (QTextBlock block = m_document.findBlock(from); block.isValid() && block.position() <= to;) {
        const int length = block.length() - 1;
        if (length <= m_bound) {
            block = block.next();
            continue;
        }
        const QList<int> cuts = cutsOf(block, layoutsCurrent, budget);
        const int position = block.position();
        const QTextBlockFormat format = block.blockFormat();
        QTextCursor &cursor = edit.cursor();
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) { // from the end: the positions before stay
            cursor.setPosition(position + *cut);
            cursor.insertBlock(format, m_softFormat);
        }
        learnFormats();
        const int pieces = int(cuts.size());
        to += pieces;
        block = m_document.findBlock(position + length + pieces).next();
    }
}

// Two blocks joined by a soft break that fit in one become one, and the
// joined block is then checked with its new neighbour.
void SoftBlocks::joinShortNeighbours(int from, int to, LazyEdit &edit)
{
    for (QTextBlock block = m_document.findBlock(from); block.isValid() && block.position() <= to;) {
        const QTextBlock next = block.next();
        if (!next.isValid() || block.length() + next.length() - 2 > m_bound || !followsSoftBreak(next)) {
            block = next;
            continue;
        }
        const int position = block.position();
        QTextCursor &cursor = edit.cursor();
        cursor.setPosition(position + block.length() - 1);
        cursor.deleteChar();
        --to;
        block = m_document.findBlock(position);
    }
}

// Where to cut a block longer than the bound: offsets in the block, rising.
// Each piece but the last holds more than half the bound, so that two
// neighbours never fit in one.
QList<int> SoftBlocks::cutsOf(const QTextBlock &block, bool layoutCurrent, int &budget) const
{
    QList<int> cuts;
    const int length = block.length() - 1;
    // The toolkit's own lines hold for the block as long as every cut so far
    // is one of their starts.
    bool ownLines = layoutCurrent && block.layout() && block.layout()->lineCount() > 0;
    for (int piece = 0; length - piece > m_bound;) {
        int cut = ownLines ? wrapCutFromLayout(block, piece) : -1;
        if (cut < 0) {
            ownLines = false;
            cut = wrapCutByLayingOut(block, piece, budget);
        }
        if (cut < 0)
            cut = quickCut(block, piece);
        cuts.append(cut);
        piece = cut;
    }
    return cuts;
}

// The start of the last line of the block's laid-out text that begins past
// half the bound and within it, counted from the piece; -1 if none does.
int SoftBlocks::wrapCutFromLayout(const QTextBlock &block, int piece) const
{
    const QTextLayout *layout = block.layout();
    int cut = -1;
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int start = layout->lineAt(i).textStart();
        if (start > piece + m_bound)
            break;
        if (start > piece + m_bound / 2)
            cut = start;
    }
    return cut;
}

// The same from a layout of the piece alone, made as the pane's layout makes
// its blocks (the document's font, text option and width): a piece that
// starts a block is laid out from its start. Costs the budget; -1 when it is
// spent or the document has no width to wrap at.
int SoftBlocks::wrapCutByLayingOut(const QTextBlock &block, int piece, int &budget) const
{
    const qreal width = m_lineWidth();
    const int length = block.length() - 1;
    const int take = std::min(length - piece, m_bound + m_bound / 4);
    if (width <= 0 || budget < take)
        return -1;
    budget -= take;
    QTextLayout lines(textOf(block, piece, piece + take), m_document.defaultFont());
    lines.setTextOption(m_document.defaultTextOption());
    lines.setCacheEnabled(false);
    lines.beginLayout();
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine())
        line.setLineWidth(width);
    lines.endLayout();
    // The last line laid out may have been cut short by the piece's end,
    // which can move the break before it: its start counts only at the
    // block's end.
    const int usable = piece + take == length ? lines.lineCount() : lines.lineCount() - 1;
    int cut = -1;
    for (int i = 1; i < usable; ++i) {
        const int start = lines.lineAt(i).textStart();
        if (start > m_bound)
            break;
        if (start > m_bound / 2)
            cut = piece + start;
    }
    return cut;
}

// After the last space or tab in the piece's last quarter, else at the bound,
// never inside a surrogate pair.
int SoftBlocks::quickCut(const QTextBlock &block, int piece) const
{
    const int low = piece + m_bound - m_bound / 4;
    const int high = piece + m_bound;
    const QString text = textOf(block, low, std::min(high + 1, block.length() - 1));
    for (int k = high - 1; k >= low; --k)
        if (text[k - low] == u' ' || text[k - low] == u'\t')
            return k + 1;
    const std::u16string_view units(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    return low + int(text::pairSafeCut(units, size_t(high - low)));
}

QString SoftBlocks::textOf(const QTextBlock &block, int from, int to) const
{
    QTextCursor cursor(&m_document);
    cursor.setPosition(block.position() + from);
    cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}
