#pragma once

#include <QString>
#include <string>

// The window holds its text in the 8-bit code page (Windows-1251): text
// crossing to or from the component is converted at this boundary, so a
// character the code page cannot hold becomes '?'.
namespace windowtext {

std::u16string toAutomation(const QString &windowText);
QString fromAutomation(const std::u16string &text);
QString fromCodePage(std::string_view bytes);

} // namespace windowtext
