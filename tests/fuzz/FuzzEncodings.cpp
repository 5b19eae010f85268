// The text conversions against plain references written another way: the
// input read as UTF-8 bytes, as Windows-1251 bytes and as UTF-16 units.
// UTF-8 both ways must equal a code point by code point reference; every
// Windows-1251 byte survives a round trip; limiting to the code page equals
// encoding then decoding; decoding in pieces cut where utf8CompleteLength
// allows equals decoding the whole.
#include "platform/text/Encodings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The code point a valid sequence at i encodes and its length, or length 0.
std::pair<uint32_t, size_t> referenceSequence(const std::string &b, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(b[k]); };
    const uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || i + length > b.size())
        return {0, 0};
    uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {0, 0};
        c = c << 6 | (byte(i + k) & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

std::u16string referenceDecode(const std::string &bytes)
{
    std::u16string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto [c, length] = referenceSequence(bytes, i);
        if (length == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

std::string referenceEncode(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);

    const std::u16string decoded = text::utf8ToUtf16(bytes);
    check(decoded == referenceDecode(bytes));
    check(text::utf16ToUtf8(units) == referenceEncode(units));
    check(text::utf8ToUtf16(text::utf16ToUtf8(units)) == referenceDecode(referenceEncode(units)));

    // In pieces, as the component decodes what arrives: each cut where the
    // first byte of the input says.
    const size_t step = size == 0 ? 1 : data[0] % 7 + 1;
    std::u16string pieces;
    std::string held;
    for (size_t at = 0; at < size; at += step) {
        held.append(bytes, at, step);
        const size_t complete = text::utf8CompleteLength(held);
        check(held.size() - complete <= 3);
        text::appendUtf8AsUtf16(std::string_view(held).substr(0, complete), pieces);
        held.erase(0, complete);
    }
    text::appendUtf8AsUtf16(held, pieces);
    check(pieces == decoded);

    const std::u16string fromCp1251 = text::cp1251ToUtf16(bytes);
    check(fromCp1251.size() == bytes.size());
    check(text::utf16ToCp1251(fromCp1251) == bytes);
    const std::string toCp1251 = text::utf16ToCp1251(units);
    check(toCp1251.size() <= units.size());
    check(text::limitToCp1251(units) == text::cp1251ToUtf16(toCp1251));
    return 0;
}
