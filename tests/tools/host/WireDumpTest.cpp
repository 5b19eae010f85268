/*
 * Checks WireDump's three outputs. hexLines is compared with the system's hexdump -C -v, and
 * clockText with localtime_r and strftime. A full sequence of events is written through an
 * OutputFile into a temporary file. Readings of system_clock before and after the events bound
 * each line's time stamp, and the text after the 12-character stamp is compared exactly.
 */
#include "tools/host/WireDump.h"
#include "support/HostProcess.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// "HH:MM:SS.mmm"
bool isClockText(const std::string &text)
{
    // The pattern gives the largest digit allowed at each place (a 5 for the tens of minutes and
    // seconds) and the separators that must match exactly.
    const std::string pattern = "99:59:59.999";
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= pattern[i];
        if (pattern[i] == ':' || pattern[i] == '.' ? text[i] != pattern[i] : !digit)
            return false;
    }
    // Two-digit strings compare like numbers, which rules out hours from 24 to 29 that the
    // per-place check allows.
    return text.substr(0, 2) <= "23";
}

// The layout is hexdump's own: compare with `hexdump -C -v`, whose last line
// (the total length) the dump leaves out.
TEST(WireDump, HexLinesMatchHexdumpCanonical)
{
    std::string all;
    // Every byte value once, in order.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    TempDir dir;
    // Lengths around the 16-byte line: 1, 4, 8, 15, 16 and 17 bytes, multibyte UTF-8 text with
    // CRLF, and all 256 values.
    for (const std::string &bytes : {std::string("z"), std::string("zq\x01\xff"), std::string(8, 'a'),
                                     std::string(15, '\0'), std::string(16, ' '), std::string(17, '~'),
                                     std::string("Привет, хост!\r\n"), all}) {
        std::ofstream(dir.file("bytes"), std::ios::binary) << bytes;
        std::string expected;
        ASSERT_EQ(runProgram({"/usr/bin/hexdump", "-C", "-v", dir.file("bytes").string()}, expected), 0);
        // Searching from size - 2 skips the final newline and finds the one before the closing
        // offset line. "…|\n00000001\n" becomes "…|\n".
        expected.erase(expected.rfind('\n', expected.size() - 2) + 1); // the closing offset line
        EXPECT_EQ(WireDump::hexLines(bytes), expected);
    }
    // Empty input gives no lines at all.
    EXPECT_EQ(WireDump::hexLines(""), "");
}

// Milliseconds since midnight of "HH:MM:SS.mmm".
long long clockMilliseconds(const std::string &text)
{
    // For "01:02:03.456": ((1 * 60 + 2) * 60 + 3) * 1000 + 456 = 3723456.
    return ((std::stoll(text.substr(0, 2)) * 60 + std::stoll(text.substr(3, 2))) * 60 + std::stoll(text.substr(6, 2))) * 1000 +
           std::stoll(text.substr(9, 3));
}

long long localMillisecondsOfDay(std::chrono::system_clock::time_point moment)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // localtime_r works in whole seconds, so the milliseconds are taken from the epoch count.
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
           std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
}

TEST(WireDump, ClockTextIsTheLocalTimeOfTheMoment)
{
    // Since base is a whole second, each offset's last three digits are the expected milliseconds.
    const auto base = std::chrono::system_clock::from_time_t(1767225600); // a whole second
    // 00:00:00.000, 00:02:05.001, 01:02:03.456, 12:34:56.789 and 23:59:59.999 UTC.
    for (const auto offset : {std::chrono::milliseconds(0), std::chrono::milliseconds(125001),
                              std::chrono::milliseconds(3723456), std::chrono::milliseconds(45296789),
                              std::chrono::milliseconds(86399999)}) {
        const auto moment = base + offset;
        const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char expected[16];
        // The expected text comes from local time, so the test holds in any time zone.
        std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
        char millis[8];
        std::snprintf(millis, sizeof millis, ".%03lld", static_cast<long long>(offset.count() % 1000));
        EXPECT_EQ(WireDump::clockText(moment), std::string(expected) + millis) << offset.count();
    }
}

TEST(WireDump, EventsCarryTimeConnectionDirectionAndCount)
{
    TempDir dir;
    const int fd = ::open(dir.file("dump").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<std::string> reports;
    // Problems the OutputFile reports land in reports, and the test expects none.
    OutputFile out(fd, "the dump", [&](const std::string &line) { reports.push_back(line); });
    const auto before = std::chrono::system_clock::now();
    {
        // The dump has its own scope, so it is destroyed before out.finish is called.
        WireDump dump(out);
        ConnectionInfo c;
        c.number = 7;
        // host is filled as an IPv4 address and peer as IPv6, so both forms are printed.
        auto &host = reinterpret_cast<sockaddr_in &>(c.host);
        host.sin_family = AF_INET;
        host.sin_port = htons(49152);
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto &peer = reinterpret_cast<sockaddr_in6 &>(c.peer);
        peer.sin6_family = AF_INET6;
        peer.sin6_port = htons(5000);
        peer.sin6_addr = in6addr_loopback;
        dump.opened(c);
        dump.forwarded(c, "192.0.2.7:4001 (device:4001)");
        dump.transferred(c, Side::Peer, "ab");
        dump.transferred(c, Side::Host, "c");
        dump.closed(c, Side::Peer);
        dump.reset(c, Side::Host);
    }
    const auto after = std::chrono::system_clock::now();
    const std::atomic<bool> stopNow{false};
    ASSERT_TRUE(out.finish(OutputFile::Clock::now() + std::chrono::seconds(10), stopNow));
    EXPECT_TRUE(reports.empty());
    std::ifstream in(dir.file("dump"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The IPv6 peer is written in brackets, and counts use "bytes" for 2 and "byte" for 1.
    // Side::Peer reads as the client and received, Side::Host as the host and sent. The empty
    // entries stand for the hex line that follows each transfer.
    const std::vector<std::string> events = {"#7 connected from [::1]:5000 to 127.0.0.1:49152",
                                             "#7 forwarded to 192.0.2.7:4001 (device:4001)",
                                             "#7 received 2 bytes",
                                             "",
                                             "#7 sent 1 byte",
                                             "",
                                             "#7 closed by the client",
                                             "#7 reset by the host"};
    ASSERT_EQ(lines.size(), events.size());
    const long long from = localMillisecondsOfDay(before), to = localMillisecondsOfDay(after);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (events[i].empty())
            continue; // a hex line, checked below
        // A line must hold the 12-character stamp, a space and some text.
        ASSERT_GT(lines[i].size(), 13u);
        ASSERT_TRUE(isClockText(lines[i].substr(0, 12))) << lines[i];
        // The time stamp is the clock's time: between the moments before and
        // after (unless midnight came in between).
        const long long stamp = clockMilliseconds(lines[i]);
        // If midnight passed between the readings, from exceeds to and the range check is skipped.
        if (from <= to) {
            EXPECT_TRUE(stamp >= from && stamp <= to) << lines[i] << " not within " << WireDump::clockText(before)
                                                      << " and " << WireDump::clockText(after);
        }
        EXPECT_EQ(lines[i].substr(12), " " + events[i]);
    }
    // Both payloads fit on one hex line, so each line must equal all of hexLines' output.
    EXPECT_EQ(lines[3] + "\n", WireDump::hexLines("ab"));
    EXPECT_EQ(lines[5] + "\n", WireDump::hexLines("c"));
}

} // namespace
