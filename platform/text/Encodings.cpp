#include "Encodings.h"

#include "IconvConverter.h"

#include <bit>

namespace text {

namespace {

const std::string utf16Replacement("\xFD\xFF", 2); // U+FFFD, little-endian

std::string_view bytesOf(std::u16string_view text)
{
    return {reinterpret_cast<const char *>(text.data()), text.size() * 2};
}

// Decodes straight into the UTF-16 string, with no copy between.
std::u16string decodeToUtf16(const IconvConverter &converter, std::string_view bytes)
{
    std::u16string units((converter.capacityFor(bytes.size()) + 1) / 2, u'\0');
    const size_t written = converter.convertInto(bytes, reinterpret_cast<char *>(units.data()), units.size() * 2);
    units.resize(written / 2);
    units.shrink_to_fit();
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
std::u16string utf8ToUtf16(std::string_view bytes) { return decodeToUtf16(fromUtf8ToUtf16(), bytes); }
std::string utf16ToCp1251(std::u16string_view text) { return fromUtf16ToCp1251().convert(bytesOf(text)); }
std::u16string cp1251ToUtf16(std::string_view bytes) { return decodeToUtf16(fromCp1251ToUtf16(), bytes); }

} // namespace text

namespace text {

size_t cp1251ToUtf16Into(std::string_view bytes, char16_t *out)
{
    const auto &converter = fromCp1251ToUtf16();
    return converter.convertInto(bytes, reinterpret_cast<char *>(out), converter.capacityFor(bytes.size())) / 2;
}

} // namespace text
