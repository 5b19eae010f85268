/*
 * Builds and shows the error dialog: the caption comes from the running executable's file name,
 * and the message may gain a closing period.
 */
#include "StandardError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace standarderror {

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // For example, "TOOL.EXE" cuts to "TOOL" and then becomes "Tool"; a name with no period is
    // kept whole.
    name = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

QString dialogText(const QString &message)
{
    // "Why?" gains a period because '?' is above '.', while "Done!" and an empty message stay as
    // they are.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void show(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(QCoreApplication::applicationFilePath()),
                    dialogText(message), QMessageBox::Ok, parent);
    box.setObjectName("StandardErrorDialog");
    box.exec();
}

} // namespace standarderror
