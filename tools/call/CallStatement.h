#pragma once

#include "platform/automation/Variant.h"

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
// UTF-8 text with the escapes \" \\ \r \n \t. Blanks around the parts are
// allowed.
struct CallStatement {
    enum class Form { Bare, Call, Put };

    std::string text; // the statement as given, without surrounding blanks
    std::string member;
    Form form = Form::Bare;
    std::vector<automation::Variant> args; // Call: the arguments; Put: the value

    // false with a reason when line is not a statement.
    static bool parse(std::string_view line, CallStatement &statement, std::string &error);
};
