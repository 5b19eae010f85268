#pragma once

#include <QString>

// What the commands ask of the application around them.
class Shell {
public:
    virtual ~Shell() = default;

    virtual void setBusyCursor(bool busy) = 0;
    virtual void processPendingEvents() = 0;
    virtual void pause(int milliseconds) = 0;
    // A modal message box, caption "Информация", error icon, one OK button.
    virtual void showInformation(const QString &text) = 0;
    // The local time of day as "hh:nn:ss" with the locale's time separator.
    virtual QString timeText() const = 0;
};
