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

QString fromOperator(QString text)
{
    // A whole CR LF, so that a lone CR before it stays one.
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    char16_t *const data = reinterpret_cast<char16_t *>(text.data());
    // In place: the limited text is never longer than the text it is made of.
    text.truncate(static_cast<qsizetype>(text::limitToCp1251Into(view(text), data)));
    return text;
}

bool holds(char16_t unit)
{
    char16_t limited = 0;
    text::limitToCp1251Into(std::u16string_view(&unit, 1), &limited);
    return limited == unit;
}

} // namespace windowtext
