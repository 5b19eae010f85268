/*
 * Builds the report's time stamp, finding the locale's separator once and reusing it.
 */
#include "TimeText.h"

#include <QLocale>
#include <QRegularExpression>

namespace timetext {

QString format(const QTime &time, QChar separator)
{
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    return two(time.hour()) + separator + two(time.minute()) + separator + two(time.second());
}

QChar localeSeparator()
{
    const QString pattern = QLocale::system().timeFormat(QLocale::ShortFormat);
    const auto hour = pattern.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hour < 0)
        return u':';
    // The separator is the first character after the hour letters: "HH.mm" gives '.'. A letter,
    // quote or space, as in "h 'h' mm", gives ':'.
    for (auto i = hour; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'h' && c != u'H')
            return c.isLetter() || c == u'\'' || c.isSpace() ? QChar(u':') : c;
    }
    return u':';
}

QString now()
{
    // Found on the first call only, so later changes to the locale are not picked up.
    static const QChar separator = localeSeparator();
    return format(QTime::currentTime(), separator);
}

} // namespace timetext
