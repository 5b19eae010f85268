#pragma once

#include "ConnectionHandler.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// The demo host's built-in behaviours: it echoes each request (what arrives
// until the client pauses for 20 ms), echoes it a line at a time as servers
// that write their replies line by line do, or plays one of the faults a
// client must survive.
//
// A request holds at most Settings::maxRequestBytes (64 MiB, the most a
// client reads as one reply): one that reaches them is answered at once (an
// echo then comes in parts, nothing lost), what follows is read as the next
// request, and the report says so once for the connection.
class ModeServer : public ConnectionHandler {
public:
    enum class Mode { Echo, Lines, Close, Reset, Delay, Trickle, Flood, NoLineBreak, Silent };
    using Report = std::function<void(const std::string &line)>;

    struct Settings {
        Mode mode = Mode::Echo;
        std::chrono::milliseconds delay{1000};    // Delay: before replying
        std::chrono::milliseconds interval{20};   // Trickle: between bytes
        std::chrono::milliseconds linePause{20};  // Lines: between lines
        size_t floodBytes = 65u * 1024 * 1024;    // Flood: bytes sent per request
        size_t floodLine = 0;                     // Flood: a line break after every this many bytes (0: none)
        size_t maxRequestBytes = 64u * 1024 * 1024; // at least two of Connection::maxPiece
    };

    static bool parseMode(const std::string &name, Mode &mode);
    static const char *modeNames(); // "echo|lines|close|..."

    ModeServer(Settings settings, Report report) : m_settings(settings), m_report(std::move(report)) {}

    void serve(Connection &connection) override;

private:
    // Returns false when the connection is done with.
    bool replyTo(Connection &connection, const std::string &request) const;

    static constexpr size_t floodBlock = 1u << 20;

    Settings m_settings;
    Report m_report;
};
