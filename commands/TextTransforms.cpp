#include "TextTransforms.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace texttransforms {

namespace {

// An output buffer of bytes written front to back, grown when a guess falls
// short. copyUntilAny() copies a run of ordinary bytes and stops at the first
// of three special ones; with SSE2 (part of every x86-64 processor) it moves
// 16 bytes at a time, storing whole blocks ahead of the run's end into the
// slack that each call keeps free.
class ByteWriter {
public:
    static constexpr qsizetype lanes = 16;

    explicit ByteWriter(qsizetype guess) : m_out(guess + 2 * lanes, Qt::Uninitialized) {}

    // Copies from p up to the first a, b or c (or end); returns where it stopped.
    const char *copyUntilAny(const char *p, const char *end, char a, char b, char c)
    {
        reserve((end - p) + 2 * lanes);
        char *d = m_out.data() + m_used;
#ifdef __SSE2__
        const __m128i va = _mm_set1_epi8(a);
        const __m128i vb = _mm_set1_epi8(b);
        const __m128i vc = _mm_set1_epi8(c);
        for (; end - p >= lanes; p += lanes, d += lanes) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
            if (const int mask = _mm_movemask_epi8(hit)) {
                const int at = __builtin_ctz(static_cast<unsigned>(mask));
                m_used = d + at - m_out.data();
                return p + at;
            }
        }
#endif
        for (; p != end && *p != a && *p != b && *p != c; ++p)
            *d++ = *p;
        m_used = d - m_out.data();
        return p;
    }
    void put(char byte) { m_out.data()[m_used++] = byte; } // within the slack copyUntilAny() kept
    QByteArray finish()
    {
        m_out.truncate(m_used);
        return std::move(m_out);
    }

private:
    void reserve(qsizetype room)
    {
        if (m_used + room > m_out.size())
            m_out.resize(std::max(m_out.size() + m_out.size() / 2, m_used + room));
    }

    QByteArray m_out;
    qsizetype m_used = 0;
};

} // namespace

QByteArray fileBytesToPane(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QByteArray();
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    ByteWriter out(bytes.size() + bytes.size() / 16);
    for (;;) {
        p = out.copyUntilAny(p, end, '\r', '\n', '\0');
        if (p == end || *p == '\0') // the text ends at the first zero byte
            break;
        out.put('\r');
        out.put('\n');
        if (*p++ == '\r' && p != end && *p == '\n')
            ++p;
    }
    return out.finish();
}

QString paneToWidget(QString paneText)
{
    // Compacts in place: the text is usually the caller's own, unshared copy.
    const qsizetype firstCr = paneText.indexOf(u'\r');
    if (firstCr < 0)
        return paneText;
    QChar *data = paneText.data();
    const qsizetype size = paneText.size();
    qsizetype kept = firstCr;
    for (qsizetype i = firstCr; i < size; ++i) {
        if (data[i] != u'\r')
            data[kept++] = data[i];
        else if (i + 1 == size || data[i + 1] != u'\n')
            data[kept++] = QChar(loneCrMark);
        // else: the pair's LF that follows is the break
    }
    paneText.truncate(kept);
    return paneText;
}

void receivedToWidgetInPlace(char16_t *text, qsizetype size)
{
    char16_t *p = text;
    char16_t *const end = text + size;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i tab = _mm_set1_epi16(u'\t');
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, tab))) == 0)
            continue;
        for (int i = 0; i < 8; ++i)
            p[i] = p[i] == u'\r' ? loneCrMark : p[i] == u'\t' ? u' ' : p[i];
    }
#endif
    for (; p != end; ++p)
        *p = *p == u'\r' ? loneCrMark : *p == u'\t' ? u' ' : *p;
}

qsizetype readReceivedAsWidgetText(const ReceivedText &received, qsizetype &from, char16_t *out, qsizetype room)
{
    const qsizetype size = received.readWindowText(from, out, room);
    receivedToWidgetInPlace(out, size);
    return size;
}

QString widgetToPane(const QString &widgetText)
{
    QString out;
    out.reserve(widgetText.size() + widgetText.size() / 16);
    for (const QChar c : widgetText) {
        if (c == QChar::ParagraphSeparator || c == u'\n')
            out += QLatin1String("\r\n");
        else if (c == loneCrMark)
            out += u'\r';
        else
            out += c;
    }
    return out;
}

} // namespace texttransforms
