#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Double-quoted texts as the tools read and write them.
//
// Reading: a text starts and ends with '"'; inside, \" \\ \r \n \t stand for
// themselves, and with Escapes::WithBytes also \xHH (two hex digits) for any
// byte. Other bytes are taken as they are.
class QuotedText {
public:
    enum class Escapes { Basic, WithBytes };

    // Reads the quoted text that starts at in[pos]; on success pos is just
    // past its closing quote. false with a reason when it is not one.
    static bool read(std::string_view in, size_t &pos, Escapes escapes, std::string &bytes, std::string &error);

    // UTF-8 text in quotes with only \" \\ and control characters escaped:
    // \r \n \t, and \uXXXX for the other C0 and C1 controls and DEL.
    static std::string quoteText(std::string_view utf8);
    // Any bytes in quotes, for reading back with Escapes::WithBytes: printable
    // ASCII and whole UTF-8 characters as they are, \" \\ \r \n \t, and \xHH
    // for every other byte.
    static std::string quoteBytes(std::string_view bytes);

    // The length of the valid UTF-8 character at bytes[at], 0 when none is there.
    static size_t utf8Length(std::string_view bytes, size_t at);
    static bool isValidUtf8(std::string_view bytes);
};
