/*
 * Turns the component's reply into window text, either whole or a piece at a time into a caller's
 * buffer.
 */
#include "ReceivedText.h"

#include "WindowText.h"
#include "platform/text/Encodings.h"

QString ReceivedText::windowText() const { return windowtext::fromAutomation(m_text); }

qsizetype ReceivedText::readWindowText(qsizetype &from, char16_t *out, qsizetype room) const
{
    if (from >= size())
        return 0;
    const std::u16string_view rest = m_text.substr(static_cast<size_t>(from));
    // Cut at `room` units, backed off so a surrogate pair is never split.
    const size_t piece = text::pairSafeCut(rest, static_cast<size_t>(room));
    from += static_cast<qsizetype>(piece);
    return static_cast<qsizetype>(text::limitToCp1251Into(rest.substr(0, piece), out));
}
