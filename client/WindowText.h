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

} // namespace windowtext
