#pragma once

#include "ConnectionHandler.h"

#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

class ScriptRecorder;

// Forwards each connection to a real host and back, byte for byte: a close
// from one side is passed on as a close (the other direction stays open), a
// reset as a reset. The first connection can be recorded as a script.
class Proxy : public ConnectionHandler {
public:
    using Report = std::function<void(const std::string &line)>;

    struct Target {
        std::string text; // as given: "HOST:PORT" or "[IPV6]:PORT"
        std::vector<sockaddr_storage> addresses;
    };

    // Splits "HOST:PORT" (an IPv6 literal in brackets, a port from 1 to
    // 65535); false with a reason when it is not that.
    static bool split(const std::string &hostPort, std::string &host, std::string &port, std::string &error);
    // Splits hostPort and resolves it once, with the system's resolver.
    static bool resolve(const std::string &hostPort, Target &target, std::string &error);

    Proxy(Target target, ScriptRecorder *recorder, Report report)
        : m_target(std::move(target)), m_recorder(recorder), m_report(std::move(report)) {}

    void serve(Connection &client) override;

    // How long one attempt to reach the target may take.
    static constexpr int connectTimeoutMs = 5000;

private:
    // A connected socket, or -1 with a reason; reached tells where.
    int connectTarget(const Connection &client, sockaddr_storage &reached, std::string &error) const;
    void forward(Connection &client, int target, ScriptRecorder *recorder) const;

    Target m_target;
    ScriptRecorder *m_recorder;
    Report m_report;
};
