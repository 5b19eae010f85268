#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// How to start the demo host for a test.
struct HostLaunch {
    std::vector<std::string> args;  // after --bind 127.0.0.1 --port 0 --lifetime-s N
    int lifetimeSeconds = 60;
    std::string stderrFile;         // where its standard error goes (else the test's)
    std::vector<std::string> runner; // a program that runs it: prlimit ..., setpriv ...
    // Standard output stays open, and unread, after the "listening on" line
    // (otherwise it is closed, and later writes to it fail).
    bool keepStdoutUnread = false;
    // More than 0: standard error is a pipe of this capacity (at least a
    // page) that nobody reads until errors() is called.
    int stderrPipeBytes = 0;
};

// The demo host run as a child process on 127.0.0.1 and a free port, for the
// life of the object. It also ends by itself after its lifetime. Its standard
// error goes to stderrFile when one is named.
class HostProcess {
public:
    explicit HostProcess(std::vector<std::string> extraArgs = {}, int lifetimeSeconds = 60,
                         const std::string &stderrFile = {});
    explicit HostProcess(const HostLaunch &launch);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Waits for the host to end by itself, up to limit: its exit status, or
    // -1 when it did not end in time or ended by a signal (then see
    // signalled()).
    int waitForExit(std::chrono::milliseconds limit);
    // Ends it with SIGTERM and waits for it: its exit status, or -1.
    int stop();
    // The signal that ended it, 0 when none did.
    int signalled() const { return m_signal; }
    // What is in its standard error pipe (see HostLaunch::stderrPipeBytes),
    // read without waiting: all it wrote, once it has ended.
    std::string errors();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_stdout = -1;
    int m_stderr = -1;
    int m_signal = 0;
};

// Runs a program to its end with a time limit; returns its exit code (or -1)
// and what it printed on both streams.
int runProgram(const std::vector<std::string> &argv, std::string &output, int timeoutSeconds = 30);
