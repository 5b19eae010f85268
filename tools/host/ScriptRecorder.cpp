/*
 * Records one proxied connection as a script that Script::parse can read. Bytes from the client
 * become expect steps and bytes from the host become send steps; gaps before host actions become
 * wait steps, and a host close or reset becomes the matching step. claim lets one caller record.
 * opened must come before any event, and save writes the script to m_path and turns every later
 * event into a no-op. Consecutive client reads gather in m_expected and become one expect line
 * only when a host event, a client end, save or the size limit flushes them. Every method takes
 * m_mutex, so events may come from more than one thread.
 */
#include "ScriptRecorder.h"

#include "HostFiles.h"
#include "Script.h"
#include "tools/common/QuotedText.h"

#include <algorithm>

namespace {

std::string stepLine(ScriptStep::Kind kind, std::string bytes = {}, long long ms = 0)
{
    // No cut is passed, so the whole text is written; the line number 0 goes unused by lineFor.
    return Script::lineFor(ScriptStep{kind, std::move(bytes), std::chrono::milliseconds(ms), 0});
}

// A text step's line without its text: the word, a blank, two quotes and
// the line break.
constexpr size_t textStepOverhead = sizeof "expect \"\"\n" - 1;
// Kept free for the last lines: a wait, a close or reset, the comment that
// says where the recording stopped.
constexpr size_t reserveBytes = 512;

} // namespace

bool ScriptRecorder::claim()
{
    const std::lock_guard lock(m_mutex);
    // Only the first caller gets true, so only one connection is recorded.
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

void ScriptRecorder::opened(Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    // Waits are measured from here, so a host that speaks first gets a wait for its delay.
    m_last = at;
    m_script = "# Recorded by quorbelin-host from " + m_source + "; replay with quorbelin-host --script FILE.\n";
    m_script.reserve(maxScriptBytes); // no copy as it grows; pages are taken as they are written
    // Replays are often driven by hand: give the client time to type.
    addLine(stepLine(ScriptStep::Kind::Timeout, {}, replayTimeout.count()));
}

void ScriptRecorder::clientSent(std::string_view bytes, Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    if (m_full)
        return;
    // An expect line's overhead is charged only when a new expect starts; a growing one is already
    // counted in roomFor.
    const size_t room = roomFor(m_expected.empty() ? textStepOverhead : 0);
    // Grows by doubling, but never beyond the remaining room.
    if (m_expected.size() + bytes.size() > m_expected.capacity())
        m_expected.reserve(std::min(m_expected.size() + room, 2 * m_expected.size() + bytes.size())); // at most the room
    m_expected.append(bytes.substr(0, room));
    m_clientBytes += static_cast<long long>(std::min(room, bytes.size()));
    // Client bytes move the clock too, so a later wait measures the host's delay after the
    // client's last bytes.
    m_last = at;
    if (room < bytes.size())
        stopHere();
}

void ScriptRecorder::hostSent(std::string_view bytes, Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    if (m_full)
        return;
    // The pending expect is written first, which keeps client and host steps in the order they
    // happened.
    flushExpect();
    waitSince(at);
    const size_t room = roomFor(textStepOverhead);
    // With no room left, no send line is written; stopHere below still notes where recording
    // stopped.
    if (room > 0) {
        addLine(stepLine(ScriptStep::Kind::Send, std::string(bytes.substr(0, room))));
        m_hostBytes += static_cast<long long>(std::min(room, bytes.size()));
    }
    if (room < bytes.size())
        stopHere();
}

void ScriptRecorder::hostClosed(Clock::time_point at) { hostEnded(ScriptStep::Kind::Close, at); }

void ScriptRecorder::hostReset(Clock::time_point at) { hostEnded(ScriptStep::Kind::Reset, at); }

// The client's end becomes a comment, not a step, since no step stands for it.
void ScriptRecorder::clientClosed() { clientEnded("# the client closed the connection here"); }

void ScriptRecorder::clientReset() { clientEnded("# the client reset the connection here"); }

void ScriptRecorder::hostEnded(ScriptStep::Kind step, Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    if (m_full)
        return;
    flushExpect();
    waitSince(at);
    addLine(stepLine(step));
}

void ScriptRecorder::clientEnded(const std::string &note)
{
    const std::lock_guard lock(m_mutex);
    if (m_full)
        return;
    flushExpect();
    addLine(note);
}

std::string ScriptRecorder::text() const
{
    const std::lock_guard lock(m_mutex);
    // A pending expect is shown as a line without being flushed into m_script.
    if (m_expected.empty())
        return m_script;
    return m_script + stepLine(ScriptStep::Kind::Expect, m_expected) + "\n";
}

bool ScriptRecorder::save(std::string &error)
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    // Set before the write, so events after save are ignored even when the write fails.
    m_full = true;
    m_lost = !HostFiles::replace(m_path, m_script, error);
    return !m_lost;
}

bool ScriptRecorder::lost() const
{
    const std::lock_guard lock(m_mutex);
    return m_lost;
}

void ScriptRecorder::flushExpect()
{
    if (m_expected.empty())
        return;
    m_script += "expect ";
    QuotedText::appendQuotedBytes(m_expected, m_script);
    m_script += '\n';
    m_expected.clear();
    // Releases the buffer, which may have been reserved up to the remaining room.
    m_expected.shrink_to_fit();
}

void ScriptRecorder::waitSince(Clock::time_point at)
{
    // duration_cast truncates: 1500.9 ms gives wait 1500, and less than 1 ms gives no line at all.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - m_last).count();
    m_last = at;
    if (ms > 0)
        addLine(stepLine(ScriptStep::Kind::Wait, {}, std::min<long long>(ms, Script::maxMilliseconds)));
}

void ScriptRecorder::addLine(const std::string &line) { m_script += line + "\n"; }

size_t ScriptRecorder::roomFor(size_t overhead) const
{
    // A pending expect is counted at its worst case, four characters a byte (a \xHH escape) plus
    // its overhead.
    const size_t expect = m_expected.empty() ? 0 : textStepOverhead + 4 * m_expected.size();
    const size_t used = m_script.size() + expect + overhead + reserveBytes;
    // Each byte is budgeted at four characters: with 4000 characters free after all of this, 1000
    // more bytes fit.
    return used >= maxScriptBytes ? 0 : (maxScriptBytes - used) / 4;
}

void ScriptRecorder::stopHere()
{
    // Flushed first so the recorded bytes come before the note; m_full then turns every later
    // event into a no-op.
    flushExpect();
    m_full = true;
    m_script += "# the recording stops here: the script reached its size limit after " + std::to_string(m_clientBytes) +
                " bytes from the client and " + std::to_string(m_hostBytes) +
                " from the host; the rest was forwarded, not recorded\n";
}
