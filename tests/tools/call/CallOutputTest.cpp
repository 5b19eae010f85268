// quorbelin-call's standard output when it is a pipe or a file: results are
// held and written together, yet a driver reading them never waits for one
// already made: they are written before each wait for input, while a call
// runs long, before a message on standard error, at the end and when a stop
// signal ends the program.
#include "support/HostProcess.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "tools/common/ToolRuns.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using toolruns::contains;
using toolruns::readFile;
using toolruns::waitForText;

// quorbelin-call Quorbelin.Client reading its statements from a file or from
// a pipe the test writes, with its standard output a pipe the test reads
// (and standard error with it, when asked).
class CallProcess {
public:
    struct Launch {
        std::string inputFile;      // empty: a pipe, written with send()
        bool errorsToo = false;     // standard error into the same pipe
        int outputPipeBytes = 0;    // the pipe's capacity, when not the default
    };

    explicit CallProcess(const Launch &launch)
    {
        int out[2], in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0 || (launch.inputFile.empty() && ::pipe2(in, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe failed");
        if (launch.outputPipeBytes > 0 && ::fcntl(out[1], F_SETPIPE_SZ, launch.outputPipeBytes) < 0)
            throw std::runtime_error("cannot size the pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (launch.inputFile.empty())
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, launch.inputFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (launch.errorsToo)
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<std::string> args = {testpaths::bin("quorbelin-call"), "Quorbelin.Client"};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_output = out[0];
        if (in[0] >= 0) {
            ::close(in[0]);
            m_input = in[1];
        }
        if (rc != 0)
            throw std::runtime_error("cannot start quorbelin-call");
    }
    ~CallProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : {m_input, m_output})
            if (fd >= 0)
                ::close(fd);
    }

    pid_t pid() const { return m_pid; }
    void send(const std::string &lines)
    {
        ASSERT_EQ(::write(m_input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
    void endInput()
    {
        ::close(m_input);
        m_input = -1;
    }

    // Reads the output until it holds text, or 10 s pass.
    bool outputShows(const std::string &text)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!contains(m_read, text) && readSome(end)) {
        }
        return contains(m_read, text);
    }
    // Reads the output to its end (10 s at most).
    const std::string &outputToEnd()
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (readSome(end)) {
        }
        return m_read;
    }
    const std::string &output() const { return m_read; }

    bool running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

    struct End {
        int status = -1; // the exit status, -1 when ended by a signal or not in time
        int signal = 0;
    };
    // Waits (10 s at most) for the program's end.
    End end()
    {
        siginfo_t info{};
        if (!waitUpTo(WEXITED, info))
            return {};
        m_pid = -1;
        if (info.si_code == CLD_EXITED)
            return {info.si_status, 0};
        return {-1, info.si_status};
    }
    // The same, and how many write system calls it made in all, read from
    // the ended process before it is reaped.
    End endCountingWrites(long long &writes)
    {
        siginfo_t info{};
        writes = -1;
        if (!waitUpTo(WEXITED | WNOWAIT, info))
            return {};
        std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
        for (std::string key; io >> key >> writes && key != "syscw:";)
            writes = -1;
        return end();
    }

private:
    bool waitUpTo(int options, siginfo_t &info)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            info = {};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, options | WNOHANG) == 0 && info.si_pid == m_pid)
                return true;
            pollfd p{m_output, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0)
                readSome(Clock::now());
        }
        return false;
    }
    bool readSome(Clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{m_output, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n > 0)
            m_read.append(buffer, static_cast<size_t>(n));
        return n > 0 || (n < 0 && errno == EINTR);
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_read;
};

class CallOutputTest : public ::testing::Test {
protected:
    CallOutputTest() { registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so")); }

    std::string session(const std::string &lines)
    {
        const auto path = dir.file("session-" + std::to_string(++m_sessions) + ".txt");
        std::ofstream(path) << lines;
        return path.string();
    }

    ScopedRegistry registry;
    TempDir dir;

private:
    int m_sessions = 0;
};

std::string connectTo(int port) { return "Connect(\"127.0.0.1\", " + std::to_string(port) + ")"; }

// A driver that gives one statement and waits for its result before it
// gives the next: each result comes before the program waits for input.
TEST_F(CallOutputTest, EachResultComesBeforeTheNextLineIsRead)
{
    CallProcess call({"", false, 0});
    call.send("ReadTimeout=1234\n");
    ASSERT_TRUE(call.outputShows("ReadTimeout=1234 -> empty (")) << call.output();
    call.send("ReadTimeout\n");
    ASSERT_TRUE(call.outputShows("ReadTimeout -> 1234 (")) << call.output();
    call.endInput();
    EXPECT_EQ(call.end().status, 0) << call.output();
}

// The statements all given at once: the results before a call that waits on
// the network come while it waits, not when it ends.
TEST_F(CallOutputTest, ResultsBeforeACallThatWaitsComeWhileItWaits)
{
    HostProcess host({"--mode", "silent"});
    CallProcess call({session("ReadTimeout=30000\n" + connectTo(host.port()) +
                              "\nWriteString(\"ping\")\nReadString()\nReadTimeout\n"), false, 0});
    ASSERT_TRUE(call.outputShows("WriteString(\"ping\") -> 1 (")) << call.output();
    EXPECT_TRUE(call.running()) << "ReadString waits up to 30 s for a reply that never comes";
    EXPECT_FALSE(contains(call.output(), "ReadString")) << call.output();
}

struct StopCase {
    const char *name;
    int signal;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class CallStopTest : public CallOutputTest, public ::testing::WithParamInterface<StopCase> {};

// A stop signal while results are held (the pipe is full, its reader busy
// elsewhere, and a call waits): they are all written once the reader reads,
// and the program ends by that signal. (WriteString's own result may or may
// not be among them: the signal can come before it is made.)
TEST_P(CallStopTest, WritesTheResultsHeldAndEndsByTheSignal)
{
    const auto dump = dir.file("wire.txt");
    HostProcess host({"--mode", "silent", "--dump", dump.string()});
    constexpr int reads = 2000; // about 50 KiB of results
    std::string lines = "ReadTimeout=30000\n" + connectTo(host.port()) + "\n";
    for (int i = 0; i < reads; ++i)
        lines += "ReadTimeout\n";
    lines += "WriteString(\"ping\")\nReadString()\n";
    CallProcess call({session(lines), false, 4096});
    ASSERT_TRUE(waitForText(dump, "#1 received 6 bytes")) << readFile(dump);
    ASSERT_TRUE(call.running());
    ASSERT_EQ(::kill(call.pid(), GetParam().signal), 0);
    const std::string &output = call.outputToEnd();
    const auto end = call.end();
    EXPECT_EQ(end.signal, GetParam().signal) << "exit status " << end.status;
    size_t got = 0;
    for (size_t at = output.find("\nReadTimeout -> 30000 ("); at != std::string::npos;
         at = output.find("\nReadTimeout -> 30000 (", at + 1))
        ++got;
    EXPECT_EQ(got, static_cast<size_t>(reads)) << output.substr(0, 200);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n') << "whole lines only";
}

INSTANTIATE_TEST_SUITE_P(Signals, CallStopTest,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Interrupt", SIGINT},
                                           StopCase{"HangUp", SIGHUP}),
                         [](const auto &info) { return std::string(info.param.name); });

// A message on standard error comes after the results before it, where both
// go to one place.
TEST_F(CallOutputTest, AnErrorComesAfterTheResultsBeforeIt)
{
    CallProcess call({session("ReadTimeout=321\nReadTimeout\nNoSuchMember\nReadTimeout\n"), true, 0});
    const std::string &output = call.outputToEnd();
    EXPECT_EQ(call.end().status, 2) << output;
    const size_t put = output.find("ReadTimeout=321 -> empty ("), got = output.find("\nReadTimeout -> 321 ("),
                 error = output.find("quorbelin-call: NoSuchMember: ");
    ASSERT_NE(error, std::string::npos) << output;
    EXPECT_EQ(put, 0u) << output;
    EXPECT_LT(got, error) << output;
    EXPECT_EQ(output.find('\n', error) + 1, output.size()) << "the error is the last line: " << output;
}

// Many results, written in a few system calls rather than one a line: 300
// more results add far fewer write calls than 300 (the program's own start
// and end, and a sanitizer's, write the same in both runs).
TEST_F(CallOutputTest, ResultsAreWrittenTogether)
{
    auto writesFor = [&](int statements) {
        std::string lines;
        for (int i = 0; i < statements; ++i)
            lines += "ReadTimeout=" + std::to_string(1000 + i) + "\n";
        CallProcess call({session(lines), false, 0});
        long long writes = -1;
        const auto end = call.endCountingWrites(writes);
        EXPECT_EQ(end.status, 0) << call.output();
        const std::string last = "ReadTimeout=" + std::to_string(999 + statements) + " -> empty (";
        EXPECT_EQ(call.output().find(last), call.output().rfind('\n', call.output().size() - 2) + 1) << call.output();
        return writes;
    };
    const long long few = writesFor(30), many = writesFor(330);
    ASSERT_GE(few, 1) << "no /proc/PID/io here";
    EXPECT_LT(many - few, 30) << "write system calls for 300 more results: " << few << " then " << many;
}

} // namespace
