// The host's report lines, written to a pipe of the test's own.
#include "tools/host/ReportLines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = ReportLines::Clock;

// Pipe whose write end holds only 4096 bytes, so a writer fills it quickly while nothing reads.
// Reading starts only at startReading, and lines() closes the write end, joins the reader and
// splits what came into lines. lines() needs startReading first, since joining a thread that never
// started throws std::system_error.
class ReportPipe {
public:
    ReportPipe()
    {
        // O_CLOEXEC keeps both ends out of any child process. The shrunk capacity is what lets the
        // tests make the output stuck with few lines.
        if (::pipe2(m_fds, O_CLOEXEC) != 0 || ::fcntl(m_fds[1], F_SETPIPE_SZ, 4096) < 0)
            throw std::runtime_error("cannot make a small pipe");
    }
    ~ReportPipe()
    {
        // An end already set to -1, as the write end is after lines(), is skipped so nothing is
        // closed twice.
        for (const int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int writeEnd() const { return m_fds[1]; }
    // Reads everything until the write end is closed and drained.
    void startReading()
    {
        // The thread alone writes m_read until lines() joins it. The loop stops when read returns
        // 0 (end of file once the write end is closed) or fails.
        m_reader = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
                m_read.append(buffer, static_cast<size_t>(n));
        });
    }
    std::vector<std::string> lines()
    {
        ::close(m_fds[1]);
        m_fds[1] = -1;
        // The join has to come before m_read is parsed, since the reader may still be appending
        // until then.
        m_reader.join();
        std::vector<std::string> all;
        std::istringstream in(m_read);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        // getline also yields a last line that has no '\n', so a line cut short would pass the
        // loop above. This check catches it instead.
        EXPECT_TRUE(m_read.empty() || m_read.back() == '\n') << "whole lines only";
        return all;
    }

private:
    int m_fds[2] = {-1, -1};
    std::thread m_reader;
    std::string m_read;
};

std::string numbered(int i) { return "line " + std::to_string(i) + " " + std::string(40, 'x'); }

// Nobody reads standard error: say() never waits, and past the queue's room
// lines are dropped; once there is room again the count of the lines just
// dropped comes in their place. Every line said is written or counted.
TEST(ReportLines, AStuckOutputDropsLinesWithACount)
{
    ReportPipe pipe;
    ReportLines report(pipe.writeEnd());
    // Twice the queue's room in lines. With 47-byte lines this is 2 * maxQueuedBytes / 47, so
    // about half of them cannot fit in the queue and the 4096-byte pipe together.
    const int said = static_cast<int>(2 * ReportLines::maxQueuedBytes / numbered(0).size());
    for (int i = 0; i < said; ++i)
        report.say(numbered(i));
    pipe.startReading();
    const std::atomic<bool> stop{false};
    // The stop flag stays false, so only the deadline could end finish early. False is expected
    // because lines were dropped.
    EXPECT_FALSE(report.finish(Clock::now() + std::chrono::seconds(10), stop)) << "lines were lost";
    const auto lines = pipe.lines();
    const std::string head = "quorbelin-host: ",
                      tail = " report lines were dropped: standard error did not take them in time",
                      oneTail = " report line was dropped: standard error did not take it in time";
    // next counts the lines accounted for, written or counted in a notice. A written line must
    // carry exactly that number, so their order is checked as well.
    int next = 0, notices = 0;
    for (const std::string &line : lines) {
        if (line == head + numbered(next)) {
            ++next;
            continue;
        }
        // A drop of a single line has its own singular wording and accounts for one line.
        if (line == head + "1" + oneTail) {
            ++next;
            ++notices;
            continue;
        }
        // Any other line must be a plural notice: it ends with tail, starts with head, and the
        // part between survives a round trip through stoi. For "…: 17 report lines were dropped…"
        // next advances by 17.
        ASSERT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << "line " << next;
        ASSERT_EQ(line.rfind(head, 0), 0u);
        const std::string count = line.substr(head.size(), line.size() - head.size() - tail.size());
        ASSERT_EQ(line, head + std::to_string(std::stoi(count)) + tail);
        next += std::stoi(count);
        ++notices;
    }
    EXPECT_EQ(next, said) << "every line written or counted";
    EXPECT_GE(notices, 1);
    ASSERT_FALSE(lines.empty());
    // Lines said after the queue filled can only be counted, so the last line is a notice.
    EXPECT_NE(lines.back().find(" dropped: "), std::string::npos) << "the last lines said were dropped, and counted";
}

// The end comes at its deadline whatever the output does.
TEST(ReportLines, FinishKeepsItsDeadlineOverAStuckOutput)
{
    ReportPipe pipe;
    ReportLines report(pipe.writeEnd());
    for (int i = 0; i < 1000; ++i)
        report.say(numbered(i));
    const std::atomic<bool> stop{false};
    const auto start = Clock::now();
    // With nothing reading, finish must give up at the 300 ms deadline and report the loss.
    EXPECT_FALSE(report.finish(start + std::chrono::milliseconds(300), stop));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "a bound, with room for a busy machine";
    // Said after finish, so this line must not reach the pipe.
    report.say("after the end");
    // Reading starts only after finish, so the pipe holds only what was written before the
    // deadline.
    pipe.startReading();
    const auto lines = pipe.lines();
    ASSERT_FALSE(lines.empty());
    // The last line numbered lines.size() - 1 shows the lines are the first ones, whole and in
    // order, with no notice and nothing said later after them.
    EXPECT_EQ(lines.back(), "quorbelin-host: " + numbered(static_cast<int>(lines.size()) - 1))
        << "nothing after the end, and what was written is whole";
}

TEST(ReportLines, EveryLineInOrderWhenTheOutputTakesThem)
{
    ReportPipe pipe;
    // The reader runs before the first line, so the pipe keeps draining and no line should be
    // dropped.
    pipe.startReading();
    ReportLines report(pipe.writeEnd());
    for (int i = 0; i < 3000; ++i)
        report.say(numbered(i));
    const std::atomic<bool> stop{false};
    EXPECT_TRUE(report.finish(Clock::now() + std::chrono::seconds(30), stop));
    const auto lines = pipe.lines();
    ASSERT_EQ(lines.size(), 3000u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "quorbelin-host: " + numbered(static_cast<int>(i)));
}

} // namespace
