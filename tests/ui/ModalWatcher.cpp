/*
 * A 5 ms timer polls for an open modal message box, records its title, text, icon and button
 * count, then accepts it.
 */
#include "ModalWatcher.h"

#include <QAbstractButton>
#include <QApplication>

ModalWatcher::ModalWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::check);
    m_timer.start(5);
}

QStringList ModalWatcher::texts() const
{
    QStringList list;
    for (const auto &s : shown)
        list << s.text;
    return list;
}

void ModalWatcher::check()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A modal widget that is not a message box casts to null, so it is neither recorded nor
    // answered.
    if (!box || !box->isVisible())
        return;
    shown.append({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
    box->accept();
}
