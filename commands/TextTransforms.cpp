#include "TextTransforms.h"

#include <algorithm>
#include <cstring>

namespace texttransforms {

QString receivedToPane(const QString &received)
{
    const qsizetype lineFeeds = received.count(QLatin1Char('\n'));
    QString out(received.size() + lineFeeds, Qt::Uninitialized);
    QChar *dst = out.data();
    for (const QChar c : received) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            *dst++ = u'\r';
            *dst++ = u'\n';
        } else {
            *dst++ = u == u'\t' ? QChar(u' ') : c;
        }
    }
    return out;
}

QByteArray fileBytesToPane(QByteArrayView bytes)
{
    if (const void *zero = std::memchr(bytes.data(), '\0', bytes.size()))
        bytes = bytes.first(static_cast<const char *>(zero) - bytes.data());
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 16);
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    const auto next = [end](const char *from, char c) {
        const void *hit = std::memchr(from, c, end - from);
        return hit ? static_cast<const char *>(hit) : end;
    };
    const char *cr = next(p, '\r');
    const char *lf = next(p, '\n');
    while (p < end) {
        if (cr < p)
            cr = next(p, '\r');
        if (lf < p)
            lf = next(p, '\n');
        const char *brk = std::min(cr, lf);
        out.append(p, brk - p);
        if (brk == end)
            break;
        out.append("\r\n", 2);
        p = brk + 1;
        if (brk == cr && p < end && *p == '\n')
            ++p;
    }
    return out;
}

QString paneToWidget(const QString &paneText)
{
    QString out = paneText;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

QString widgetToPane(const QString &widgetText)
{
    QString out = widgetText;
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

} // namespace texttransforms
