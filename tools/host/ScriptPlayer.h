#pragma once

#include "ConnectionHandler.h"
#include "Script.h"

#include <functional>
#include <string>

// Plays a script on each connection from its first step. A step that does
// not come true (the client sent other bytes, closed, reset, or sent nothing
// in time) ends the connection, and a line saying why goes to the report
// function. After the last step the host keeps the connection open, and
// reads what comes, until the client closes it.
class ScriptPlayer : public ConnectionHandler {
public:
    using Report = std::function<void(const std::string &line)>;

    ScriptPlayer(Script script, Report report) : m_script(std::move(script)), m_report(std::move(report)) {}

    void serve(Connection &connection) override;

private:
    bool expect(Connection &connection, const ScriptStep &step, std::chrono::milliseconds timeout,
                std::string &pending) const;
    void fail(Connection &connection, const ScriptStep &step, const std::string &why) const;

    Script m_script;
    Report m_report;
};
