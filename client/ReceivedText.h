#pragma once

#include <QString>
#include <string_view>

// The text of the component's last reply, seen where the component holds it
// rather than copied (it may be tens of megabytes), and read out as window
// text (windowtext: each character the code page cannot hold becomes '?'),
// whole or a piece at a time.
class ReceivedText {
public:
    explicit ReceivedText(std::u16string_view text) : m_text(text) {}

    // Units of the component's text; its window text is never longer.
    qsizetype size() const { return static_cast<qsizetype>(m_text.size()); }
    QString windowText() const;
    // The window text of the piece that begins at unit `from`, written to
    // out (room: at least 2 units). Moves `from` past the piece and returns
    // the units written, 0 once all is read. Pieces never part a surrogate
    // pair, so they give together what the whole gives.
    qsizetype readWindowText(qsizetype &from, char16_t *out, qsizetype room) const;

private:
    std::u16string_view m_text;
};
