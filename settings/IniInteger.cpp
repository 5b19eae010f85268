/*
 * Reads the settings file's integer syntax: parseIniInteger handles the sign and picks the base,
 * and digitsValue builds the value in 64 bits for either base.
 */
#include "IniInteger.h"

namespace {

std::optional<uint64_t> digitsValue(QByteArrayView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // The check after each digit keeps the value within 32 bits, so the next multiply cannot
        // overflow 64 bits.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int32_t> parseIniInteger(const QByteArray &text)
{
    // Only a fully empty text reads as 0; a lone "-" leaves no digits and does not read.
    if (text.isEmpty())
        return 0;
    QByteArrayView rest(text);
    const bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+')
        rest = rest.sliced(1);
    if (rest.startsWith('$') || rest.startsWith('x') || rest.startsWith('X'))
        rest = rest.sliced(1);
    else if (rest.startsWith("0x") || rest.startsWith("0X"))
        rest = rest.sliced(2);
    else {
        const auto value = digitsValue(rest, 10);
        // "-2147483648" reads, while "2147483648" does not.
        const int64_t limit = negative ? 2147483648LL : 2147483647LL;
        if (!value || static_cast<int64_t>(*value) > limit)
            return std::nullopt;
        return static_cast<int32_t>(negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value));
    }
    const auto value = digitsValue(rest, 16);
    if (!value)
        return std::nullopt;
    const auto pattern = static_cast<int32_t>(static_cast<uint32_t>(*value));
    // The negation is done in unsigned arithmetic: "-FFFFFFFF" gives 1, and "-80000000" stays at
    // the lowest int32 value without overflow.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(pattern)) : pattern;
}
