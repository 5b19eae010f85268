#include "Encodings.h"

#include "IconvConverter.h"

#include <bit>
#include <cstring>

namespace text {

namespace {

const std::string utf16Replacement("\xFD\xFF", 2); // U+FFFD, little-endian

std::string_view bytesOf(std::u16string_view text)
{
    return {reinterpret_cast<const char *>(text.data()), text.size() * 2};
}

std::u16string unitsOf(const std::string &bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

// iconv descriptors carry state, so each thread keeps its own.
const IconvConverter &fromUtf16ToUtf8()
{
    thread_local IconvConverter c("UTF-16LE", "UTF-8", "\xEF\xBF\xBD", 2, 2);
    return c;
}
const IconvConverter &fromUtf8ToUtf16()
{
    thread_local IconvConverter c("UTF-8", "UTF-16LE", utf16Replacement, 1, 2);
    return c;
}
const IconvConverter &fromUtf16ToCp1251()
{
    thread_local IconvConverter c("UTF-16LE", "CP1251", "?", 2, 1);
    return c;
}
const IconvConverter &fromCp1251ToUtf16()
{
    thread_local IconvConverter c("CP1251", "UTF-16LE", utf16Replacement, 1, 2);
    return c;
}

} // namespace

static_assert(std::endian::native == std::endian::little, "UTF-16LE is the native form on this platform");

std::string utf16ToUtf8(std::u16string_view text) { return fromUtf16ToUtf8().convert(bytesOf(text)); }
std::u16string utf8ToUtf16(std::string_view bytes) { return unitsOf(fromUtf8ToUtf16().convert(bytes)); }
std::string utf16ToCp1251(std::u16string_view text) { return fromUtf16ToCp1251().convert(bytesOf(text)); }
std::u16string cp1251ToUtf16(std::string_view bytes) { return unitsOf(fromCp1251ToUtf16().convert(bytes)); }

} // namespace text
