#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Double-quoted texts as the tools read and write them, and untrusted bytes
// as their messages show them.
//
// Reading: a text starts and ends with '"'; inside, \" \\ \r \n \t stand for
// themselves and \xHH (two hex digits) for the code HH; every other byte is
// taken as it is.
// - Bytes (the host's scripts): \xHH is the byte HH.
// - Text (quorbelin-call's values): the bytes must be valid UTF-8, \xHH is
//   the character U+00HH and \uXXXX (four hex digits) the UTF-16 unit XXXX
//   (a character past U+FFFF is two, a surrogate pair).
// Writing gives back only escapes that reading takes, so what a tool prints
// reads back as the same bytes or text.
class QuotedText {
public:
    // Read the quoted text that starts at in[pos]; on success pos is just
    // past its closing quote. false with a reason when it is not one.
    static bool readBytes(std::string_view in, size_t &pos, std::string &bytes, std::string &error);
    static bool readText(std::string_view in, size_t &pos, std::u16string &text, std::string &error);

    // Any bytes in quotes, for readBytes: printable ASCII and whole UTF-8
    // characters other than controls as they are, \" \\ \r \n \t, and \xHH
    // for every other byte.
    static std::string quoteBytes(std::string_view bytes);
    // The same, appended to out (no copy of a long text is made).
    static void appendQuotedBytes(std::string_view bytes, std::string &out);
    // Text in quotes, for readText: the characters as UTF-8 with \" \\ \r
    // \n \t, and \uXXXX for the other C0 and C1 controls, DEL and a
    // surrogate without its partner.
    static std::string quoteText(std::u16string_view text);
    // UTF-8 as it may be shown on a terminal: each control character
    // escaped as quoteText escapes it and each byte that is not part of a
    // valid character as \xHH; nothing else changed (no quotes added).
    static std::string showText(std::string_view utf8);

    // Untrusted bytes for a message: quoted as quoteBytes does, and when
    // there are more than maxBytes of them, only the first maxBytes followed
    // by "... (N bytes)".
    static std::string echo(std::string_view bytes, size_t maxBytes = defaultEchoBytes);
    static constexpr size_t defaultEchoBytes = 80;
};
