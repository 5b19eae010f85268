#pragma once

#include <algorithm>
#include <string_view>

namespace automation {

// Identifiers and member names compare ignoring ASCII case only. The C
// library's tolower and strcasecmp follow the process locale, which the
// toolkit sets from the environment: under a Turkish locale they do not take
// 'I' to 'i', so "READSTRING" would stop matching "ReadString". These never
// allocate and never look at the locale.

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Orders strings as their ASCII-lowered forms would order; transparent, so a
// map keyed with it can be searched with a string_view without a copy.
struct AsciiCaseLess {
    using is_transparent = void;
    constexpr bool operator()(std::string_view a, std::string_view b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
        });
    }
};

} // namespace automation
