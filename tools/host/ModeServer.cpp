#include "ModeServer.h"

#include "Connection.h"

#include <algorithm>
#include <utility>

namespace {

enum class Read { Request, Idle, Closed };

// Reads one request: what arrives until the peer pauses for 20 ms.
Read readRequest(Connection &connection, std::string &request)
{
    request.clear();
    for (;;) {
        const auto limit = std::chrono::milliseconds(request.empty() ? 100 : 20);
        if (connection.waitReadable(limit) != Connection::Wait::Readable)
            return request.empty() ? Read::Idle : Read::Request;
        const auto got = connection.receive(request);
        if (got == Connection::Received::Closed || got == Connection::Received::Reset)
            return request.empty() ? Read::Closed : Read::Request;
    }
}

const std::pair<const char *, ModeServer::Mode> modes[] = {
    {"echo", ModeServer::Mode::Echo},       {"close", ModeServer::Mode::Close},
    {"reset", ModeServer::Mode::Reset},     {"delay", ModeServer::Mode::Delay},
    {"trickle", ModeServer::Mode::Trickle}, {"flood", ModeServer::Mode::Flood},
    {"nolf", ModeServer::Mode::NoLineBreak}, {"silent", ModeServer::Mode::Silent},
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

const char *ModeServer::modeNames() { return "echo|close|reset|delay|trickle|flood|nolf|silent"; }

void ModeServer::serve(Connection &connection)
{
    if (m_settings.mode == Mode::Close) {
        connection.close();
        return;
    }
    std::string request;
    while (!connection.stopping()) {
        const Read got = readRequest(connection, request);
        if (got == Read::Closed)
            break;
        if (got == Read::Idle)
            continue;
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
    case Mode::Delay:
        connection.pause(m_settings.delay);
        connection.send(request);
        break;
    case Mode::NoLineBreak: {
        auto reply = request;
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
        std::string block(line > 0 ? std::max<size_t>(1, floodBlock / line) * line : floodBlock, 'x');
        if (line > 0)
            for (size_t i = line - 1; i < block.size(); i += line)
                block[i] = '\n';
        for (size_t sent = 0; sent < m_settings.floodBytes && !connection.stopping(); sent += block.size())
            if (!connection.send(std::string_view(block).substr(0, std::min(block.size(), m_settings.floodBytes - sent))))
                break;
        break;
    }
    case Mode::Reset: {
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
