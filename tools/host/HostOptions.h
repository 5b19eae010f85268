#pragma once

#include "DemoHost.h"
#include "ModeServer.h"

#include <string>
#include <vector>

// The demo host's command line. Every number is checked against its range
// before anything starts: a value out of range, negative, not a number or
// with anything after the digits is refused, never cut or wrapped.
struct HostOptions {
    enum class Parsed { Run, Help, Version, UsageError };

    DemoHost::Options host;
    ModeServer::Settings mode;
    std::string dumpPath;   // "-": standard output
    std::string pcapPath;
    std::string scriptPath;
    std::string proxyTarget;
    std::string recordPath;

    // Parses the arguments after the program name; on UsageError, error says
    // what is wrong in one line.
    static Parsed parse(const std::vector<std::string> &args, HostOptions &options, std::string &error);
    static std::string helpText();
};
