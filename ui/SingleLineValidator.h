#pragma once

#include <QValidator>

// Keeps a one-line field to one line of window text, as a one-line edit
// field of the system does:
// - text put into it (typed, pasted, dropped, committed by an input method
//   or set) holds only what the window's code page holds, each other
//   character becoming '?' as it enters (windowtext::fromOperator), so that
//   what the field shows is what is sent and stored;
// - it is taken up to its first line break (CR or LF; a line separator
//   counts as one); the rest of what was put in is dropped, the field's other
//   text stays.
class SingleLineValidator : public QValidator {
    Q_OBJECT
public: // API
    using QValidator::QValidator;

    // Always Acceptable, after limiting and cutting: the field's text never
    // holds a line break, so any break lies in what was just put in, which
    // ends at pos.
    State validate(QString &input, int &pos) const override;
};
