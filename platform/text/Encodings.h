#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-16 (the automation string), UTF-8 and Windows-1251,
// the single-byte Cyrillic code page that stands in for the system's 8-bit
// code page. They never fail: a character Windows-1251 cannot hold becomes
// '?', and invalid input becomes U+FFFD when decoding.
namespace text {

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view bytes);

std::string utf16ToCp1251(std::u16string_view text);
std::u16string cp1251ToUtf16(std::string_view bytes);
// Decodes into out, which must have room for bytes.size() + 8 units;
// returns the units written.
size_t cp1251ToUtf16Into(std::string_view bytes, char16_t *out);

} // namespace text
