#pragma once

#include "Script.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

// Writes what a real host said, with its timing, as a script for
// ScriptPlayer: what the client sent becomes "expect", each reply a "wait"
// for the time since the step before and a "send", and the host's close or
// reset "close" or "reset". One connection is recorded: the first to claim
// the recorder. The script is written whole when that connection ends.
//
// The script is held quoted, as it will be written, except the client's
// latest bytes, which wait raw for their expect step. The size limit is
// kept before anything is held: a byte is taken only when the script would
// still fit with it quoted at its largest (four bytes for one). Past the
// limit nothing more is held, and the script ends with a comment that says
// where the recording stopped.
class ScriptRecorder {
public:
    using Clock = std::chrono::steady_clock;

    ScriptRecorder(std::string path, std::string source) : m_path(std::move(path)), m_source(std::move(source)) {}

    // True for the first caller only: that connection is the one recorded.
    bool claim();

    // Each event is stamped with the moment it happened.
    void opened(Clock::time_point at);
    void clientSent(std::string_view bytes, Clock::time_point at);
    void hostSent(std::string_view bytes, Clock::time_point at);
    void hostClosed(Clock::time_point at);
    void hostReset(Clock::time_point at);
    void clientClosed();
    void clientReset();

    // The script so far.
    std::string text() const;
    // Writes the script to the file; false with a reason. The recording is
    // then over.
    bool save(std::string &error);
    // The recording was claimed and could not be saved.
    bool lost() const;

    // The size the script may reach, kept below what a script file may hold.
    static constexpr size_t maxScriptBytes = 60u * 1024 * 1024;
    // How long a replay waits for each of the client's messages.
    static constexpr std::chrono::milliseconds replayTimeout{600000};

private:
    void hostEnded(ScriptStep::Kind step, Clock::time_point at);
    void clientEnded(const std::string &note);
    void flushExpect();
    void waitSince(Clock::time_point at);
    void addLine(const std::string &line);
    // How many more raw bytes fit in a step whose line, without its text,
    // is overhead bytes long.
    size_t roomFor(size_t overhead) const;
    void stopHere();

    std::string m_path;
    std::string m_source;
    mutable std::mutex m_mutex;
    bool m_claimed = false;
    bool m_full = false;
    bool m_lost = false;
    std::string m_script;
    std::string m_expected; // client bytes not yet written as an expect step
    Clock::time_point m_last;
    long long m_clientBytes = 0, m_hostBytes = 0; // recorded so far
};
