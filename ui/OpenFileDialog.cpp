/*
 * Runs a modal open dialog, seeded with the last confirmed file, and returns the chosen path or
 * nothing.
 */
#include "OpenFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

std::optional<QString> OpenFileDialog::chooseFile(QWidget *parent, const QString &lastFile)
{
    QFileDialog dialog(parent);
    dialog.setObjectName("OpenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets a typed name that does not exist be returned.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!lastFile.isEmpty()) {
        dialog.setDirectory(QFileInfo(lastFile).absolutePath());
        dialog.selectFile(QFileInfo(lastFile).fileName());
    }
    // Cancelling, or accepting with no selection, yields nullopt; otherwise the first selected
    // path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
