#include "QuotedText.h"

#include <cstdio>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool simpleEscape(char c, char &out)
{
    switch (c) {
    case '"':
    case '\\':
        out = c;
        return true;
    case 'r':
        out = '\r';
        return true;
    case 'n':
        out = '\n';
        return true;
    case 't':
        out = '\t';
        return true;
    default:
        return false;
    }
}

// The escape for one of \" \\ \r \n \t, or nullptr.
const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

std::string formatted(const char *format, unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool inRange(std::string_view bytes, size_t at, unsigned char low, unsigned char high)
{
    if (at >= bytes.size())
        return false;
    const auto c = static_cast<unsigned char>(bytes[at]);
    return c >= low && c <= high;
}

} // namespace

bool QuotedText::read(std::string_view in, size_t &pos, Escapes escapes, std::string &bytes, std::string &error)
{
    if (pos >= in.size() || in[pos] != '"') {
        error = "a text must start with \"";
        return false;
    }
    bytes.clear();
    for (size_t i = pos + 1; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i >= in.size())
            break;
        char plain = 0;
        if (simpleEscape(in[i], plain)) {
            bytes += plain;
            continue;
        }
        if (escapes == Escapes::WithBytes && in[i] == 'x' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 &&
            hexValue(in[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
            continue;
        }
        error = std::string("unknown escape \\") + in[i] +
                (escapes == Escapes::WithBytes ? " (known: \\\" \\\\ \\r \\n \\t \\xHH)" : " (known: \\\" \\\\ \\r \\n \\t)");
        return false;
    }
    error = "the text has no closing \"";
    return false;
}

std::string QuotedText::quoteText(std::string_view utf8)
{
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (const char *escape = shortEscape(c))
            out += escape;
        else if (c < 0x20 || c == 0x7f)
            out += formatted("\\u%04x", c);
        else if (c == 0xc2 && inRange(utf8, i + 1, 0x80, 0x9f))
            out += formatted("\\u%04x", static_cast<unsigned char>(utf8[++i]));
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string QuotedText::quoteBytes(std::string_view bytes)
{
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (const char *escape = shortEscape(c)) {
            out += escape;
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = utf8Length(bytes, i); length > 1 && !(c == 0xc2 && inRange(bytes, i + 1, 0x80, 0x9f))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += formatted("\\x%02x", c);
            ++i;
        }
    }
    return out + "\"";
}

size_t QuotedText::utf8Length(std::string_view bytes, size_t at)
{
    if (at >= bytes.size())
        return 0;
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x80)
        return 1;
    // Second-byte ranges exclude overlong forms, surrogates and values past U+10FFFF.
    struct Lead {
        unsigned char first, last, secondLow, secondHigh;
        size_t length;
    };
    static const Lead leads[] = {
        {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3}, {0xe1, 0xec, 0x80, 0xbf, 3},
        {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
        {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
    };
    for (const Lead &lead : leads) {
        if (c < lead.first || c > lead.last)
            continue;
        if (!inRange(bytes, at + 1, lead.secondLow, lead.secondHigh))
            return 0;
        for (size_t k = 2; k < lead.length; ++k)
            if (!inRange(bytes, at + k, 0x80, 0xbf))
                return 0;
        return lead.length;
    }
    return 0;
}

bool QuotedText::isValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8Length(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
