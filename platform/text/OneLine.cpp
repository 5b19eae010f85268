/*
 * Copies the text with each control byte made '?'; bytes from 0x80 up pass unchanged.
 */
#include "OneLine.h"

namespace text {

std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace text
