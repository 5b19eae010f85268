// quorbelin-host started with standard descriptors closed: its "listening
// on" line and a dump to standard output go nowhere, never into a client's
// connection or a file it writes.
#include "TcpdumpCapture.h"
#include "support/ClosedDescriptors.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "tools/common/ToolRuns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Connects to the port on 127.0.0.1, sends bytes, ends its own side and
// reads what comes back until the host closes (bounded).
std::string exchange(int port, const std::string &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
        ::shutdown(fd, SHUT_WR) == 0) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        char buffer[4096];
        for (;;) {
            pollfd p {fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                received += "<no end>";
                break;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return received;
}

std::vector<std::string> hostArgs(std::vector<std::string> extra)
{
    std::vector<std::string> argv = {testpaths::bin("quorbelin-host"), "--bind", "127.0.0.1", "--port", "0",
                                     "--lifetime-s", "30", "--max-connections", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// A dump to standard output, with 0 and 1 closed: descriptor 1 might have
// been the client's connection and received the dump. Standard output stays
// closed to the host: the client gets its echo alone, and the host says the
// dump cannot be written and ends with exit status 1, as for any dump that
// cannot be written.
TEST(HostDescriptors, ADumpToAClosedStandardOutputNeverReachesAClient)
{
    TempDir dir;
    const auto errors = dir.file("stderr.txt");
    const pid_t host = closeddescriptors::start(hostArgs({"--dump", "-"}), {0, 1}, errors.string());
    const int port = closeddescriptors::listeningPort(host, 10s);
    ASSERT_NE(port, 0);
    EXPECT_EQ(exchange(port, "ping\r\n"), "ping\r\n");
    EXPECT_EQ(closeddescriptors::wait(host, 20s), 1) << toolruns::readFile(errors);
    EXPECT_EQ(toolruns::readFile(errors), "quorbelin-host: cannot write the dump to standard output: Bad file descriptor; "
                                          "nothing more goes to it\n");
}

// The dump and capture files, with standard output closed (and with all
// three closed): neither gets the "listening on" line, the dump starts with
// its first record and the capture reads whole.
TEST(HostDescriptors, TheFilesItWritesNeverGetTheListeningLine)
{
    TempDir dir;
    for (const auto &closed : std::vector<std::vector<int>> {{1}, {0, 1, 2}}) {
        SCOPED_TRACE(closed.size());
        const auto dump = dir.file("wire" + std::to_string(closed.size()) + ".txt");
        const auto pcap = dir.file("wire" + std::to_string(closed.size()) + ".pcap");
        const pid_t host = closeddescriptors::start(hostArgs({"--dump", dump.string(), "--pcap", pcap.string()}), closed);
        const int port = closeddescriptors::listeningPort(host, 10s);
        ASSERT_NE(port, 0);
        EXPECT_EQ(exchange(port, "ping\r\n"), "ping\r\n");
        EXPECT_EQ(closeddescriptors::wait(host, 20s), 0);
        const std::string text = toolruns::readFile(dump);
        EXPECT_FALSE(toolruns::contains(text, "listening")) << text;
        EXPECT_EQ(text.find(" #1 connected from 127.0.0.1:"), std::string("00:00:00.000").size()) << text;
        const auto capture = TcpdumpCapture::read(pcap.string());
        EXPECT_EQ(capture.exitCode, 0) << capture.text;
        EXPECT_FALSE(toolruns::contains(capture.text, "listening")) << capture.text;
        EXPECT_GE(capture.packets.size(), 3u) << capture.text;
    }
}

} // namespace
