// The demo host's two costs that grow with what a client sends, each beside
// a baseline of the same run:
// - a script's expect of 8 and 48 MiB: the time from the first byte sent to
//   the host's answer, per byte, and the ratio of the two (linear: 1x);
// - the recording proxy's peak memory (the host's maximum resident size)
//   while a client sends 4 to 200 MiB of bytes that quote four times larger
//   to a host that never answers, above the same proxy without --record.
// Run it pinned to one CPU, as the figures in benchmarks/README.md were:
//   taskset -c 0 host-probe [ROUNDS]
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t MiB = 1024 * 1024;

struct Host {
    pid_t pid = -1;
    int port = 0;
};

// Starts quorbelin-host with the arguments; returns once it listens.
Host startHost(std::vector<std::string> args)
{
    args.insert(args.begin(), {QB_BENCH_BIN_DIR "/quorbelin-host", "--port", "0", "--lifetime-s", "600"});
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Host host;
    if (::posix_spawn(&host.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the host");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    host.port = std::atoi(line.substr(line.rfind(' ') + 1).c_str());
    if (host.port <= 0)
        throw std::runtime_error("the host did not start: " + line);
    return host;
}

void stopHost(const Host &host)
{
    ::kill(host.pid, SIGTERM);
    ::waitpid(host.pid, nullptr, 0);
}

// The host's peak resident size so far, in KiB (its own high-water mark:
// the rusage of a child also counts the parent it was spawned from).
long peakKb(const Host &host)
{
    std::ifstream status("/proc/" + std::to_string(host.pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot connect");
    return fd;
}

void sendAll(int fd, const std::string &bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        at += static_cast<size_t>(n);
    }
}

// Seconds from the first byte of an expect of size bytes to the answer.
double expectSeconds(const std::string &scriptPath, size_t size)
{
    const Host host = startHost({"--script", scriptPath, "--max-connections", "1"});
    const int fd = connectTo(host.port);
    const std::string request(size, 'x');
    const auto start = Clock::now();
    sendAll(fd, request);
    char answer[2];
    const bool answered = ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 2;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    stopHost(host);
    if (!answered)
        throw std::runtime_error("no answer to the expect");
    return seconds;
}

void writeExpectScript(const std::string &path, size_t size)
{
    std::ofstream(path) << "timeout 600000\nexpect \"" << std::string(size, 'x') << "\"\nsend \"ok\"\n";
}

// A device that takes everything and never answers.
class SilentDevice {
public:
    SilentDevice() : m_listen(listenOnLoopback(port))
    {
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            std::vector<char> buffer(1 << 20);
            while (fd >= 0 && ::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::close(fd);
        });
    }
    ~SilentDevice()
    {
        m_thread.join();
        ::close(m_listen);
    }
    int port = 0;

private:
    int m_listen;
    std::thread m_thread;
};

// The proxy's peak resident size in KiB while a client sends size bytes of
// 0xff, with or without a recording.
long proxyPeakKb(size_t size, const std::string &recordPath)
{
    SilentDevice device;
    std::vector<std::string> args = {"--proxy", "127.0.0.1:" + std::to_string(device.port)};
    if (!recordPath.empty())
        args.insert(args.end(), {"--record", recordPath});
    ::unlink(recordPath.c_str());
    const Host host = startHost(args);
    const int fd = connectTo(host.port);
    const std::string chunk(MiB, '\xff');
    for (size_t sent = 0; sent < size; sent += chunk.size())
        sendAll(fd, chunk);
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    ::close(fd);
    // The recording is saved after the connection ends: wait for the file.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!recordPath.empty() && ::access(recordPath.c_str(), F_OK) != 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long peak = peakKb(host);
    stopHost(host);
    return peak;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folder[] = "/tmp/host-probe-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string small = std::string(folder) + "/8.script", large = std::string(folder) + "/48.script";
    writeExpectScript(small, 8 * MiB);
    writeExpectScript(large, 48 * MiB);
    std::vector<double> perByteSmall, perByteLarge, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double s = expectSeconds(small, 8 * MiB) / (8 * MiB), l = expectSeconds(large, 48 * MiB) / (48 * MiB);
        perByteSmall.push_back(s * 1e9);
        perByteLarge.push_back(l * 1e9);
        ratios.push_back(l / s);
        std::printf("expect round %d: 8 MiB %.2f ns/byte, 48 MiB %.2f ns/byte, ratio %.2fx\n", round + 1, s * 1e9, l * 1e9,
                    l / s);
    }
    std::printf("expect, median of %d: 8 MiB %.2f ns/byte, 48 MiB %.2f ns/byte, ratio %.2fx (range %.2fx to %.2fx)\n\n",
                rounds, median(perByteSmall), median(perByteLarge), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));

    const std::string recording = std::string(folder) + "/r.script";
    std::printf("the recording proxy's peak memory (the host's resident high-water mark):\n");
    for (const size_t mib : {4, 8, 16, 64, 200}) {
        const long plain = proxyPeakKb(mib * MiB, {});
        const long recorded = proxyPeakKb(mib * MiB, recording);
        std::printf("record %3zu MiB of 0xff: peak %7.1f MiB, without --record %5.1f MiB: +%6.1f MiB = %.2fx what was sent\n",
                    mib, recorded / 1024.0, plain / 1024.0, (recorded - plain) / 1024.0,
                    (recorded - plain) / 1024.0 / static_cast<double>(mib));
    }
    ::unlink(small.c_str());
    ::unlink(large.c_str());
    ::unlink(recording.c_str());
    ::rmdir(folder);
    return 0;
}
