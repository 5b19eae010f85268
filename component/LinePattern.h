#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

// A regular expression in RE2's syntax, compiled for the bytes of one
// encoding and matched against one line at a time. RE2 matches in time
// linear in the line, whatever the pattern, and never recurses on the text.
//
// The pattern is given in the bytes of the encoding the text arrives in:
// UTF-8 (then '.' and the classes take whole UTF-8 characters), or a
// single-byte code page, compiled as Latin-1 so that each byte is one
// character (Windows-1251's Cyrillic letters keep their order, so ranges
// such as [а-я] work; case folding is promised for ASCII letters only).
// Captures are never made: the only question is whether the line matches.
class LinePattern {
public:
    ~LinePattern();
    LinePattern(const LinePattern &) = delete;
    LinePattern &operator=(const LinePattern &) = delete;

    // The compiled pattern, or null with why set to the reason in Russian
    // and the part of the pattern RE2 points at (decoded from the pattern's
    // encoding): "не закрыта круглая скобка: «(abc»".
    static std::unique_ptr<LinePattern> compile(std::string_view pattern, bool utf8, std::string &why);

    // Whether the pattern matches anywhere in the line (use ^ and $ to
    // anchor at its ends).
    bool matches(std::string_view line) const;

private:
    explicit LinePattern(std::unique_ptr<re2::RE2> re);

    std::unique_ptr<re2::RE2> m_re;
};
