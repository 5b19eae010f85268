/*
 * Runs the demo host and other programs as child processes for tests. spawnWithPipe starts a
 * program with standard output on a pipe. Standard error goes to that same pipe, to a given pipe,
 * to a file, or stays the test's, in that order of preference. The HostProcess constructor reads
 * the host's first line within 10 seconds, checks it starts with "listening on", and takes the
 * port from its last word. m_pid becomes -1 once the child is reaped, so stop and the destructor
 * never signal it twice. runProgram waits for end-of-file on the merged output within a time limit
 * and returns the exit code.
 */
#include "HostProcess.h"

#include "TestPaths.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// errorPipe, when given, is the write end of a pipe for standard error.
pid_t spawnWithPipe(const std::vector<std::string> &argv, int &readFd, bool mergeStderr,
                    const std::string &stderrFile = {}, int errorPipe = -1)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (mergeStderr)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    else if (errorPipe >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorPipe, 2);
    else if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    readFd = fds[0];
    return pid;
}

// Returns true at end-of-file, or at a newline when stopAtNewline is set, and false when the
// deadline passes; a read error counts as end-of-file.
bool readWithDeadline(int fd, std::string &out, std::chrono::steady_clock::time_point deadline, bool stopAtNewline)
{
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Timeouts and poll errors just loop back to the deadline check.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        if (stopAtNewline && out.find('\n') != std::string::npos)
            return true;
    }
}

} // namespace

HostProcess::HostProcess(std::vector<std::string> extraArgs, int lifetimeSeconds, const std::string &stderrFile)
    : HostProcess(HostLaunch{std::move(extraArgs), lifetimeSeconds, stderrFile, {}, false, 0})
{
}

HostProcess::HostProcess(const HostLaunch &launch)
{
    // A runner comes first, so it wraps the host (for example prlimit or setpriv).
    std::vector<std::string> argv = launch.runner;
    // Port 0 lets the host pick a free port, which it reports in its first line.
    for (const std::string &arg : {testpaths::bin("quorbelin-host"), std::string("--bind"), std::string("127.0.0.1"),
                                   std::string("--port"), std::string("0"), std::string("--lifetime-s"),
                                   std::to_string(launch.lifetimeSeconds)})
        argv.push_back(arg);
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    int fd = -1, errors[2] = {-1, -1};
    if (launch.stderrPipeBytes > 0 && (::pipe2(errors, O_CLOEXEC) != 0 ||
                                       ::fcntl(errors[1], F_SETPIPE_SZ, launch.stderrPipeBytes) < 0))
        throw std::runtime_error("cannot make the standard error pipe");
    // errors[1] is -1 when no pipe was asked for, so spawnWithPipe falls back to stderrFile.
    m_pid = spawnWithPipe(argv, fd, false, launch.stderrFile, errors[1]);
    // Only the child keeps the write end, so errors() sees end-of-file once the host ends.
    if (errors[1] >= 0)
        ::close(errors[1]);
    m_stderr = errors[0];
    std::string line;
    // The result is not checked here; the line's format is checked below instead.
    readWithDeadline(fd, line, std::chrono::steady_clock::now() + std::chrono::seconds(10), true);
    if (launch.keepStdoutUnread)
        m_stdout = fd;
    else
        ::close(fd);
    const auto space = line.rfind(' ');
    if (line.rfind("listening on", 0) != 0 || space == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child is stopped here.
        stop();
        throw std::runtime_error("demo host did not start: " + line);
    }
    // The text after the last space is the port, e.g. "... 40123\n" gives 40123; stoi ignores the
    // trailing newline.
    m_port = std::stoi(line.substr(space + 1));
}

HostProcess::~HostProcess()
{
    stop();
    for (const int fd : {m_stdout, m_stderr})
        if (fd >= 0)
            ::close(fd);
}

std::string HostProcess::errors()
{
    std::string text;
    char buffer[4096];
    // A zero timeout makes this read only what is already buffered; it stops at an empty pipe or
    // end-of-file.
    for (pollfd p{m_stderr, POLLIN, 0}; m_stderr >= 0 && ::poll(&p, 1, 0) > 0;) {
        const ssize_t n = ::read(m_stderr, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

int HostProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Clearing m_pid keeps stop and the destructor from signalling a reaped, possibly
            // reused, pid.
            m_pid = -1;
            m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int HostProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    const int status = waitForExit(std::chrono::seconds(10));
    // waitForExit clears m_pid only when it reaped the child, so a pid still set means SIGTERM did
    // not end it within 10 seconds.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    return status;
}

int runProgram(const std::vector<std::string> &argv, std::string &output, int timeoutSeconds)
{
    int fd = -1;
    const pid_t pid = spawnWithPipe(argv, fd, true);
    const bool finished = readWithDeadline(fd, output, std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds), false);
    ::close(fd);
    if (!finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A timed-out program returns -1 even though it was reaped.
    return finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
