#pragma once

#include "CallStatement.h"
#include "platform/automation-host/DispatchObject.h"

#include <chrono>
#include <optional>
#include <string>

// What one statement did.
struct CallOutcome {
    automation::CallKind kind = automation::CallKind::Method; // how the member was called in the end
    automation::Variant result;
    std::chrono::microseconds took{0};
    // A method that returned an integer other than 1: as for the bench, 1 is
    // the one mark of success. A text or nothing is no failure.
    bool failed = false;
    // The class's ErrorMessage after a failure, when it has that member.
    std::optional<std::u16string> errorMessage;
};

// Runs statements on one automation object. Automation errors (unknown
// member, wrong kind of call, bad arguments, a failure code) are thrown as
// automation::AutomationError; a failed method is an outcome, not an error.
class CallRunner {
public:
    explicit CallRunner(automation::DispatchObject &object) : m_object(object) {}

    CallOutcome run(const CallStatement &statement);

private:
    void timedInvoke(const CallStatement &statement, automation::CallKind kind, CallOutcome &outcome);
    std::optional<std::u16string> errorMessage();

    automation::DispatchObject &m_object;
};
