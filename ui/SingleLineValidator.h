#pragma once

#include <QValidator>

// Keeps a one-line field on one line, as a one-line edit field does: text put
// into it (pasted, dropped or set) is taken up to its first line break (CR or
// LF); the rest of what was put in is dropped, the field's other text stays.
class SingleLineValidator : public QValidator {
    Q_OBJECT
public: // API
    using QValidator::QValidator;

    // Always Acceptable, after cutting: the field's text never holds a line
    // break, so any break lies in what was just put in, which ends at pos.
    State validate(QString &input, int &pos) const override;
};
