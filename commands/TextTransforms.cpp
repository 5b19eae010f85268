#include "TextTransforms.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace texttransforms {

namespace {

// The first unit in [p, end) equal to a or b, or end. SSE2 is part of every
// x86-64 processor; elsewhere a plain loop does the same.
template <typename Unit> const Unit *findEither(const Unit *p, const Unit *end, Unit a, Unit b)
{
#ifdef __SSE2__
    constexpr qsizetype lanes = 16 / sizeof(Unit);
    const __m128i va = sizeof(Unit) == 1 ? _mm_set1_epi8(static_cast<char>(a)) : _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = sizeof(Unit) == 1 ? _mm_set1_epi8(static_cast<char>(b)) : _mm_set1_epi16(static_cast<short>(b));
    for (; end - p >= lanes; p += lanes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = sizeof(Unit) == 1 ? _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))
                                              : _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / sizeof(Unit);
    }
#endif
    while (p != end && *p != a && *p != b)
        ++p;
    return p;
}

// An output buffer written front to back, grown when a guess falls short.
template <typename Container, typename Unit> class Writer {
public:
    Writer(qsizetype guess) : m_out(guess, Qt::Uninitialized) {}
    void append(const Unit *from, qsizetype count, qsizetype reserveAfter)
    {
        if (count == 0 && reserveAfter == 0)
            return;
        if (m_used + count + reserveAfter > m_out.size())
            m_out.resize(std::max(m_out.size() + m_out.size() / 2, m_used + count + reserveAfter));
        if (count > 0)
            std::memcpy(data() + m_used, from, static_cast<size_t>(count) * sizeof(Unit));
        m_used += count;
    }
    void put(Unit u) { data()[m_used++] = u; } // room was reserved by append()
    Container finish()
    {
        m_out.truncate(m_used);
        return std::move(m_out);
    }

private:
    Unit *data() { return reinterpret_cast<Unit *>(m_out.data()); }
    Container m_out;
    qsizetype m_used = 0;
};

} // namespace

QString receivedToPane(const QString &received)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(received.constData());
    const char16_t *const end = p + received.size();
    Writer<QString, char16_t> out(received.size() + received.size() / 16 + 16);
    for (;;) {
        const char16_t *special = findEither<char16_t>(p, end, u'\n', u'\t');
        out.append(p, special - p, 2);
        if (special == end)
            break;
        if (*special == u'\n')
            out.put(u'\r');
        out.put(*special == u'\t' ? u' ' : u'\n');
        p = special + 1;
    }
    return out.finish();
}

QByteArray fileBytesToPane(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QByteArray();
    if (const void *zero = std::memchr(bytes.data(), '\0', bytes.size()))
        bytes = bytes.first(static_cast<const char *>(zero) - bytes.data());
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    Writer<QByteArray, char> out(bytes.size() + bytes.size() / 16 + 16);
    for (;;) {
        const char *lineBreak = findEither<char>(p, end, '\r', '\n');
        out.append(p, lineBreak - p, 2);
        if (lineBreak == end)
            break;
        out.put('\r');
        out.put('\n');
        p = lineBreak + 1;
        if (*lineBreak == '\r' && p != end && *p == '\n')
            ++p;
    }
    return out.finish();
}

QString paneToWidget(QString paneText)
{
    // Compacts in place: the text is usually the caller's own, unshared copy.
    const qsizetype firstPair = paneText.indexOf(QLatin1String("\r\n"));
    if (firstPair < 0)
        return paneText;
    QChar *data = paneText.data();
    const qsizetype size = paneText.size();
    qsizetype kept = firstPair;
    for (qsizetype i = firstPair; i < size; ++i) {
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            continue;
        data[kept++] = data[i];
    }
    paneText.truncate(kept);
    return paneText;
}

QString widgetToPane(const QString &widgetText)
{
    QString out = widgetText;
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

} // namespace texttransforms
