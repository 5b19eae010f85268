#pragma once

#include <QByteArray>
#include <optional>

// The integer syntax of the settings file: an optional sign and decimal
// digits, or hexadecimal digits after "$", "x" or "0x" (x in either case),
// within 32 bits (hexadecimal up to FFFFFFFF, taken as its 32-bit pattern).
// An empty text reads as 0. Anything else does not read: nullopt.
std::optional<int32_t> parseIniInteger(const QByteArray &text);
