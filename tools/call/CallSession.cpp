/*
 * Drives statements through CallRunner, hands each report to the ResultOutput, and keeps the exit
 * status. It also notices when standard output has failed. run handles a statement that was
 * parsed, and trouble handles one that ended in an error; trouble flushes before writing to
 * standard error, so results and errors appear in the order they happened. finish must come last,
 * to write what is still held and return the status.
 */
#include "CallSession.h"

#include "CallReport.h"
#include "CallWatch.h"
#include "LineInput.h"
#include "ResultOutput.h"
#include "platform/automation-host/AutomationError.h"
#include "tools/common/QuotedText.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace {

bool isBlankOrComment(const std::string &line)
{
    const auto first = line.find_first_not_of(" \t\r");
    // A line that is all blanks, empty, or has '#' as its first non-blank character is skipped.
    return first == std::string::npos || line[first] == '#';
}

} // namespace

bool CallSession::run(const CallStatement &statement)
{
    // Results that cannot be shown make a call pointless: it stops before
    // the object acts on anything.
    if (!outputWritten())
        return false;
    std::optional<CallOutcome> outcome;
    std::string error;
    // callStarts and callEnded enclose only the runner's call, so the watch sees a call in
    // progress just while the object is acting.
    m_watch.callStarts();
    try {
        outcome = m_runner.run(statement);
    } catch (const automation::AutomationError &e) {
        error = e.what();
    }
    m_watch.callEnded();
    if (!outcome) {
        trouble(statement.text, error);
        return false;
    }
    m_output.add(m_json ? CallReport::asJson(statement, *outcome) : CallReport::forPeople(statement, *outcome));
    if (!outputWritten())
        return false;
    // A failed method raises the status only from 0 to 1; a 2 from earlier trouble is kept.
    if (outcome->failed && m_status == AllSucceeded)
        m_status = CallFailed;
    return true;
}

void CallSession::trouble(const std::string &statement, const std::string &error)
{
    if (m_json)
        m_output.add(CallReport::errorAsJson(statement, error));
    // Held results go out before the message on standard error, so a reader of both streams sees
    // them in order.
    flushResults();
    std::cerr << "quorbelin-call: " << CallStatement::shown(statement, CallStatement::maxEchoBytes) << ": "
              << QuotedText::showText(error) << std::endl;
    m_status = Trouble;
}

bool CallSession::flushResults()
{
    m_output.flush();
    return outputWritten();
}

bool CallSession::outputWritten()
{
    if (!m_output.failed())
        return true;
    // m_outputLost makes the message appear once, however many later checks find the output
    // failed.
    if (!m_outputLost)
        std::cerr << "quorbelin-call: the results cannot be written to standard output: "
                  << std::strerror(m_output.error()) << std::endl;
    m_outputLost = true;
    m_status = Trouble;
    return false;
}

void CallSession::runFromInput()
{
    LineInput input([this] { flushResults(); });
    std::string line;
    bool tooLong = false;
    // number counts every line read, blank and comment lines included, so a message names the
    // line's real place in the input.
    for (int number = 1; input.next(line, tooLong); ++number) {
        if (isBlankOrComment(line))
            continue;
        CallStatement statement;
        std::string error;
        bool ran = false;
        if (tooLong)
            error = "line " + std::to_string(number) + " is longer than " + std::to_string(LineInput::maxLineBytes) +
                    " bytes";
        else if (!CallStatement::parse(line, statement, error))
            error = "line " + std::to_string(number) + ": " + error;
        if (error.empty())
            ran = run(statement);
        else
            trouble(line, error);
        // From a pipe or a file any error ends the input; at a terminal the user may go on, unless
        // results can no longer be written.
        if (!ran && (!input.atTerminal() || m_outputLost))
            break;
    }
    // Ends the prompt line left on the terminal when the input ends.
    if (input.atTerminal())
        std::cerr << '\n';
}

int CallSession::finish()
{
    flushResults();
    return m_status;
}
