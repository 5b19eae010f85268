#include "ScriptRecorder.h"

#include "SafeFile.h"
#include "Script.h"

namespace {

std::string stepLine(ScriptStep::Kind kind, std::string bytes = {}, long long ms = 0)
{
    return Script::lineFor(ScriptStep{kind, std::move(bytes), std::chrono::milliseconds(ms), 0});
}

} // namespace

bool ScriptRecorder::claim()
{
    const std::lock_guard lock(m_mutex);
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

void ScriptRecorder::opened(Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    m_last = at;
    m_script = "# Recorded by quorbelin-host from " + m_source + "; replay with quorbelin-host --script FILE.\n";
    // Replays are often driven by hand: give the client time to type.
    addLine(stepLine(ScriptStep::Kind::Timeout, {}, replayTimeout.count()));
}

void ScriptRecorder::clientSent(std::string_view bytes, Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    m_expected.append(bytes);
    m_last = at;
}

void ScriptRecorder::hostSent(std::string_view bytes, Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    waitSince(at);
    addLine(stepLine(ScriptStep::Kind::Send, std::string(bytes)));
}

void ScriptRecorder::hostClosed(Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    waitSince(at);
    addLine(stepLine(ScriptStep::Kind::Close));
}

void ScriptRecorder::hostReset(Clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    waitSince(at);
    addLine(stepLine(ScriptStep::Kind::Reset));
}

void ScriptRecorder::clientClosed()
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    addLine("# the client closed the connection here");
}

void ScriptRecorder::clientReset()
{
    const std::lock_guard lock(m_mutex);
    flushExpect();
    addLine("# the client reset the connection here");
}

std::string ScriptRecorder::text() const
{
    const std::lock_guard lock(m_mutex);
    return m_script;
}

bool ScriptRecorder::save(std::string &error) const
{
    return SafeFile::replaceWith(m_path, text(), error);
}

void ScriptRecorder::flushExpect()
{
    if (m_expected.empty())
        return;
    addLine(stepLine(ScriptStep::Kind::Expect, m_expected));
    m_expected.clear();
}

void ScriptRecorder::waitSince(Clock::time_point at)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - m_last).count();
    m_last = at;
    if (ms > 0)
        addLine(stepLine(ScriptStep::Kind::Wait, {}, std::min<long long>(ms, Script::maxMilliseconds)));
}

void ScriptRecorder::addLine(const std::string &line)
{
    if (m_full)
        return;
    if (m_script.size() + line.size() + 1 > maxScriptBytes) {
        m_full = true;
        m_script += "# the recording stops here: the script reached its size limit\n";
        return;
    }
    m_script += line + "\n";
}
