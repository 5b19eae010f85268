#pragma once

#include "CallRunner.h"

#include <string>

// The lines quorbelin-call prints, for people or as JSON (one object a line).
//
// For people: the statement (CallStatement::shown), the result and the time
// the call took,
//   Connect("127.0.0.1", 49152) -> 1 (2 ms)
//   ReceivedString -> "ping\n" (0 ms)
// a text result in quotes (QuotedText::quoteText), "empty" when the call
// gave nothing back; after a failed method the class's ErrorMessage on the
// next line, indented:
//   Connect("127.0.0.1", 1) -> 0 (0 ms)
//     ErrorMessage -> "..."
//
// As JSON: {"statement":..., "call":"method"|"get"|"put", "result":1|"text"|null,
// "ms":0.412, "failed":false[, "errorMessage":"..."]}, and for a statement
// that ended in an automation error {"statement":..., "automationError":"..."}.
class CallReport {
public:
    static std::string forPeople(const CallStatement &statement, const CallOutcome &outcome);
    static std::string asJson(const CallStatement &statement, const CallOutcome &outcome);
    static std::string errorAsJson(const std::string &statement, const std::string &error);
};
