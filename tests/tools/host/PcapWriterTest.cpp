// The capture as tcpdump reads it: every segment's checksum right, whatever
// its length.
#include "TcpdumpCapture.h"
#include "support/TempDir.h"
#include "tools/host/PcapWriter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// Writes a capture with PcapWriter for one loopback connection in IPv4 or IPv6, then reads it back
// through tcpdump via TcpdumpCapture and checks that every packet's TCP checksum is reported
// correct and that one direction's payloads come back intact. FamilyCase carries the family and
// the name that PrintTo and the instantiation use. The steps run in order: opened, transfers both
// ways, closed, destroying the writer, then finishing the output file before tcpdump reads the
// path.
struct FamilyCase {
    const char *name;
    int family;
};

void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

ConnectionInfo loopbackConnection(int family)
{
    ConnectionInfo c;
    c.number = 1;
    if (family == AF_INET6) {
        // c.host and c.peer are viewed as the family's address struct; both get the loopback
        // address and differ only in port, 49152 against 50001.
        auto &host = reinterpret_cast<sockaddr_in6 &>(c.host), &peer = reinterpret_cast<sockaddr_in6 &>(c.peer);
        host.sin6_family = peer.sin6_family = AF_INET6;
        host.sin6_addr = peer.sin6_addr = in6addr_loopback;
        host.sin6_port = htons(49152);
        peer.sin6_port = htons(50001);
    } else {
        auto &host = reinterpret_cast<sockaddr_in &>(c.host), &peer = reinterpret_cast<sockaddr_in &>(c.peer);
        host.sin_family = peer.sin_family = AF_INET;
        host.sin_addr.s_addr = peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.sin_port = htons(49152);
        peer.sin_port = htons(50001);
    }
    return c;
}

class PcapChecksumTest : public ::testing::TestWithParam<FamilyCase> {};

// Payloads of odd and even length, the longest one segment carries among
// them (65495 bytes, odd), each byte 0xff so a lost odd byte shows in the sum.
TEST_P(PcapChecksumTest, TcpdumpFindsEveryChecksumRight)
{
    TempDir dir;
    const auto path = dir.file("c.pcap");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    OutputFile out(fd, "the capture", [](const std::string &line) { ADD_FAILURE() << line; });
    std::string error;
    auto writer = PcapWriter::create(out, error);
    ASSERT_TRUE(writer) << error;
    const auto c = loopbackConnection(GetParam().family);
    // maxSegment + 6 is longer than one segment carries, so the writer has to split it; the other
    // lengths mix odd and even.
    const std::vector<size_t> lengths = {1, 2, 3, 5, 14, 1001, PcapWriter::maxSegment, PcapWriter::maxSegment + 6};
    std::string sent;
    writer->opened(c);
    for (const size_t length : lengths) {
        const std::string payload(length, '\xff');
        writer->transferred(c, Side::Peer, payload);
        writer->transferred(c, Side::Host, payload);
        sent += payload;
    }
    writer->closed(c, Side::Peer);
    writer.reset();
    const std::atomic<bool> stopNow{false};
    ASSERT_TRUE(out.finish(OutputFile::Clock::now() + std::chrono::seconds(10), stopNow));

    const auto capture = TcpdumpCapture::read(path.string());
    ASSERT_EQ(capture.exitCode, 0) << capture.text;
    EXPECT_EQ(capture.text.find("incorrect"), std::string::npos) << capture.text.substr(0, 4000);
    EXPECT_EQ(capture.text.find("bad cksum"), std::string::npos) << capture.text.substr(0, 4000);
    size_t correct = 0;
    // tcpdump prints one "(correct)" per verified checksum, so the count must equal the number of
    // packets.
    for (size_t at = capture.text.find("(correct)"); at != std::string::npos; at = capture.text.find("(correct)", at + 1))
        ++correct;
    EXPECT_EQ(correct, capture.packets.size()) << "tcpdump -vv found each packet's TCP checksum correct";
    std::string received;
    // Both sides sent the same payloads, so whichever side sent the first packet, its joined
    // payloads must equal sent.
    for (const auto &packet : capture.packets)
        if (packet.from == capture.packets.front().from)
            received += packet.payload;
    EXPECT_EQ(received, sent);
}

INSTANTIATE_TEST_SUITE_P(Families, PcapChecksumTest,
                         ::testing::Values(FamilyCase{"IPv4", AF_INET}, FamilyCase{"IPv6", AF_INET6}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
