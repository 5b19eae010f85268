/*
 * Parses one line into a CallStatement and renders a statement back for messages. parse trims the
 * line, then a Reader cursor takes the member name. Depending on the next non-blank character, it
 * then takes an argument list, a single value after '=', or nothing. Every Reader step skips
 * blanks first, so blanks may stand between any two parts. A value is either a quoted text, read
 * by QuotedText, or a 32-bit integer read by std::from_chars. shown works on the raw text and does
 * not need a successful parse.
 */
#include "CallStatement.h"

#include "platform/text/Encodings.h"
#include "tools/common/QuotedText.h"

#include <charconv>

namespace {

using automation::Variant;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// A cursor over one statement.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_pos == m_text.size();
    }
    bool take(char c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Returns an empty string when the next non-blank character cannot start a name, such as the
    // digit in "9x".
    std::string name()
    {
        skipBlanks();
        const size_t start = m_pos;
        if (m_pos < m_text.size() && isNameStart(m_text[m_pos]))
            while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
                ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }
    bool value(Variant &out, std::string &error)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '"')
            return text(out, error);
        return integer(out, error);
    }
    // What is left, as an error message shows it.
    std::string rest() const { return QuotedText::echo(m_text.substr(m_pos)); }

private:
    bool text(Variant &out, std::string &error)
    {
        std::u16string text;
        if (!QuotedText::readText(m_text, m_pos, text, error))
            return false;
        out = Variant(std::move(text));
        return true;
    }
    bool integer(Variant &out, std::string &error)
    {
        const char *begin = m_text.data() + m_pos;
        const char *end = m_text.data() + m_text.size();
        int32_t number = 0;
        // from_chars accepts a leading '-' but not '+', so "-5" reads as -5 while "+5" gives the
        // "expected an integer" error.
        const auto [stop, ec] = std::from_chars(begin, end, number);
        if (stop == begin) {
            error = "expected an integer or a \"text\" at " + rest();
            return false;
        }
        // On overflow from_chars still stops past all the digits, so the message shows the whole
        // number, as in "3000000000 does not fit a 32-bit integer".
        if (ec == std::errc::result_out_of_range) {
            error = std::string(begin, stop) + " does not fit a 32-bit integer";
            return false;
        }
        // Trailing characters are left for the caller: "12abc" reads 12, and the statement then
        // fails at "abc".
        m_pos += static_cast<size_t>(stop - begin);
        out = Variant(number);
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// Reads from after the '(' up to and including the ')'; "()" gives no arguments, while "(1,)"
// fails because a value must follow each comma.
bool parseArguments(Reader &reader, std::vector<Variant> &args, std::string &error)
{
    if (reader.take(')'))
        return true;
    for (;;) {
        Variant value;
        if (!reader.value(value, error))
            return false;
        args.push_back(std::move(value));
        if (reader.take(')'))
            return true;
        if (!reader.take(',')) {
            error = "expected ',' or ')' at " + reader.rest();
            return false;
        }
    }
}

} // namespace

bool CallStatement::parse(std::string_view line, CallStatement &statement, std::string &error)
{
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    // text keeps the trimmed line, so messages and reports echo it without surrounding blanks; the
    // form stays Bare unless '(' or '=' follows the name.
    statement = CallStatement{std::string(line), {}, Form::Bare, {}};
    Reader reader(line);
    statement.member = reader.name();
    if (statement.member.empty()) {
        error = "a statement starts with a member name: " + QuotedText::echo(statement.text);
        return false;
    }
    if (reader.take('(')) {
        statement.form = Form::Call;
        if (!parseArguments(reader, statement.args, error))
            return false;
    } else if (reader.take('=')) {
        statement.form = Form::Put;
        Variant value;
        if (!reader.value(value, error))
            return false;
        statement.args.push_back(std::move(value));
    }
    // Anything after the name, the arguments or the value is an error; for "Port 80" the message
    // reports what is left after Port.
    if (!reader.atEnd()) {
        error = "unexpected " + reader.rest() + " after " + statement.member;
        return false;
    }
    return true;
}

std::string CallStatement::shown(std::string_view text, size_t maxBytes)
{
    // Texts within maxBytes are shown whole; longer ones are cut to the length utf8CompleteLength
    // gives for their first maxBytes bytes.
    const std::string_view part =
        text.size() <= maxBytes ? text : text.substr(0, text::utf8CompleteLength(text.substr(0, maxBytes)));
    std::string out;
    bool quoted = false;
    size_t from = 0; // start of the part not yet shown
    // quoted tracks whether i is inside a text, and a backslash there skips the next byte, so an
    // escaped quote does not end the text. Each blank outside a text becomes one space, and the
    // pieces between go through showText. A tab inside a text is therefore escaped, while a tab
    // between parts shows as a space: "A\t=\t1" shows as A = 1.
    for (size_t i = 0; i < part.size(); ++i) {
        if (quoted && part[i] == '\\') {
            ++i;
        } else if (part[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && isBlank(part[i])) {
            out += QuotedText::showText(part.substr(from, i - from)) + ' ';
            from = i + 1;
        }
    }
    out += QuotedText::showText(part.substr(std::min(from, part.size())));
    // After a cut the full length in bytes follows, so a 500-byte line cut at 200 ends in "...
    // (500 bytes)".
    if (part.size() < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
