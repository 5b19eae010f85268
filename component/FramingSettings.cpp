/*
 * Keeps the tester's terminator and pattern texts and makes their wire forms for each encoding on
 * demand. Both setters first measure the text in UTF-8 against its limit and, on success, empty
 * the cached forms, so the next terminatorFor or patternFor rebuilds from the new text. setPattern
 * also compiles the pattern at once in the encoding given and stores that result in its slot,
 * leaving the other slot for patternFor to fill when a read needs it. The slots are indexed by the
 * bool utf8, 0 for Windows-1251 and 1 for UTF-8.
 */
#include "FramingSettings.h"

#include "platform/text/Encodings.h"

namespace {

// The length of the text in UTF-8, without converting it (a text put may be
// very long).
size_t utf8Length(std::u16string_view text)
{
    // Counts bytes per UTF-16 unit without building the string. For example, "aЖ" gives 1 + 2 = 3,
    // and an emoji written as a surrogate pair gives 4.
    size_t bytes = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (text::isHighSurrogate(unit) && at + 1 < text.size() && text::isLowSurrogate(text[at + 1])) {
            bytes += 4;
            ++at;
        } else
            bytes += 3; // a lone surrogate too, sent as U+FFFD
    }
    return bytes;
}

} // namespace

bool FramingSettings::setTerminator(std::u16string_view text, std::string &why)
{
    const size_t utf8Bytes = utf8Length(text);
    // The limit is checked on the UTF-8 length whatever the encoding in force. Each character
    // takes at least as many UTF-8 bytes as its Windows-1251 form, so a text within the limit also
    // fits there.
    if (utf8Bytes > terminatorMaxBytes) {
        why = "Окончание ответа ReadTerminator не принято: " + std::to_string(utf8Bytes) +
              " байт в UTF-8, допустимо не более " + std::to_string(terminatorMaxBytes) +
              "; свойство сохраняет прежнее значение";
        return false;
    }
    m_terminator = text;
    // Both cached forms are dropped, or a read would go on using the old terminator's bytes.
    m_terminatorIn[0] = m_terminatorIn[1] = nullptr;
    return true;
}

bool FramingSettings::setPattern(std::u16string_view text, bool utf8, std::string &why)
{
    const size_t utf8Bytes = utf8Length(text);
    if (utf8Bytes > patternMaxBytes) {
        why = "Шаблон ReadPattern не принят: " + std::to_string(utf8Bytes) + " байт в UTF-8, допустимо не более " +
              std::to_string(patternMaxBytes) + "; свойство сохраняет прежнее значение";
        return false;
    }
    std::shared_ptr<const LinePattern> compiled;
    // An empty pattern means no rule: compiled stays null, and patternFor returns null before it
    // looks at the slots.
    if (!text.empty()) {
        std::string reason;
        compiled = LinePattern::compile(patternBytes(text, utf8), utf8, reason);
        if (!compiled) {
            why = "Шаблон ReadPattern не принят: " + reason + "; свойство сохраняет прежнее значение";
            return false;
        }
    }
    m_pattern = text;
    m_patternIn[0] = m_patternIn[1] = nullptr;
    // Only the encoding in force at the put gets a compiled form now. The other encoding is
    // compiled by patternFor when first needed.
    m_patternIn[utf8] = std::move(compiled);
    return true;
}

std::shared_ptr<const Terminator> FramingSettings::terminatorFor(bool utf8)
{
    if (m_terminator.empty())
        return nullptr;
    auto &form = m_terminatorIn[utf8];
    // The slot is taken by reference, so the Terminator built here is cached until setTerminator
    // clears it.
    if (!form)
        form = std::make_shared<const Terminator>(utf8 ? text::utf16ToUtf8(m_terminator)
                                                       : text::utf16ToCp1251(m_terminator));
    return form;
}

std::shared_ptr<const LinePattern> FramingSettings::patternFor(bool utf8, std::string &why)
{
    if (m_pattern.empty())
        return nullptr;
    auto &form = m_patternIn[utf8];
    if (!form) {
        std::string reason;
        form = LinePattern::compile(patternBytes(m_pattern, utf8), utf8, reason);
        // A failed compilation leaves the slot null, so every later call compiles again and sets
        // why again.
        if (!form)
            why = std::string("Шаблон ReadPattern не годится для кодировки ") + (utf8 ? "UTF-8" : "Windows-1251") +
                  ": " + reason;
    }
    return form;
}

std::string FramingSettings::patternBytes(std::u16string_view text, bool utf8)
{
    if (utf8)
        return text::utf16ToUtf8(text);
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        const bool pair = at + 1 < text.size() && text::isHighSurrogate(text[at]) && text::isLowSurrogate(text[at + 1]);
        const size_t units = pair ? 2 : 1;
        const auto character = text.substr(at, units);
        const std::string encoded = text::utf16ToCp1251(character);
        // A character the code page cannot hold comes back as "?" and is written as \? so that RE2
        // takes it as the literal sent on the wire; a '?' the tester typed stays an operator. For
        // example, "x中" becomes "x\?". A surrogate pair is converted as one character, giving one
        // \? for the one '?' sent.
        bytes += encoded == "?" && character != u"?" ? "\\?" : encoded;
        at += units;
    }
    return bytes;
}
