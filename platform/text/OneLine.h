#pragma once

#include <string>
#include <string_view>

namespace text {

// The text with every control character (below 0x20, and 0x7F) made '?', so
// that a name from a file, the environment or a module (a path may hold a
// line break) cannot break a message or a log line in two.
std::string oneLine(std::string_view text);

} // namespace text
