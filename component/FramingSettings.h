#pragma once

#include "LinePattern.h"
#include "Quorbelin.h"
#include "Terminator.h"

#include <memory>
#include <string>
#include <string_view>

// The texts a tester sets to say where a reply ends (ReadTerminator,
// ReadPattern), as given, and their wire form in each encoding. A text goes
// to bytes in the encoding in force when a reply begins, as WriteString's
// text does; each form is made when first needed and kept until the text
// changes, so a read costs no conversion or compilation of its own.
//
// In Windows-1251, a character the code page cannot hold stands for the '?'
// that takes its place on the wire: in the terminator it is that '?', in
// the pattern the literal \? (never the operator '?').
class FramingSettings {
public:
    // Of the texts in UTF-8, their longest form.
    static constexpr size_t terminatorMaxBytes = QB_TERMINATOR_MAX_BYTES;
    static constexpr size_t patternMaxBytes = QB_PATTERN_MAX_BYTES;

    const std::u16string &terminator() const { return m_terminator; }
    const std::u16string &pattern() const { return m_pattern; }

    // Each returns false with why set (Russian) and the setting unchanged:
    // a terminator longer than terminatorMaxBytes; a pattern longer than
    // patternMaxBytes or that does not compile in the encoding given (the
    // one in force at the put).
    bool setTerminator(std::u16string_view text, std::string &why);
    bool setPattern(std::u16string_view text, bool utf8, std::string &why);

    // The terminator in that encoding; null when none is set.
    std::shared_ptr<const Terminator> terminatorFor(bool utf8);
    // The pattern compiled for that encoding; null when none is set, and
    // null with why set when it does not compile in that encoding (it did in
    // the one in force when it was set).
    std::shared_ptr<const LinePattern> patternFor(bool utf8, std::string &why);

private:
    static std::string patternBytes(std::u16string_view text, bool utf8);

    std::u16string m_terminator;
    std::u16string m_pattern;
    std::shared_ptr<const Terminator> m_terminatorIn[2]; // [utf8]
    std::shared_ptr<const LinePattern> m_patternIn[2];   // [utf8]
};
