#include "ScriptPlayer.h"

#include "Connection.h"
#include "tools/common/QuotedText.h"

void ScriptPlayer::serve(Connection &connection)
{
    std::string pending; // bytes received and not yet matched
    auto timeout = Script::defaultTimeout;
    for (const ScriptStep &step : m_script.steps()) {
        if (connection.stopping())
            return;
        switch (step.kind) {
        case ScriptStep::Kind::Expect:
            if (!expect(connection, step, timeout, pending))
                return;
            break;
        case ScriptStep::Kind::Send:
            if (!connection.send(step.bytes)) {
                fail(connection, step, "the client is gone");
                return;
            }
            break;
        case ScriptStep::Kind::Wait:
            connection.pause(step.time);
            break;
        case ScriptStep::Kind::Timeout:
            timeout = step.time;
            break;
        case ScriptStep::Kind::Close:
            connection.close();
            return;
        case ScriptStep::Kind::Reset:
            connection.reset();
            return;
        }
    }
    while (connection.receive(pending) == Connection::Received::Data) {
        pending.clear();
        if (connection.waitReadable(std::chrono::hours(24)) == Connection::Wait::Stopping)
            return;
    }
}

bool ScriptPlayer::expect(Connection &connection, const ScriptStep &step, std::chrono::milliseconds timeout,
                          std::string &pending) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pending.size() < step.bytes.size()) {
        if (pending.compare(0, pending.size(), step.bytes, 0, pending.size()) != 0)
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto waited = connection.waitReadable(std::max(left, std::chrono::milliseconds(0)));
        if (waited == Connection::Wait::Stopping)
            return false;
        if (waited == Connection::Wait::TimedOut) {
            fail(connection, step, "nothing more came within " + std::to_string(timeout.count()) + " ms; received " +
                                       QuotedText::quoteBytes(pending));
            return false;
        }
        const auto got = connection.receive(pending);
        if (got != Connection::Received::Data) {
            fail(connection, step,
                 std::string(got == Connection::Received::Closed ? "the client closed the connection"
                                                                 : "the client reset the connection") +
                     "; received " + QuotedText::quoteBytes(pending));
            return false;
        }
    }
    if (pending.compare(0, step.bytes.size(), step.bytes) != 0) {
        fail(connection, step, "received " + QuotedText::quoteBytes(pending.substr(0, step.bytes.size())));
        return false;
    }
    pending.erase(0, step.bytes.size());
    return true;
}

void ScriptPlayer::fail(Connection &connection, const ScriptStep &step, const std::string &why) const
{
    m_report("#" + std::to_string(connection.number()) + " script line " + std::to_string(step.line) + ": " +
             Script::lineFor(step) + " did not come true: " + why);
    connection.close();
}
