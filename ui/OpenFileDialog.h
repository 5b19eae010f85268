#pragma once

#include "FileChooser.h"

// The toolkit's file-open dialog: every file shown, one file, resizable, no
// default extension; it opens at the file confirmed last and does not insist
// that a typed name exists.
class OpenFileDialog : public FileChooser {
public:
    std::optional<QString> chooseFile(QWidget *parent, const QString &lastFile) override;
};
