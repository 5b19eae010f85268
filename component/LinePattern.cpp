/*
 * Compiles RE2 patterns for one line at a time and explains failures in Russian. compile sets
 * RE2's options for the encoding, builds the expression, and either wraps it in a LinePattern or
 * returns null with why made from reasonText and the part of the pattern RE2 points at. matches
 * then runs an unanchored search over each line handed to it.
 */
#include "LinePattern.h"

#include "platform/text/Encodings.h"

#include <re2/re2.h>

namespace {

// RE2's reasons in the operator's words.
const char *reasonText(re2::RE2::ErrorCode code)
{
    // Codes not listed here fall to a general message.
    switch (code) {
    case re2::RE2::ErrorBadEscape:
        return "недопустимая последовательность с обратной косой чертой";
    case re2::RE2::ErrorBadCharClass:
        return "недопустимый класс символов";
    case re2::RE2::ErrorBadCharRange:
        return "недопустимый диапазон в классе символов";
    case re2::RE2::ErrorMissingBracket:
        return "не закрыта квадратная скобка";
    case re2::RE2::ErrorMissingParen:
        return "не закрыта круглая скобка";
    case re2::RE2::ErrorUnexpectedParen:
        return "лишняя закрывающая круглая скобка";
    case re2::RE2::ErrorTrailingBackslash:
        return "обратная косая черта в конце шаблона";
    case re2::RE2::ErrorRepeatArgument:
        return "знаку повторения нечего повторять";
    case re2::RE2::ErrorRepeatSize:
        return "недопустимое число повторений";
    case re2::RE2::ErrorRepeatOp:
        return "недопустимый знак повторения";
    case re2::RE2::ErrorBadPerlOp:
        return "недопустимая конструкция после (?";
    case re2::RE2::ErrorBadUTF8:
        return "недопустимая последовательность UTF-8";
    case re2::RE2::ErrorBadNamedCapture:
        return "недопустимое имя группы";
    case re2::RE2::ErrorPatternTooLarge:
        return "шаблон слишком велик";
    default:
        return "шаблон не компилируется";
    }
}

} // namespace

LinePattern::LinePattern(std::unique_ptr<re2::RE2> re) : m_re(std::move(re)) {}

LinePattern::~LinePattern() = default;

std::unique_ptr<LinePattern> LinePattern::compile(std::string_view pattern, bool utf8, std::string &why)
{
    re2::RE2::Options options;
    // In Latin-1 mode each byte is one character, so Windows-1251 bytes are matched one to one.
    options.set_encoding(utf8 ? re2::RE2::Options::EncodingUTF8 : re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false); // the reason goes to the caller, not to standard error
    // No groups are recorded, since matches() asks only whether the line matches.
    options.set_never_capture(true);
    // The pattern is passed with its size, so the view need not end in a NUL.
    auto re = std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (re->ok())
        return std::unique_ptr<LinePattern>(new LinePattern(std::move(re)));
    why = reasonText(re->error_code());
    const std::string &part = re->error_arg();
    // error_arg is a piece of the pattern in its own encoding. It is decoded from UTF-8 or
    // Windows-1251 and re-encoded as UTF-8, so that Cyrillic in a Windows-1251 pattern reads right
    // in the message.
    if (!part.empty())
        why += ": «" + (utf8 ? text::utf16ToUtf8(text::utf8ToUtf16(part)) : text::utf16ToUtf8(text::cp1251ToUtf16(part))) + "»";
    return nullptr;
}

bool LinePattern::matches(std::string_view line) const
{
    // PartialMatch looks for a match anywhere in the line. For example, "ok" matches "all ok
    // here", while "^ok$" matches only "ok".
    return re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *m_re);
}
