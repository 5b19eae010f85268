#include "CallSession.h"

#include "CallReport.h"
#include "platform/automation/AutomationError.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// Reads one line, keeping at most CallSession::maxLineBytes of it; false at
// the end of the input.
bool readLine(std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (line.size() < CallSession::maxLineBytes)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    return c != EOF || !line.empty() || tooLong;
}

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
    std::cerr << "quorbelin-call: " << statement << ": " << error << std::endl;
    m_status = Trouble;
}

void CallSession::runFromInput()
{
    const bool terminal = ::isatty(STDIN_FILENO);
    std::string line;
    bool tooLong = false;
    for (int number = 1;; ++number) {
        if (terminal)
            std::cerr << "quorbelin-call> " << std::flush;
        if (!readLine(line, tooLong))
            break;
        if (isBlankOrComment(line))
            continue;
        CallStatement statement;
        std::string error;
        bool ran = false;
        if (tooLong)
            error = "line " + std::to_string(number) + " is longer than " + std::to_string(maxLineBytes) + " bytes";
        else if (!CallStatement::parse(line, statement, error))
            error = "line " + std::to_string(number) + ": " + error;
        if (error.empty())
            ran = run(statement);
        else
            trouble(line.substr(0, 200), error);
        if (!ran && !terminal)
            break;
    }
    if (terminal)
        std::cerr << '\n';
}
