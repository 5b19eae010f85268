#pragma once

#include <cstddef>
#include <string_view>

// UTF-16 units: the two halves of a surrogate pair, and where text can be
// cut without parting one. The one place the program asks these questions.
namespace text {

constexpr bool isHighSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }
constexpr bool isLowSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// A length at most `at` (at least 2) that does not part a surrogate pair, so
// that converting the pieces one by one gives what converting the whole
// would: `at` itself, or one less where a pair straddles it.
constexpr size_t pairSafeCut(std::u16string_view text, size_t at)
{
    if (at >= text.size())
        return text.size();
    if (at >= 2 && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]))
        return at - 1;
    return at;
}

} // namespace text
