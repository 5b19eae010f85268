#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A dialogue the host plays on each connection, one step a line:
//
//   # a comment; blank lines are skipped too
//   expect "ping\r\n"   the client's next bytes must be exactly these
//   send "pong\r\n"     send these bytes
//   wait 250            pause 250 ms
//   close               close the connection (the host ends its sending)
//   reset               abort the connection (RST)
//   timeout 5000        how long each later expect waits (10000 ms at first)
//
// Texts are double-quoted; inside, \" \\ \r \n \t and \xHH (any byte) are
// escapes and every other byte is taken as it is, so UTF-8 stays UTF-8.
struct ScriptStep {
    enum class Kind { Expect, Send, Wait, Close, Reset, Timeout };
    Kind kind;
    std::string bytes;              // Expect, Send
    std::chrono::milliseconds time; // Wait, Timeout
    int line = 0;                   // where it stands in the script
};

class Script {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};
    static constexpr long long maxMilliseconds = 86400000; // one day
    static constexpr size_t maxFileBytes = 64u * 1024 * 1024;

    // Parses a script; false with "line N: reason" when a line is not a step.
    static bool parse(std::string_view text, Script &script, std::string &error);
    // Reads and parses a script file.
    static bool load(const std::string &path, Script &script, std::string &error);

    const std::vector<ScriptStep> &steps() const { return m_steps; }

    // One step as a script line (without the line break); for a message, a
    // text longer than maxBytes is cut (see QuotedText::echo).
    static std::string lineFor(const ScriptStep &step, size_t maxBytes = SIZE_MAX);

private:
    std::vector<ScriptStep> m_steps;
};
