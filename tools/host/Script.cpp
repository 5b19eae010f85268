/*
 * Turns script text into ScriptStep values and steps back into lines. parse splits the text at
 * line breaks, trims each line, skips blank and # lines and hands the rest to parseStep. parseStep
 * picks the step by its first word and then reads what follows: a quoted text through QuotedText,
 * a millisecond count, or nothing. Each step keeps the number of the line it came from, with blank
 * and comment lines counted, so reports point into the file. lineFor writes a step in the same
 * syntax.
 */
#include "Script.h"

#include "tools/common/QuotedText.h"
#include "HostFiles.h"

#include <charconv>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text)
{
    // A trailing '\r' is stripped along with blanks, so a file with CRLF line ends parses the same
    // as one with LF.
    while (!text.empty() && (isSpace(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (isSpace(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

struct Keyword {
    const char *name;
    ScriptStep::Kind kind;
};

// Compared exactly and case-sensitively with a line's first word; the names are distinct, so at
// most one entry matches.
const Keyword keywords[] = {
    {"expect", ScriptStep::Kind::Expect}, {"send", ScriptStep::Kind::Send},   {"wait", ScriptStep::Kind::Wait},
    {"close", ScriptStep::Kind::Close},   {"reset", ScriptStep::Kind::Reset}, {"timeout", ScriptStep::Kind::Timeout},
};

bool parseMilliseconds(std::string_view text, std::chrono::milliseconds &time, std::string &error)
{
    long long value = -1;
    // The whole text must be the number: "250" gives 250 ms, while "250ms", "+250" and "" fail
    // here and "-1" fails the value < 0 test.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > Script::maxMilliseconds) {
        error = "expected milliseconds from 0 to " + std::to_string(Script::maxMilliseconds) + ", not " +
                QuotedText::echo(text);
        return false;
    }
    time = std::chrono::milliseconds(value);
    return true;
}

bool parseStep(std::string_view line, ScriptStep &step, std::string &error)
{
    // For a lone word such as "close", find_first_of gives npos; min clamps it to the line's
    // length, so rest is empty.
    const size_t wordEnd = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view word = line.substr(0, wordEnd);
    const std::string_view rest = trimmed(line.substr(wordEnd));
    const Keyword *keyword = nullptr;
    for (const Keyword &k : keywords)
        if (word == k.name)
            keyword = &k;
    if (!keyword) {
        error = "unknown step " + QuotedText::echo(word) + " (known: expect, send, wait, close, reset, timeout)";
        return false;
    }
    step.kind = keyword->kind;
    switch (step.kind) {
    case ScriptStep::Kind::Expect:
    case ScriptStep::Kind::Send: {
        size_t pos = 0;
        if (!QuotedText::readBytes(rest, pos, step.bytes, error))
            return false;
        // pos must reach the end of the already trimmed rest, so the line holds exactly one quoted
        // text and nothing after it.
        if (pos != rest.size()) {
            error = "nothing may follow the text";
            return false;
        }
        // An empty send is accepted, but an empty expect is refused.
        if (step.kind == ScriptStep::Kind::Expect && step.bytes.empty()) {
            error = "expect needs at least one byte";
            return false;
        }
        return true;
    }
    case ScriptStep::Kind::Wait:
    case ScriptStep::Kind::Timeout:
        return parseMilliseconds(rest, step.time, error);
    case ScriptStep::Kind::Close:
    case ScriptStep::Kind::Reset:
        if (!rest.empty()) {
            error = std::string(word) + " takes nothing after it";
            return false;
        }
        return true;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

} // namespace

bool Script::parse(std::string_view text, Script &script, std::string &error)
{
    // On failure the script keeps the steps parsed before the bad line.
    script.m_steps.clear();
    int number = 0;
    while (!text.empty()) {
        // Counted before the skip, so blank and comment lines still advance the number.
        ++number;
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        // end + 1 drops the '\n'; on a last line without one, end equals the size and min keeps
        // remove_prefix in range.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#')
            continue;
        // Close is only a placeholder kind that parseStep overwrites; number is kept for reports.
        ScriptStep step{ScriptStep::Kind::Close, {}, {}, number};
        if (!parseStep(line, step, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        script.m_steps.push_back(std::move(step));
    }
    return true;
}

bool Script::load(const std::string &path, Script &script, std::string &error)
{
    std::string text;
    if (!HostFiles::read(path, maxFileBytes, text, error))
        return false;
    if (!parse(text, script, error)) {
        // Errors read "PATH: line N: reason".
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string Script::lineFor(const ScriptStep &step, size_t maxBytes)
{
    switch (step.kind) {
    case ScriptStep::Kind::Expect:
        // maxBytes shortens only the quoted text; the default SIZE_MAX asks for no cut.
        return "expect " + QuotedText::echo(step.bytes, maxBytes);
    case ScriptStep::Kind::Send:
        return "send " + QuotedText::echo(step.bytes, maxBytes);
    case ScriptStep::Kind::Wait:
        return "wait " + std::to_string(step.time.count());
    case ScriptStep::Kind::Timeout:
        return "timeout " + std::to_string(step.time.count());
    case ScriptStep::Kind::Close:
        return "close";
    case ScriptStep::Kind::Reset:
        return "reset";
    }
    return {};
}
