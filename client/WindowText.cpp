#include "WindowText.h"

#include "platform/text/Encodings.h"

namespace windowtext {

namespace {

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size())};
}

QString toQString(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::u16string toAutomation(const QString &windowText)
{
    return text::cp1251ToUtf16(text::utf16ToCp1251(view(windowText)));
}

QString fromAutomation(const std::u16string &text) { return fromCodePage(text::utf16ToCp1251(text)); }

QString fromCodePage(std::string_view bytes) { return toQString(text::cp1251ToUtf16(bytes)); }

QString throughCodePage(const QString &text) { return toQString(toAutomation(text)); }

} // namespace windowtext
