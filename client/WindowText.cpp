#include "WindowText.h"

#include "platform/text/Encodings.h"

namespace windowtext {

namespace {

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size())};
}

} // namespace

std::u16string toAutomation(const QString &windowText)
{
    return text::cp1251ToUtf16(text::utf16ToCp1251(view(windowText)));
}

QString fromAutomation(const std::u16string &text) { return fromCodePage(text::utf16ToCp1251(text)); }

QString fromCodePage(std::string_view bytes)
{
    QString out(static_cast<qsizetype>(bytes.size()) + 8, Qt::Uninitialized);
    out.truncate(static_cast<qsizetype>(text::cp1251ToUtf16Into(bytes, reinterpret_cast<char16_t *>(out.data()))));
    return out;
}

} // namespace windowtext
