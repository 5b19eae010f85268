#include "SoftBlockWriter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// What ends a paragraph when the toolkit takes text in (QTextCursor::insertText).
bool endsParagraph(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// The index of the last character in [from, to) that ends a paragraph, or -1.
qsizetype lastParagraphEnd(QStringView text, qsizetype from, qsizetype to)
{
    const char16_t *const data = text.utf16();
    qsizetype i = to;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i ps = _mm_set1_epi16(static_cast<short>(0x2029));
    // The two frame marks, U+FDD0 and U+FDD1, differ in the lowest bit only.
    const __m128i frame = _mm_set1_epi16(static_cast<short>(0xFDD0));
    const __m128i notLowest = _mm_set1_epi16(static_cast<short>(0xFFFE));
    for (; i - from >= 8; i -= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i - 8));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, ps),
                                                      _mm_cmpeq_epi16(_mm_and_si128(v, notLowest), frame)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i - 8 + (31 - __builtin_clz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    while (i > from)
        if (endsParagraph(data[--i]))
            return i;
    return -1;
}

bool isHighSurrogate(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool isLowSurrogate(char16_t c) { return (c & 0xFC00) == 0xDC00; }

} // namespace

SoftBlockWriter::SoftBlockWriter(QTextCursor &cursor, const QTextCharFormat &plain)
    : m_cursor(cursor), m_soft(plain), m_run(cursor.positionInBlock()),
      m_tail(cursor.block().length() - 1 - cursor.positionInBlock())
{
    m_soft.setProperty(softBreakProperty, true);
}

void SoftBlockWriter::write(QStringView text, const QTextCharFormat &format)
{
    const qsizetype size = text.size();
    qsizetype done = 0; // inserted so far
    qsizetype i = 0;    // looked at so far: m_run counts the block's characters before i
    // A block may already be longer than `longest` where text goes into it.
    while (size - i > std::max<qsizetype>(longest - m_run, 0)) {
        const qsizetype limit = i + std::max<qsizetype>(longest - m_run, 0); // the block is full at limit
        const qsizetype end = lastParagraphEnd(text, i, limit + 1);
        if (end >= 0) {
            m_run = 0;
            i = end + 1;
            continue;
        }
        const qsizetype cut = cutBefore(text, done, limit);
        insert(text.sliced(done, cut - done), format);
        m_cursor.insertBlock(m_cursor.blockFormat(), m_soft);
        done = i = cut;
        m_run = 0;
    }
    const qsizetype end = lastParagraphEnd(text, i, size);
    m_run = end >= 0 ? size - end - 1 : m_run + (size - i);
    insert(text.sliced(done), format);
    // What was in the block after the cursor goes on a block of its own
    // rather than make the block too long: else text put in again and again
    // before a block's end would grow it without bound.
    if (m_run > 0 && m_tail > 0 && m_run + m_tail > longest) {
        m_cursor.insertBlock(m_cursor.blockFormat(), m_soft);
        m_run = 0;
    }
}

// Where to cut the block that is full at limit: after the last space in its
// last quarter, else at limit; never inside a surrogate pair.
qsizetype SoftBlockWriter::cutBefore(QStringView text, qsizetype done, qsizetype limit) const
{
    const char16_t *const data = text.utf16();
    for (qsizetype k = limit - 1; k >= std::max(done, limit - longest / 4); --k)
        if (data[k] == u' ' || data[k] == u'\t')
            return k + 1;
    if (limit > done && limit < text.size() && isHighSurrogate(data[limit - 1]) && isLowSurrogate(data[limit]))
        return limit - 1 > done ? limit - 1 : limit + 1;
    return limit;
}

void SoftBlockWriter::insert(QStringView text, const QTextCharFormat &format)
{
    if (!text.isEmpty())
        m_cursor.insertText(text.toString(), format); // a copy: the document must not keep the caller's memory
}

bool SoftBlockWriter::isSoftBreak(const QTextDocument &document, int position)
{
    // A block's character format is that of the separator before it.
    return position >= 0 && position + 1 < document.characterCount() &&
           document.characterAt(position) == QChar::ParagraphSeparator &&
           document.findBlock(position + 1).charFormat().hasProperty(softBreakProperty);
}
