/*
 * Serves each connection in the mode its settings chose. serve() reads requests through
 * readRequest() and hands each one to replyTo(), which answers it in that mode. A request ends
 * when the peer pauses, or when it grows close to maxRequestBytes; the first such cut is reported
 * once per connection. When replyTo() returns false, serve() ends without its final close; only
 * Reset mode does that, after resetting the connection. Close mode closes at once and reads
 * nothing.
 */
#include "ModeServer.h"

#include "Connection.h"

#include <algorithm>
#include <utility>

namespace {

enum class Read { Request, Full, Idle, Closed };

// Reads one request: what arrives until the peer pauses for 20 ms, or as
// much of it as maxBytes allow (Full): a read never takes the request past
// them.
Read readRequest(Connection &connection, size_t maxBytes, std::string &request)
{
    request.clear();
    for (;;) {
        if (request.size() + Connection::maxPiece > maxBytes)
            return Read::Full;
        // The first read waits 100 ms for a request to begin; later reads wait 20 ms, so a 20 ms
        // silence after some bytes ends the request.
        const auto limit = std::chrono::milliseconds(request.empty() ? 100 : 20);
        if (connection.waitReadable(limit) != Connection::Wait::Readable)
            return request.empty() ? Read::Idle : Read::Request;
        const auto got = connection.receive(request);
        if (got == Connection::Received::Closed || got == Connection::Received::Reset)
            return request.empty() ? Read::Closed : Read::Request;
    }
}

// These are the names parseMode() accepts, matched exactly and case-sensitively. modeNames()
// spells the same list by hand, so a mode added here must be added there too.
const std::pair<const char *, ModeServer::Mode> modes[] = {
    {"echo", ModeServer::Mode::Echo},       {"lines", ModeServer::Mode::Lines},
    {"close", ModeServer::Mode::Close},     {"reset", ModeServer::Mode::Reset},
    {"delay", ModeServer::Mode::Delay},     {"trickle", ModeServer::Mode::Trickle},
    {"flood", ModeServer::Mode::Flood},     {"nolf", ModeServer::Mode::NoLineBreak},
    {"silent", ModeServer::Mode::Silent},
};

} // namespace

bool ModeServer::parseMode(const std::string &name, Mode &mode)
{
    for (const auto &[text, value] : modes)
        if (name == text) {
            mode = value;
            return true;
        }
    return false;
}

const char *ModeServer::modeNames() { return "echo|lines|close|reset|delay|trickle|flood|nolf|silent"; }

void ModeServer::serve(Connection &connection)
{
    if (m_settings.mode == Mode::Close) {
        connection.close();
        return;
    }
    if (m_settings.mode == Mode::Lines)
        connection.sendEachWriteAtOnce();
    std::string request;
    bool capSaid = false;
    while (!connection.stopping()) {
        const Read got = readRequest(connection, m_settings.maxRequestBytes, request);
        if (got == Read::Closed)
            break;
        // Idle means nothing arrived for 100 ms; looping back rechecks stopping(), so a waiting
        // connection still ends when the host stops.
        if (got == Read::Idle)
            continue;
        if (got == Read::Full && !capSaid && m_report) {
            capSaid = true;
            m_report("#" + std::to_string(connection.number()) + " a request reached the most one holds (" +
                     std::to_string(m_settings.maxRequestBytes) +
                     " bytes): each such part is answered at once, what follows it read as the next request");
        }
        if (!replyTo(connection, request))
            return;
    }
    connection.close();
}

bool ModeServer::replyTo(Connection &connection, const std::string &request) const
{
    switch (m_settings.mode) {
    case Mode::Echo:
        connection.send(request);
        break;
    case Mode::Lines:
        // Each line (with its line break) a write of its own, a pause
        // between them; what follows the last line break is the last write.
        for (size_t from = 0; from < request.size() && !connection.stopping();) {
            // end is one past the next line break or, when none is left, the request's end. For
            // "ab\ncd" the writes are "ab\n" (from 0, end 3) and then "cd" (from 3, end 5).
            const size_t end = std::min(request.find('\n', from), request.size() - 1) + 1;
            if (from > 0)
                connection.pause(m_settings.linePause);
            if (!connection.send(std::string_view(request).substr(from, end - from)))
                break;
            from = end;
        }
        break;
    case Mode::Delay:
        connection.pause(m_settings.delay);
        connection.send(request);
        break;
    case Mode::NoLineBreak: {
        auto reply = request;
        // Strips every trailing CR and LF, so "ab\r\n" is sent as "ab"; a request made only of
        // line breaks is answered with an empty string.
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
            reply.pop_back();
        connection.send(reply);
        break;
    }
    case Mode::Trickle:
        for (size_t i = 0; i < request.size() && !connection.stopping(); ++i) {
            if (!connection.send(std::string_view(request).substr(i, 1)))
                break;
            connection.pause(m_settings.interval);
        }
        break;
    case Mode::Flood: {
        // About 1 MiB, a whole number of lines, so that the line breaks go on
        // evenly from one block to the next.
        const size_t line = m_settings.floodLine;
        // With floodLine 80 the block holds 1048576 / 80 = 13107 lines, 1048560 bytes, with breaks
        // at indexes 79, 159 and so on. A line longer than 1 MiB gives a single line-sized block;
        // floodLine 0 gives 1 MiB of 'x' with no breaks.
        std::string block(line > 0 ? std::max<size_t>(1, floodBlock / line) * line : floodBlock, 'x');
        if (line > 0)
            for (size_t i = line - 1; i < block.size(); i += line)
                block[i] = '\n';
        // The last send is cut to what floodBytes leaves: 65 MiB in 1 MiB blocks is 65 whole
        // sends.
        for (size_t sent = 0; sent < m_settings.floodBytes && !connection.stopping(); sent += block.size())
            if (!connection.send(std::string_view(block).substr(0, std::min(block.size(), m_settings.floodBytes - sent))))
                break;
        break;
    }
    case Mode::Reset: {
        // Sends just over half the request: 10 bytes give 6, and 1 byte gives 1. The 20 ms pause
        // gives that part time to go before the reset.
        const size_t half = request.size() / 2 + 1;
        connection.send(std::string_view(request).substr(0, std::min(half, request.size())));
        connection.pause(std::chrono::milliseconds(20));
        connection.reset();
        return false;
    }
    case Mode::Close:
    case Mode::Silent:
        break;
    }
    return true;
}
