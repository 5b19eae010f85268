#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The demo host run as a child process on 127.0.0.1 and a free port, for the
// life of the object. It also ends by itself after its lifetime. Its standard
// error goes to stderrFile when one is named.
class HostProcess {
public:
    explicit HostProcess(std::vector<std::string> extraArgs = {}, int lifetimeSeconds = 60,
                         const std::string &stderrFile = {});
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Runs a program to its end with a time limit; returns its exit code (or -1)
// and what it printed on both streams.
int runProgram(const std::vector<std::string> &argv, std::string &output, int timeoutSeconds = 30);
