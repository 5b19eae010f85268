#include "commands/TimeText.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The report's time text has the form hh:nn:ss with the locale's separator:
// two digits, the separator, two digits, the separator, two digits.
TEST(TimeText, NowHasTheFormOfTwoDigitsThreeTimesJoinedByTheSeparator)
{
    const QChar separator = timetext::localeSeparator();
    EXPECT_FALSE(separator.isDigit() || separator.isLetter() || separator.isSpace()) << int(separator.unicode());
    const QString pattern = "^([01][0-9]|2[0-3])S[0-5][0-9]S[0-5][0-9]$";
    const QRegularExpression form(QString(pattern).replace('S', QRegularExpression::escape(separator)));
    const QString now = timetext::now();
    EXPECT_TRUE(form.match(now).hasMatch()) << now.toStdString();
    for (const QTime &t : {QTime(0, 0, 0), QTime(9, 5, 3), QTime(23, 59, 59)}) {
        const QString text = timetext::format(t, separator);
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        EXPECT_EQ(QTime::fromString(text, QString("hh'%1'mm'%1'ss").arg(separator)), t) << text.toStdString();
    }
}

} // namespace
