/*
 * Plays a parsed script against one client connection, step by step. It ends when a step fails, a
 * close or reset step is reached, or the connection is told to stop. serve keeps one buffer of
 * received bytes for the whole run, along with the current expect timeout, which a timeout step
 * changes for every later expect. expect grows that buffer from the connection until the wanted
 * bytes match and leaves any surplus for the next expect. fail reports the step and closes the
 * connection.
 */
#include "ScriptPlayer.h"

#include "Connection.h"
#include "tools/common/QuotedText.h"

#include <algorithm>

namespace {

bool ended(Connection::Received got) { return got == Connection::Received::Closed || got == Connection::Received::Reset; }

} // namespace

void ScriptPlayer::serve(Connection &connection)
{
    std::string pending; // bytes received and not yet matched
    // Applies to later expects only; a timeout step cannot change an expect already running.
    auto timeout = Script::defaultTimeout;
    for (const ScriptStep &step : m_script.steps()) {
        // Checked before each step; a stop ends serving without a report.
        if (connection.stopping())
            return;
        switch (step.kind) {
        case ScriptStep::Kind::Expect:
            if (!expect(connection, step, timeout, pending))
                return;
            break;
        case ScriptStep::Kind::Send:
            if (!connection.send(step.bytes)) {
                // A failed send is reported and the connection closed, rather than going on with a
                // client that is gone.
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
    for (;;) {
        // Bytes after the last step are read and thrown away; a 24-hour wait that times out just
        // loops, so only the client ending or a stop leaves.
        pending.clear();
        if (ended(connection.receive(pending)) ||
            connection.waitReadable(std::chrono::hours(24)) == Connection::Wait::Stopping)
            return;
    }
}

// Each byte is compared once, as it arrives: a long expect costs time in
// proportion to its length.
bool ScriptPlayer::expect(Connection &connection, const ScriptStep &step, std::chrono::milliseconds timeout,
                          std::string &pending) const
{
    const std::string &wanted = step.bytes;
    // The deadline is fixed once, so timeout bounds the whole expect, not each wait for more
    // bytes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (size_t matched = 0;;) {
        // Only up to the wanted length is compared; bytes beyond it stay in pending for the next
        // step.
        const size_t comparable = std::min(pending.size(), wanted.size());
        // Starts at matched, so each byte is compared once: with wanted "ping\r\n" and pending
        // "pi", matched becomes 2; once pending is "ping\r\nok", bytes 2 to 5 are compared,
        // matched reaches 6 and "ok" remains.
        const auto differ = std::mismatch(pending.begin() + static_cast<std::ptrdiff_t>(matched),
                                          pending.begin() + static_cast<std::ptrdiff_t>(comparable),
                                          wanted.begin() + static_cast<std::ptrdiff_t>(matched));
        if (differ.first != pending.begin() + static_cast<std::ptrdiff_t>(comparable)) {
            // The message shows no more received bytes than were wanted.
            fail(connection, step, "received " + QuotedText::echo(std::string_view(pending).substr(0, wanted.size())));
            return false;
        }
        matched = comparable;
        if (matched == wanted.size())
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // left is negative once the deadline has passed; it is clamped to zero.
        const auto waited = connection.waitReadable(std::max(left, std::chrono::milliseconds(0)));
        // A stop ends the expect without a report.
        if (waited == Connection::Wait::Stopping)
            return false;
        if (waited == Connection::Wait::TimedOut) {
            fail(connection, step,
                 "nothing more came within " + std::to_string(timeout.count()) + " ms; received " + QuotedText::echo(pending));
            return false;
        }
        const auto got = connection.receive(pending);
        if (ended(got)) {
            fail(connection, step,
                 std::string(got == Connection::Received::Closed ? "the client closed the connection"
                                                                 : "the client reset the connection") +
                     "; received " + QuotedText::echo(pending));
            return false;
        }
    }
    pending.erase(0, wanted.size());
    return true;
}

void ScriptPlayer::fail(Connection &connection, const ScriptStep &step, const std::string &why) const
{
    m_report("#" + std::to_string(connection.number()) + " script line " + std::to_string(step.line) + ": " +
             Script::lineFor(step, QuotedText::defaultEchoBytes) + " did not come true: " + why);
    // Each failing step ends the connection here, and serve then returns.
    connection.close();
}
