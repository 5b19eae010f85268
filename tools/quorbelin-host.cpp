// quorbelin-host: a TCP host on loopback for trying the client by hand and
// for tests. Prints "listening on ADDRESS PORT" once it accepts connections.
#include "DemoHost.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

DemoHost *running = nullptr;

int usage()
{
    std::cerr << "usage: quorbelin-host [--bind ADDR] [--port N] [--mode echo|close|reset|delay|trickle|flood|nolf|silent]\n"
                 "                      [--delay-ms N] [--interval-ms N] [--flood-bytes N] [--flood-line N] [--lifetime-s N] [--max-connections N]\n"
                 "Serves on loopback only (default 127.0.0.1 port 49152, echo, one hour, 1000 connections).\n";
    return 2;
}

bool parse(int argc, char **argv, DemoHost::Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        char *end = nullptr;
        const long long number = std::strtoll(value.c_str(), &end, 10);
        const bool numeric = end && *end == '\0' && number >= 0;
        if (arg == "--bind")
            o.bindAddress = value;
        else if (arg == "--mode") {
            if (!DemoHost::parseMode(value, o.mode))
                return false;
        } else if (!numeric)
            return false;
        else if (arg == "--port" && number <= 65535)
            o.port = static_cast<int>(number);
        else if (arg == "--delay-ms")
            o.delay = std::chrono::milliseconds(number);
        else if (arg == "--interval-ms")
            o.interval = std::chrono::milliseconds(number);
        else if (arg == "--flood-bytes")
            o.floodBytes = static_cast<size_t>(number);
        else if (arg == "--flood-line")
            o.floodLine = static_cast<size_t>(number);
        else if (arg == "--lifetime-s")
            o.lifetime = std::chrono::seconds(number);
        else if (arg == "--max-connections")
            o.maxConnections = static_cast<int>(number);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    DemoHost::Options options;
    if (!parse(argc, argv, options))
        return usage();
    DemoHost host(options);
    std::string error;
    if (!host.listen(error)) {
        std::cerr << "quorbelin-host: " << error << '\n';
        return 1;
    }
    running = &host;
    std::signal(SIGTERM, [](int) { running->stop(); });
    std::signal(SIGINT, [](int) { running->stop(); });
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << "listening on " << options.bindAddress << ' ' << host.boundPort() << std::endl;
    host.run();
    return 0;
}
