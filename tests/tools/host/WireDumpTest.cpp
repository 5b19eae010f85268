#include "tools/host/WireDump.h"
#include "support/HostProcess.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// "HH:MM:SS.mmm"
bool isClockText(const std::string &text)
{
    const std::string pattern = "99:59:59.999";
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= pattern[i];
        if (pattern[i] == ':' || pattern[i] == '.' ? text[i] != pattern[i] : !digit)
            return false;
    }
    return text.substr(0, 2) <= "23";
}

// The layout is hexdump's own: compare with `hexdump -C -v`, whose last line
// (the total length) the dump leaves out.
TEST(WireDump, HexLinesMatchHexdumpCanonical)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    TempDir dir;
    for (const std::string &bytes : {std::string("z"), std::string("zq\x01\xff"), std::string(8, 'a'),
                                     std::string(15, '\0'), std::string(16, ' '), std::string(17, '~'),
                                     std::string("Привет, хост!\r\n"), all}) {
        std::ofstream(dir.file("bytes"), std::ios::binary) << bytes;
        std::string expected;
        ASSERT_EQ(runProgram({"/usr/bin/hexdump", "-C", "-v", dir.file("bytes").string()}, expected), 0);
        expected.erase(expected.rfind('\n', expected.size() - 2) + 1); // the closing offset line
        EXPECT_EQ(WireDump::hexLines(bytes), expected);
    }
    EXPECT_EQ(WireDump::hexLines(""), "");
}

TEST(WireDump, EventsCarryTimeConnectionDirectionAndCount)
{
    TempDir dir;
    std::FILE *file = std::fopen(dir.file("dump").c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        WireDump dump(file);
        ConnectionInfo c;
        c.number = 7;
        auto &host = reinterpret_cast<sockaddr_in &>(c.host);
        host.sin_family = AF_INET;
        host.sin_port = htons(49152);
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto &peer = reinterpret_cast<sockaddr_in6 &>(c.peer);
        peer.sin6_family = AF_INET6;
        peer.sin6_port = htons(5000);
        peer.sin6_addr = in6addr_loopback;
        dump.opened(c);
        dump.transferred(c, Side::Peer, "ab");
        dump.transferred(c, Side::Host, "c");
        dump.closed(c, Side::Peer);
        dump.reset(c, Side::Host);
    }
    std::fclose(file);
    std::ifstream in(dir.file("dump"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> events = {"#7 connected from [::1]:5000 to 127.0.0.1:49152", "#7 received 2 bytes",
                                             "", "#7 sent 1 byte", "", "#7 closed by the client", "#7 reset by the host"};
    ASSERT_EQ(lines.size(), events.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (events[i].empty())
            continue; // a hex line, checked below
        ASSERT_GT(lines[i].size(), 13u);
        EXPECT_TRUE(isClockText(lines[i].substr(0, 12))) << lines[i];
        EXPECT_EQ(lines[i].substr(12), " " + events[i]);
    }
    EXPECT_EQ(lines[2] + "\n", WireDump::hexLines("ab"));
    EXPECT_EQ(lines[4] + "\n", WireDump::hexLines("c"));
}

} // namespace
