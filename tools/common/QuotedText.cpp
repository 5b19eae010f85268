/*
 * Reads and writes the tools' double-quoted escape syntax. One walker, `walk`, parses a quoted
 * text and hands it out through two callbacks: runs of bytes taken as they are, and the code of
 * each escape. readBytes stores both as bytes, while readText turns each run from UTF-8 into
 * UTF-16 and each escape into one unit. On the writing side, appendQuotedBytes, quoteText and
 * showText use only the escapes that shortEscape, controlEscape and appendHexByte give, so what
 * they print is what the readers take; echo cuts long input down before quoting it.
 */
#include "QuotedText.h"

#include "platform/text/Encodings.h"

#include <algorithm>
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

// The value of the digits hex digits at in[at], or -1.
long hexNumber(std::string_view in, size_t at, size_t digits)
{
    // `at` is at most in.size() here, so the subtraction cannot wrap; for example a text ending in
    // `\x4` leaves one byte where two are needed, giving -1.
    if (in.size() - at < digits)
        return -1;
    long value = 0;
    for (size_t k = 0; k < digits; ++k) {
        const int digit = hexValue(in[at + k]);
        if (digit < 0)
            return -1;
        // At most four digits are read, so the largest value is 0xFFFF, which fits both long and
        // the char16_t it later becomes.
        value = value * 16 + digit;
    }
    return value;
}

// The code of \" \\ \r \n \t, or -1.
int simpleEscape(char c)
{
    switch (c) {
    case '"':
    case '\\':
        return c;
    case 'r':
        return '\r';
    case 'n':
        return '\n';
    case 't':
        return '\t';
    default:
        return -1;
    }
}

// The escape for one of \" \\ \r \n \t, or nullptr.
const char *shortEscape(unsigned code)
{
    switch (code) {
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

// Covers C0 (below 0x20), DEL (0x7F) and C1 (0x80 to 0x9F). The C1 range is tested as code points,
// so the UTF-8 bytes C2 85 must first be decoded to 0x85.
bool isControl(unsigned code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

// \r \n \t, or \uXXXX for any other code.
std::string controlEscape(unsigned code)
{
    if (code == '\r' || code == '\n' || code == '\t')
        return shortEscape(code);
    return formatted("\\u%04x", code);
}

// \xHH
void appendHexByte(std::string &out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    // High nibble first: byte 0x1B becomes `\x1b`, with lower-case digits, which hexValue reads
    // back.
    const char escape[] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
    out.append(escape, sizeof escape);
}

bool isPrintableAscii(char c) { return c >= 0x20 && c < 0x7f; }

// Walks the quoted text at in[pos], handing each byte taken as it is to
// literal(run), a run of them at a time, and each escape's code to
// code(value); \uXXXX is an escape only with units. On success pos is just
// past the closing quote.
template <typename Literal, typename Code>
bool walk(std::string_view in, size_t &pos, bool units, Literal literal, Code code, std::string &error)
{
    // pos is left unchanged on every failure; it moves only on the success path.
    if (pos >= in.size() || in[pos] != '"') {
        error = "a text must start with \"";
        return false;
    }
    for (size_t i = pos + 1; i < in.size(); ++i) {
        // A whole run up to the next quote or backslash is handed over in one call rather than
        // byte by byte.
        size_t runEnd = i;
        while (runEnd < in.size() && in[runEnd] != '"' && in[runEnd] != '\\')
            ++runEnd;
        if (runEnd > i)
            literal(in.substr(i, runEnd - i));
        i = runEnd;
        if (i == in.size())
            break;
        if (in[i] == '"') {
            pos = i + 1;
            return true;
        }
        // A backslash as the last byte ends the loop and reports a missing closing quote, not a
        // bad escape.
        if (++i >= in.size())
            break;
        if (const int plain = simpleEscape(in[i]); plain >= 0) {
            code(static_cast<unsigned>(plain));
            continue;
        }
        const size_t digits = in[i] == 'x' ? 2 : in[i] == 'u' && units ? 4 : 0;
        if (digits == 0) {
            const std::string known = units ? "\\\" \\\\ \\r \\n \\t \\xHH \\uXXXX" : "\\\" \\\\ \\r \\n \\t \\xHH";
            // A printable byte is shown after its backslash. Any other byte goes through echo, so
            // a raw control byte never reaches the message.
            error = (isPrintableAscii(in[i]) ? std::string("unknown escape \\") + in[i]
                                             : "unknown escape: a backslash before " + QuotedText::echo(in.substr(i, 1))) +
                    " (known: " + known + ")";
            return false;
        }
        const long value = hexNumber(in, i + 1, digits);
        if (value < 0) {
            error = digits == 2 ? "\\x needs two hex digits (\\xHH)" : "\\u needs four hex digits (\\uXXXX)";
            return false;
        }
        code(static_cast<unsigned>(value));
        // This leaves i on the last hex digit, and the loop's ++i steps past it. For `\x41`, i is
        // on 'x', the digits are read from i+1, i becomes the '1', and the next round starts after
        // it.
        i += digits;
    }
    error = "the text has no closing \"";
    return false;
}

} // namespace

bool QuotedText::readBytes(std::string_view in, size_t &pos, std::string &bytes, std::string &error)
{
    bytes.clear();
    return walk(
        in, pos, false, [&](std::string_view run) { bytes.append(run); },
        [&](unsigned value) { bytes += static_cast<char>(value); }, error);
}

bool QuotedText::readText(std::string_view in, size_t &pos, std::u16string &text, std::string &error)
{
    text.clear();
    std::string run; // bytes taken as they are since the last escape
    bool valid = true;
    // Each run is checked and converted on its own. A UTF-8 sequence split by an escape is
    // therefore invalid, and `\xC3\xA9` gives the two units U+00C3 and U+00A9, not one character.
    auto endRun = [&] {
        valid = valid && text::isValidUtf8(run);
        text::appendUtf8AsUtf16(run, text);
        run.clear();
    };
    const bool read = walk(
        in, pos, true, [&](std::string_view taken) { run.append(taken); },
        [&](unsigned value) {
            endRun();
            text += static_cast<char16_t>(value);
        },
        error);
    if (!read)
        return false;
    endRun();
    // text still holds what was converted; the failure is reported through the return value and
    // error.
    if (!valid)
        error = "the text is not valid UTF-8";
    return valid;
}

std::string QuotedText::quoteBytes(std::string_view bytes)
{
    std::string out;
    appendQuotedBytes(bytes, out);
    return out;
}

void QuotedText::appendQuotedBytes(std::string_view bytes, std::string &out)
{
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t length = text::utf8SequenceLength(bytes, i);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. These are sent to the hex branch as
        // single bytes, so C2 85 becomes `\xc2\x85`. length is checked first so that `bytes[i +
        // 1]` exists.
        const bool c1Control = c == 0xc2 && length == 2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9f;
        if (const char *escape = shortEscape(c)) {
            out += escape;
            ++i;
        } else if (isPrintableAscii(static_cast<char>(c)) || (length > 1 && !c1Control)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            appendHexByte(out, c);
            ++i;
        }
    }
    out += '"';
}

std::string QuotedText::quoteText(std::u16string_view text)
{
    std::string out = "\"";
    size_t plainFrom = 0; // start of the run of units that go out as UTF-8
    // endPlain converts the units from plainFrom up to at and then skips the unit at `at`, which
    // the caller escapes instead. The last call, at text.size(), moves plainFrom past the end
    // harmlessly.
    auto endPlain = [&](size_t at) {
        out += text::utf16ToUtf8(text.substr(plainFrom, at - plainFrom));
        plainFrom = at + 1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = (unit & 0xFC00) == 0xD800, low = (unit & 0xFC00) == 0xDC00;
        // A valid pair is left in the plain run, so it becomes one four-byte UTF-8 character.
        if (high && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
            ++i; // a pair: one character, as it is
            continue;
        }
        if (const char *escape = shortEscape(unit)) {
            endPlain(i);
            out += escape;
        } else if (isControl(unit) || high || low) {
            endPlain(i);
            out += controlEscape(unit);
        }
    }
    endPlain(text.size());
    return out + "\"";
}

std::string QuotedText::showText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        // A run of printable ASCII goes out as it stands, in one piece.
        const size_t runFrom = i;
        while (i < utf8.size() && isPrintableAscii(utf8[i]))
            ++i;
        out.append(utf8.substr(runFrom, i - runFrom));
        if (i == utf8.size())
            break;
        const size_t length = text::utf8SequenceLength(utf8, i);
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (length == 0) {
            appendHexByte(out, c);
            ++i;
            continue;
        }
        const unsigned code = length == 1 ? c : length == 2 ? ((c & 0x1fu) << 6) | (utf8[i + 1] & 0x3fu) : 0xffffu;
        if (isControl(code))
            out += controlEscape(code);
        else
            out.append(utf8.substr(i, length));
        i += length;
    }
    return out;
}

std::string QuotedText::echo(std::string_view bytes, size_t maxBytes)
{
    if (bytes.size() <= maxBytes)
        return quoteBytes(bytes);
    // The first maxBytes are passed through text::utf8CompleteLength before quoting, and the
    // suffix counts every byte given. A 100-byte input with the default limit gives the quoted
    // start plus `... (100 bytes)`.
    const std::string_view shown = bytes.substr(0, text::utf8CompleteLength(bytes.substr(0, maxBytes)));
    return quoteBytes(shown) + "... (" + std::to_string(bytes.size()) + " bytes)";
}
