#pragma once

#include "Utf16.h"

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between UTF-16 (the automation string), UTF-8 and Windows-1251,
// the single-byte Cyrillic code page that stands in for the system's 8-bit
// code page. They never fail and take time linear in their input:
// - decoding, each byte that does not begin a valid UTF-8 sequence becomes
//   U+FFFD (overlong forms, encoded surrogates and values past U+10FFFF are
//   invalid);
// - encoding to UTF-8, a surrogate without its partner becomes U+FFFD;
// - encoding to Windows-1251, a character it cannot hold becomes one '?',
//   whether it is one unit, a surrogate pair or a lone surrogate.
// Windows-1251 byte 0x98, which has no character of its own, stands for
// U+0098, so every byte survives a round trip one for one.
namespace text {

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view bytes);

std::string utf16ToCp1251(std::u16string_view text);
std::u16string cp1251ToUtf16(std::string_view bytes);

// The text as Windows-1251 can hold it, in UTF-16: each character the code
// page holds is kept, each other becomes '?'. The same as decoding the
// encoded text, in one pass.
std::u16string limitToCp1251(std::u16string_view text);

// The same conversions into caller-provided memory; each returns the units
// or bytes written. Room needed: see each.
// Room: 3 bytes per unit of text.
size_t utf16ToUtf8Into(std::u16string_view text, char *out);
// Room: 1 unit per byte.
size_t utf8ToUtf16Into(std::string_view bytes, char16_t *out);
// Room: 1 byte per unit of text.
size_t utf16ToCp1251Into(std::u16string_view text, char *out);
// Room: 1 unit per byte (bytes.size() + 8 is also fine, as it always was).
size_t cp1251ToUtf16Into(std::string_view bytes, char16_t *out);
// Room: 1 unit per unit of text.
size_t limitToCp1251Into(std::u16string_view text, char16_t *out);

// Decoding that appends to out, for text that arrives in pieces.
void appendUtf8AsUtf16(std::string_view bytes, std::u16string &out);
void appendCp1251AsUtf16(std::string_view bytes, std::u16string &out);

// The longest start of bytes that decodes the same whatever bytes follow:
// all but an unfinished UTF-8 sequence at the end (at most 3 bytes).
size_t utf8CompleteLength(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at bytes[at] (by the
// rules decoding follows above), 0 when none starts there.
size_t utf8SequenceLength(std::string_view bytes, size_t at);
bool isValidUtf8(std::string_view bytes);

} // namespace text
