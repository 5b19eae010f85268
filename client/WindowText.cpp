#include "WindowText.h"

#include "platform/text/Encodings.h"

namespace windowtext {

namespace {

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size())};
}

} // namespace

std::u16string toAutomation(const QString &windowText) { return text::limitToCp1251(view(windowText)); }

QString fromAutomation(std::u16string_view text)
{
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    out.truncate(static_cast<qsizetype>(text::limitToCp1251Into(text, reinterpret_cast<char16_t *>(out.data()))));
    return out;
}

QString fromCodePage(std::string_view bytes)
{
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    out.truncate(static_cast<qsizetype>(text::cp1251ToUtf16Into(bytes, reinterpret_cast<char16_t *>(out.data()))));
    return out;
}

} // namespace windowtext
