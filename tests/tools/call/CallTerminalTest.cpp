// quorbelin-call typed at a terminal: a pseudo-terminal of the test's own
// stands for it (standard input and error), results come through a pipe.
#include "support/RawPeer.h"
#include "support/ScopedRegistry.h"
#include "support/TestPaths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// quorbelin-call on a pseudo-terminal, for the life of the object.
class TerminalSession {
public:
    TerminalSession()
    {
        int results[2];
        if (::pipe2(results, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        winsize size{24, 100, 0, 0};
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, &size);
        if (m_pid == 0) {
            ::dup2(results[1], STDOUT_FILENO);
            ::setenv("TERM", "xterm", 1);
            const std::string program = testpaths::bin("quorbelin-call");
            ::execl(program.c_str(), program.c_str(), "Quorbelin.Client", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(results[1]);
        m_results = results[0];
        if (m_pid < 0)
            throw std::runtime_error("forkpty failed");
    }
    ~TerminalSession()
    {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_terminal);
        ::close(m_results);
    }

    // Types keys once the program reads them key by key (as the line
    // editor does): keys typed before would meet the terminal's own line
    // editing.
    void type(const std::string &keys)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        termios modes{};
        while (::tcgetattr(m_terminal, &modes) == 0 && (modes.c_lflag & ICANON) && Clock::now() < end) {
            drain(m_terminal, m_screen);
            pollfd p{m_terminal, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        ASSERT_FALSE(modes.c_lflag & ICANON) << "the terminal is still in line mode";
        ASSERT_EQ(::write(m_terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal's screen output until it holds text (counted from
    // the last time this was called), or 10 s pass.
    bool screenShows(const std::string &text) { return readUntil(m_terminal, m_screen, m_screenFrom, text); }
    // The same for the results on standard output.
    bool resultsShow(const std::string &text) { return readUntil(m_results, m_output, m_outputFrom, text); }
    const std::string &results() const { return m_output; }
    const std::string &screen() const { return m_screen; }
    pid_t pid() const { return m_pid; }
    // The signal that ended the program (see exitStatus), 0 when none did.
    int signalled() const { return m_signal; }
    // Whether the terminal is in line mode, as the program found it.
    bool inLineMode() const
    {
        termios modes{};
        return ::tcgetattr(m_terminal, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
    }

    // Waits (bounded) for the program's end; its exit status, or -1.
    int exitStatus()
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            drain(m_terminal, m_screen);
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd p{m_terminal, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        return -1;
    }

private:
    static void drain(int fd, std::string &into)
    {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            into.append(buffer, static_cast<size_t>(n));
        }
    }

    static bool readUntil(int fd, std::string &into, size_t &from, const std::string &text)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t found = into.find(text, from);
            if (found != std::string::npos) {
                from = found + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0 && errno != EINTR)
                return into.find(text, from) != std::string::npos;
            if (n > 0)
                into.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_signal = 0;
    int m_terminal = -1;
    int m_results = -1;
    std::string m_screen, m_output;
    size_t m_screenFrom = 0, m_outputFrom = 0;
};

const std::string left = "\x1b[D", up = "\x1b[A", backspace = "\x7f", endOfInput = "\x04";

TEST(CallAtATerminal, LinesAreEditedAndRecalledFromTheHistory)
{
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TerminalSession session;
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();

    session.type("ReadTimeout=12" + left + "3\r"); // the caret goes back one place: 132
    ASSERT_TRUE(session.resultsShow("ReadTimeout=132 -> empty (")) << session.results() << "\nscreen:\n" << session.screen();
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();

    session.type(up + backspace + backspace + backspace + backspace + "\r"); // recalled, "=132" taken off
    EXPECT_TRUE(session.resultsShow("ReadTimeout -> 132 (")) << session.results() << "\nscreen:\n" << session.screen();
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();

    session.type(endOfInput);
    EXPECT_EQ(session.exitStatus(), 0) << session.screen();
    EXPECT_EQ(session.results().find("quorbelin-call> "), std::string::npos) << "the prompt stays off standard output";
}

// An automation error, then a failed call: the session goes on at a
// terminal, and its exit status stays 2 (an error outranks a failed call).
TEST(CallAtATerminal, AnErrorThenAFailedCallExitsTwo)
{
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TerminalSession session;
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();
    session.type("NoSuchMember\r");
    ASSERT_TRUE(session.screenShows("quorbelin-call: NoSuchMember: ")) << session.screen();
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();
    const std::string connect = "Connect(\"127.0.0.1\", " + std::to_string(unusedLoopbackPort()) + ")";
    session.type(connect + "\r");
    ASSERT_TRUE(session.resultsShow(connect + " -> 0 (")) << session.results() << "\nscreen:\n" << session.screen();
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();
    session.type(endOfInput);
    EXPECT_EQ(session.exitStatus(), 2) << session.screen();
}

// A stop signal while a line is typed: the terminal gets its line mode back
// (the line editor had taken it), and the program ends by that signal.
TEST(CallAtATerminal, AStopSignalGivesTheTerminalBack)
{
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TerminalSession session;
    ASSERT_TRUE(session.inLineMode());
    ASSERT_TRUE(session.screenShows("quorbelin-call> ")) << session.screen();
    session.type("ReadTim"); // waits for the line editor to take the terminal
    ASSERT_FALSE(session.inLineMode());
    ASSERT_EQ(::kill(session.pid(), SIGTERM), 0);
    EXPECT_EQ(session.exitStatus(), -1) << session.screen();
    EXPECT_EQ(session.signalled(), SIGTERM);
    EXPECT_TRUE(session.inLineMode());
}

} // namespace
