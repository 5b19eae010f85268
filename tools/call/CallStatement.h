#pragma once

#include "platform/module-kit/Variant.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One statement of quorbelin-call:
//   Member               read the property Member, or call the method Member
//                        when the class has no such property
//   Member(arg, ...)     call the method Member with the arguments
//   Member=value         write the property Member
// A member name is ASCII letters, digits and '_', not starting with a
// digit. A value is a decimal integer (32-bit, signed) or a double-quoted
// UTF-8 text with the escapes \" \\ \r \n \t, \xHH (the character U+00HH)
// and \uXXXX (a UTF-16 unit); see QuotedText. Blanks around the parts are
// allowed.
struct CallStatement {
    enum class Form { Bare, Call, Put };

    std::string text; // the statement as given, without surrounding blanks
    std::string member;
    Form form = Form::Bare;
    std::vector<automation::Variant> args; // Call: the arguments; Put: the value

    // false with a reason when line is not a statement.
    static bool parse(std::string_view line, CallStatement &statement, std::string &error);

    // A statement (or a line that is not one) as the tool shows it: control
    // characters inside texts escaped as results are, blanks between the
    // parts as spaces, bytes that are not UTF-8 as \xHH; past maxBytes, cut
    // and followed by "... (N bytes)".
    static std::string shown(std::string_view text, size_t maxBytes = SIZE_MAX);
    // The longest echo of a line in a message.
    static constexpr size_t maxEchoBytes = 200;
};
