#include "Encodings.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;
constexpr size_t pieceSize = 4096; // input units converted through the stack at a time

// Windows-1251 bytes 0x80..0xFF as UTF-16. 0x98 has no character of its own
// and stands for U+0098, so the table is one to one.
constexpr std::array<char16_t, 128> cp1251Upper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Both directions of Windows-1251 as tables: every byte to its character,
// and every UTF-16 unit to its byte through a page per high byte (the
// characters live in four pages; every other high byte shares an empty one).
struct Cp1251Tables {
    std::array<char16_t, 256> toUnit{};
    std::array<uint8_t, 256> pageOf{};                // page index by high byte; 0 is the empty page
    std::array<std::array<uint8_t, 256>, 5> pages{}; // the byte by low byte; 0: not held (but U+0000 is 0)
};

constexpr Cp1251Tables makeCp1251Tables()
{
    Cp1251Tables t;
    uint8_t used = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char16_t unit = byte < 0x80 ? static_cast<char16_t>(byte) : cp1251Upper[byte - 0x80];
        t.toUnit[byte] = unit;
        const unsigned high = unit >> 8;
        if (t.pageOf[high] == 0) {
            if (used + 1u >= t.pages.size())
                throw "Windows-1251 needs more pages than the table has";
            t.pageOf[high] = ++used;
        }
        t.pages[t.pageOf[high]][unit & 0xFF] = static_cast<uint8_t>(byte);
    }
    return t;
}

constexpr Cp1251Tables cp1251 = makeCp1251Tables();

// The Windows-1251 byte of a unit at or above 0x80, or 0 when it has none.
inline uint8_t cp1251ByteOf(char16_t unit) { return cp1251.pages[cp1251.pageOf[unit >> 8]][unit & 0xFF]; }

// UTF-8 lead bytes: the sequence length (0: never begins a valid sequence)
// and the range the second byte must be in, which rules out overlong forms,
// encoded surrogates and values past U+10FFFF.
struct Utf8Lead {
    uint8_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};

constexpr std::array<Utf8Lead, 256> makeUtf8Leads()
{
    std::array<Utf8Lead, 256> leads{};
    for (unsigned b = 0; b < 0x80; ++b)
        leads[b].length = 1;
    for (unsigned b = 0xC2; b <= 0xDF; ++b)
        leads[b].length = 2;
    for (unsigned b = 0xE0; b <= 0xEF; ++b)
        leads[b].length = 3;
    for (unsigned b = 0xF0; b <= 0xF4; ++b)
        leads[b].length = 4;
    leads[0xE0].low = 0xA0; // below: overlong
    leads[0xED].high = 0x9F; // above: surrogates
    leads[0xF0].low = 0x90; // below: overlong
    leads[0xF4].high = 0x8F; // above: past U+10FFFF
    return leads;
}

constexpr std::array<Utf8Lead, 256> utf8Leads = makeUtf8Leads();

inline bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Copies the run of ASCII bytes at p as units; returns how many.
inline size_t widenAscii(const uint8_t *p, const uint8_t *end, char16_t *out)
{
    const uint8_t *start = p;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        p += 16;
        out += 16;
    }
#endif
    while (p < end && *p < 0x80)
        *out++ = *p++;
    return static_cast<size_t>(p - start);
}

inline bool neverBegins(uint8_t b) { return b >= 0x80 && utf8Leads[b].length == 0; }

// Writes U+FFFD for the run of bytes at p that can never begin a sequence
// (0x80..0xC1, 0xF5..0xFF); returns how many. Short runs, common in broken
// text, stay on the plain loop; long ones go sixteen at a time.
inline size_t replaceInvalidRun(const uint8_t *p, const uint8_t *end, char16_t *out)
{
    const uint8_t *start = p;
    while (p < end && p - start < 16 && neverBegins(*p)) {
        *out++ = replacementCharacter;
        ++p;
    }
    if (p - start < 16)
        return static_cast<size_t>(p - start);
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // As signed bytes: 0x80..0xC1 is below -62, 0xF5..0xFF is -11..-1.
        const __m128i lowRange = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-62));
        const __m128i highRange =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-12)), _mm_cmplt_epi8(bytes, _mm_setzero_si128()));
        if (_mm_movemask_epi8(_mm_or_si128(lowRange, highRange)) != 0xFFFF)
            break;
        const __m128i fffd = _mm_set1_epi16(static_cast<short>(replacementCharacter));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), fffd);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), fffd);
        p += 16;
        out += 16;
    }
#endif
    while (p < end && neverBegins(*p)) {
        *out++ = replacementCharacter;
        ++p;
    }
    return static_cast<size_t>(p - start);
}

// The bytes a unit takes in UTF-8 (a pair: 4 for both units, counted on the high one).
size_t utf8Length(std::u16string_view text)
{
    size_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80)
            length += 1;
        else if (u < 0x800)
            length += 2;
        else if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

// Runs convertInto over the input a piece at a time through the stack and
// appends each result, so the output is written once and never zero-filled.
template <typename OutChar, size_t outPerIn, typename InChar, typename Cut, typename ConvertInto>
void appendInPieces(std::basic_string_view<InChar> in, std::basic_string<OutChar> &out, Cut cut,
                    ConvertInto convertInto)
{
    OutChar piece[pieceSize * outPerIn];
    while (!in.empty()) {
        const size_t take = cut(in, pieceSize);
        out.append(piece, convertInto(in.substr(0, take), piece));
        in.remove_prefix(take);
    }
}

template <typename OutChar, size_t outPerIn, typename InChar, typename Cut, typename ConvertInto>
std::basic_string<OutChar> convertInPieces(std::basic_string_view<InChar> in, size_t reserve, Cut cut,
                                           ConvertInto convertInto)
{
    std::basic_string<OutChar> out;
    out.reserve(reserve);
    appendInPieces<OutChar, outPerIn>(in, out, cut, convertInto);
    return out;
}

template <typename Char> size_t plainCut(std::basic_string_view<Char> in, size_t at) { return std::min(in.size(), at); }

size_t utf8Cut(std::string_view in, size_t at) { return at >= in.size() ? in.size() : utf8CompleteLength(in.substr(0, at)); }

} // namespace

size_t utf8CompleteLength(std::string_view bytes)
{
    const size_t at = bytes.size();
    for (size_t back = 1; back <= 3 && back <= at; ++back) {
        const auto b = static_cast<uint8_t>(bytes[at - back]);
        if (!isContinuation(b))
            return utf8Leads[b].length > back ? at - back : at;
    }
    return at;
}

size_t utf8SequenceLength(std::string_view bytes, size_t at)
{
    if (at >= bytes.size())
        return 0;
    const Utf8Lead lead = utf8Leads[static_cast<uint8_t>(bytes[at])];
    if (lead.length == 0 || bytes.size() - at < lead.length)
        return 0;
    if (lead.length == 1)
        return 1;
    const auto second = static_cast<uint8_t>(bytes[at + 1]);
    if (second < lead.low || second > lead.high)
        return 0;
    for (size_t k = 2; k < lead.length; ++k)
        if (!isContinuation(static_cast<uint8_t>(bytes[at + k])))
            return 0;
    return lead.length;
}

bool isValidUtf8(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void appendUtf8AsUtf16(std::string_view bytes, std::u16string &out)
{
    appendInPieces<char16_t, 1>(bytes, out, utf8Cut, utf8ToUtf16Into);
}

void appendCp1251AsUtf16(std::string_view bytes, std::u16string &out)
{
    appendInPieces<char16_t, 1>(bytes, out, plainCut<char>, cp1251ToUtf16Into);
}

size_t utf16ToUtf8Into(std::u16string_view text, char *out)
{
    auto *o = reinterpret_cast<uint8_t *>(out);
    const char16_t *p = text.data();
    const char16_t *const end = p + text.size();
    while (p < end) {
        while (end - p >= 4) { // ASCII four units at a time
            uint64_t units;
            std::memcpy(&units, p, sizeof units);
            if ((units & 0xFF80FF80FF80FF80ULL) != 0)
                break;
            o[0] = static_cast<uint8_t>(p[0]);
            o[1] = static_cast<uint8_t>(p[1]);
            o[2] = static_cast<uint8_t>(p[2]);
            o[3] = static_cast<uint8_t>(p[3]);
            p += 4;
            o += 4;
        }
        if (p == end)
            break;
        uint32_t u = *p++;
        if (u < 0x80) {
            *o++ = static_cast<uint8_t>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<uint8_t>(0xC0 | (u >> 6));
            *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
        } else {
            if (isHighSurrogate(static_cast<char16_t>(u)) && p < end && isLowSurrogate(*p)) {
                const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00u);
                *o++ = static_cast<uint8_t>(0xF0 | (c >> 18));
                *o++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
                *o++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
                continue;
            }
            if ((u & 0xF800) == 0xD800) // a surrogate without its partner
                u = replacementCharacter;
            *o++ = static_cast<uint8_t>(0xE0 | (u >> 12));
            *o++ = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
        }
    }
    return static_cast<size_t>(o - reinterpret_cast<uint8_t *>(out));
}

size_t utf8ToUtf16Into(std::string_view bytes, char16_t *out)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    const uint8_t *const end = p + bytes.size();
    char16_t *o = out;
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            const size_t n = widenAscii(p, end, o);
            p += n;
            o += n;
            continue;
        }
        const auto left = static_cast<size_t>(end - p);
        if (b >= 0xC2 && b <= 0xDF) { // two bytes, the commonest outside ASCII
            if (left >= 2 && isContinuation(p[1])) {
                *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
                continue;
            }
        } else if (b >= 0xE0 && b <= 0xEF) {
            const Utf8Lead lead = utf8Leads[b];
            if (left >= 3 && p[1] >= lead.low && p[1] <= lead.high && isContinuation(p[2])) {
                *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
                continue;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            const Utf8Lead lead = utf8Leads[b];
            if (left >= 4 && p[1] >= lead.low && p[1] <= lead.high && isContinuation(p[2]) && isContinuation(p[3])) {
                const uint32_t c = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
                *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                p += 4;
                continue;
            }
        } else { // a byte that never begins a sequence, often one of many
            const size_t n = replaceInvalidRun(p, end, o);
            p += n;
            o += n;
            continue;
        }
        *o++ = replacementCharacter; // one byte at a time: what follows may begin a valid sequence
        ++p;
    }
    return static_cast<size_t>(o - out);
}

size_t utf16ToCp1251Into(std::u16string_view text, char *out)
{
    char *o = out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        uint8_t byte = u < 0x80 ? static_cast<uint8_t>(u) : cp1251ByteOf(u);
        if (byte == 0 && u != 0) {
            byte = '?';
            if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
                ++i; // one character, one '?'
        }
        *o++ = static_cast<char>(byte);
    }
    return static_cast<size_t>(o - out);
}

size_t cp1251ToUtf16Into(std::string_view bytes, char16_t *out)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = cp1251.toUnit[static_cast<uint8_t>(bytes[i])];
    return bytes.size();
}

size_t limitToCp1251Into(std::u16string_view text, char16_t *out)
{
    char16_t *o = out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80 || cp1251ByteOf(u) != 0) {
            *o++ = u;
            continue;
        }
        *o++ = u'?';
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;
    }
    return static_cast<size_t>(o - out);
}

std::string utf16ToUtf8(std::u16string_view text)
{
    return convertInPieces<char, 3>(text, utf8Length(text), pairSafeCut, utf16ToUtf8Into);
}

std::u16string utf8ToUtf16(std::string_view bytes)
{
    return convertInPieces<char16_t, 1>(bytes, bytes.size(), utf8Cut, utf8ToUtf16Into);
}

std::string utf16ToCp1251(std::u16string_view text)
{
    return convertInPieces<char, 1>(text, text.size(), pairSafeCut, utf16ToCp1251Into);
}

std::u16string cp1251ToUtf16(std::string_view bytes)
{
    return convertInPieces<char16_t, 1>(bytes, bytes.size(), plainCut<char>, cp1251ToUtf16Into);
}

std::u16string limitToCp1251(std::u16string_view text)
{
    return convertInPieces<char16_t, 1>(text, text.size(), pairSafeCut, limitToCp1251Into);
}

} // namespace text
