#pragma once

#include <QChar>
#include <QString>
#include <QTime>

// The report's time text: "hh:nn:ss", two digits each, joined by the
// locale's time separator.
namespace timetext {

QString format(const QTime &time, QChar separator);
// The separator the system locale puts between hours and minutes (":" when
// it names none).
QChar localeSeparator();
QString now();

} // namespace timetext
