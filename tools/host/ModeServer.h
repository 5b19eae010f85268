#pragma once

#include "ConnectionHandler.h"

#include <chrono>
#include <cstddef>
#include <string>

// The demo host's built-in behaviours: it echoes each request (what arrives
// until the client pauses for 20 ms), or plays one of the faults a client
// must survive.
class ModeServer : public ConnectionHandler {
public:
    enum class Mode { Echo, Close, Reset, Delay, Trickle, Flood, NoLineBreak, Silent };

    struct Settings {
        Mode mode = Mode::Echo;
        std::chrono::milliseconds delay{1000};  // Delay: before replying
        std::chrono::milliseconds interval{20}; // Trickle: between bytes
        size_t floodBytes = 65u * 1024 * 1024;  // Flood: bytes sent per request
        size_t floodLine = 0;                   // Flood: a line break after every this many bytes (0: none)
    };

    static bool parseMode(const std::string &name, Mode &mode);
    static const char *modeNames(); // "echo|close|..."

    explicit ModeServer(Settings settings) : m_settings(settings) {}

    void serve(Connection &connection) override;

private:
    // Returns false when the connection is done with.
    bool replyTo(Connection &connection, const std::string &request) const;

    static constexpr size_t floodBlock = 1u << 20;

    Settings m_settings;
};
