/*
 * Runs one parsed statement on the automation object and records how the member was called, what
 * it returned and how long the invoke took. run picks the call kind from the statement's form, and
 * timedInvoke does the timed call. After a method call, a failing result makes errorMessage ask
 * the object for its ErrorMessage.
 */
#include "CallRunner.h"

#include "platform/automation-host/AutomationError.h"

using automation::AutomationError;
using automation::CallKind;

CallOutcome CallRunner::run(const CallStatement &statement)
{
    CallOutcome outcome;
    switch (statement.form) {
    case CallStatement::Form::Put:
        timedInvoke(statement, CallKind::PropertyPut, outcome);
        // A put returns here, so a written property is never marked failed.
        return outcome;
    case CallStatement::Form::Call:
        timedInvoke(statement, CallKind::Method, outcome);
        break;
    case CallStatement::Form::Bare:
        try {
            timedInvoke(statement, CallKind::PropertyGet, outcome);
            return outcome;
        } catch (const AutomationError &e) {
            // Only a wrong-kind error sends a bare name on to a method call; any other error from
            // the get propagates.
            if (e.code() != AutomationError::Code::WrongKind)
                throw;
        }
        timedInvoke(statement, CallKind::Method, outcome);
        break;
    }
    // Only an integer other than 1 fails: 0 or 2 fail, while 1, a text or nothing do not.
    outcome.failed = outcome.result.isInt() && outcome.result.toInt() != 1;
    if (outcome.failed)
        outcome.errorMessage = errorMessage();
    return outcome;
}

void CallRunner::timedInvoke(const CallStatement &statement, CallKind kind, CallOutcome &outcome)
{
    const auto start = std::chrono::steady_clock::now();
    outcome.result = m_object.invoke(statement.member, kind, statement.args);
    outcome.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    outcome.kind = kind;
}

std::optional<std::u16string> CallRunner::errorMessage()
{
    try {
        // A member that is missing or fails, or a result that is not a text, gives no message
        // rather than an error.
        const auto message = m_object.callOrGet("ErrorMessage");
        if (message.isString())
            return message.toString();
    } catch (const AutomationError &) {
        // The class has no readable ErrorMessage: there is nothing more to say.
    }
    return std::nullopt;
}
