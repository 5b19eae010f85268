#include "CallSession.h"

#include "CallReport.h"
#include "LineInput.h"
#include "platform/automation-host/AutomationError.h"
#include "tools/common/QuotedText.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

bool isBlankOrComment(const std::string &line)
{
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

} // namespace

bool CallSession::run(const CallStatement &statement)
{
    try {
        const CallOutcome outcome = m_runner.run(statement);
        std::cout << (m_json ? CallReport::asJson(statement, outcome) : CallReport::forPeople(statement, outcome))
                  << std::flush;
        if (!outputWritten())
            return false;
        if (outcome.failed && m_status == AllSucceeded)
            m_status = CallFailed;
        return true;
    } catch (const automation::AutomationError &e) {
        trouble(statement.text, e.what());
        return false;
    }
}

void CallSession::trouble(const std::string &statement, const std::string &error)
{
    if (m_json)
        std::cout << CallReport::errorAsJson(statement, error) << std::flush;
    std::cerr << "quorbelin-call: " << CallStatement::shown(statement, CallStatement::maxEchoBytes) << ": "
              << QuotedText::showText(error) << std::endl;
    m_status = Trouble;
}

bool CallSession::outputWritten()
{
    if (std::cout.good())
        return true;
    if (!m_outputLost)
        std::cerr << "quorbelin-call: the results cannot be written to standard output: " << std::strerror(errno)
                  << std::endl;
    m_outputLost = true;
    m_status = Trouble;
    return false;
}

void CallSession::runFromInput()
{
    LineInput input;
    std::string line;
    bool tooLong = false;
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
        if (!ran && (!input.atTerminal() || m_outputLost))
            break;
    }
    if (input.atTerminal())
        std::cerr << '\n';
}
