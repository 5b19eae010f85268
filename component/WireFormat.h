#pragma once

#include <string>
#include <string_view>

// Line-break handling of the client's formatting mode, on wire bytes (CR and
// LF are the same single bytes in UTF-8 and Windows-1251).
namespace wire {

bool endsInLineBreak(std::string_view bytes);
// The text as one message: CR LF appended unless it already ends in a line break.
std::string asMessage(std::string bytes);
// CR LF and lone CR become LF.
std::string toLfBreaks(std::string_view bytes);

} // namespace wire
