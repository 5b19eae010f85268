#pragma once

#include <QString>
#include <optional>

class QWidget;

// Asks the operator for one file to open.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // lastFile: the file confirmed the last time (empty before the first);
    // nullopt when the operator cancels.
    virtual std::optional<QString> chooseFile(QWidget *parent, const QString &lastFile) = 0;
};
