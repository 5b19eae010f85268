#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every modal message box as soon as it opens (with its default
// button) and keeps what it showed, so tests can run code that opens them.
class ModalWatcher : public QObject {
public:
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        int buttons;
    };

    ModalWatcher();
    QList<Shown> shown;
    QStringList texts() const;

private:
    void check();
    QTimer m_timer;
};
