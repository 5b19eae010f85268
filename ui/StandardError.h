#pragma once

#include <QString>

class QWidget;

// The application's standard error dialog: modal, error icon, one OK button,
// captioned with the application's title; the program goes on afterwards.
namespace standarderror {

// The executable's file name up to its first period, letters after the
// first in lower case.
QString applicationTitle(const QString &executablePath);
// The message, with a period added when its last character's code is above
// that of the period.
QString dialogText(const QString &message);

void show(QWidget *parent, const QString &message);

} // namespace standarderror
