#pragma once

#include <QString>
#include <string>
#include <string_view>

// The window holds its text in the 8-bit code page (Windows-1251): text
// crossing to or from the component is limited at this boundary to what the
// code page holds, each other character becoming '?' (one per character,
// a surrogate pair included), in one pass.
namespace windowtext {

std::u16string toAutomation(const QString &windowText);
QString fromAutomation(std::u16string_view text);
QString fromCodePage(std::string_view bytes);

// Text the operator puts into a field or pane (typed, pasted, dropped,
// committed by an input method), limited the same way as it enters, so that
// what the window shows is what it sends and stores. A line separator
// (U+2028, which no code page holds) becomes a line break (CR LF), as the
// operator meant it.
QString fromOperator(QString text);
// Whether the code page holds the unit (a surrogate never).
bool holds(char16_t unit);

} // namespace windowtext
