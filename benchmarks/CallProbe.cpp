// A round trip through quorbelin-call (WriteString, ReadString and
// ReceivedString of a 100-byte line, one statement a line on its standard
// input, a file) beside a raw C socket client doing the same exchange (send,
// blocking recv of the whole reply), both against the same echo peer
// (bench_echo_peer, a process of its own for both, so that each round trip
// of either crosses between two processes), and beside the same exchange
// through the automation layer in this process; with
// quorbelin-call's results going to a file and, in another run, to a pipe
// this program reads as they come. Each round times the raw client over
// `trips` round trips and quorbelin-call over a short and a long session:
// the difference of the two sessions, per trip, is the cost of a trip
// without the program's start and end. Prints the median of each over the
// rounds and the median of the per-round ratios, in wall time and in CPU
// time (the raw client's thread; quorbelin-call's whole process). Run it pinned to one CPU,
// where the code path's cost shows instead of the scheduler's wake-ups:
//   taskset -c 0 call-probe [ROUNDS [TRIPS [PROGRAM]]]
// PROGRAM is the quorbelin-call to measure (the build's by default), to set
// another build's beside the same baseline.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"

#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// 98 characters, 100 bytes on the wire with the CR LF the component adds
// (as bench_roundtrip sends them).
const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x85\xD0\xBE\xD1\x81\xD1\x82! " +
                         std::string(98 - 14, 'x');
const std::string wire = text + "\r\n";
constexpr int shortSession = 200;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Microseconds of wall and CPU time.
struct Cost {
    double wall = 0, cpu = 0;
};

double threadCpuUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double rusageCpuUs(const rusage &usage)
{
    auto us = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// bench_echo_peer, for the life of the object.
class EchoPeer {
public:
    EchoPeer()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = QB_BENCH_BIN_DIR "/bench_echo_peer";
        char *argv[] = {program, nullptr};
        const int rc = ::posix_spawn(&m_pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        std::string line;
        char c = 0;
        while (rc == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        m_port = std::atoi(line.c_str());
        if (m_port <= 0)
            throw std::runtime_error("the echo peer did not start");
    }
    ~EchoPeer()
    {
        ::close(m_stdin); // its end
        ::waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

class RawClient {
public:
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_reply(4096, '\0')
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            throw std::runtime_error("the raw client cannot connect");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(m_fd); }

    // The cost of one round trip.
    Cost run(int trips)
    {
        const auto start = Clock::now();
        const double cpu = threadCpuUs();
        for (int i = 0; i < trips; ++i) {
            if (::send(m_fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
                throw std::runtime_error("the raw client cannot send");
            for (size_t got = 0; got < wire.size();) {
                const ssize_t n = ::recv(m_fd, m_reply.data() + got, m_reply.size() - got, 0);
                if (n <= 0)
                    throw std::runtime_error("the echo peer is gone");
                got += static_cast<size_t>(n);
            }
        }
        return {microseconds(Clock::now() - start) / trips, (threadCpuUs() - cpu) / trips};
    }

private:
    int m_fd;
    std::string m_reply;
};

// The same round trip through the automation layer and the component in this
// process (as bench_roundtrip's), to tell the layer's share from the tool's.
class LayerClient {
public:
    explicit LayerClient(int port) : m_client(automation::createObject("Quorbelin.Client"))
    {
        if (!m_client->call("Connect", {automation::Variant(u"127.0.0.1"), automation::Variant(port)}).isOne())
            throw std::runtime_error("the automation client cannot connect");
    }
    Cost run(int trips)
    {
        using automation::Variant;
        const Variant line(QString::fromStdString(text).toStdU16String());
        const auto start = Clock::now();
        const double cpu = threadCpuUs();
        for (int i = 0; i < trips; ++i) {
            if (!m_client->call("WriteString", {line}).isOne() || !m_client->callOrGet("ReadString").isOne() ||
                m_client->callOrGet("ReceivedString").toString().size() != line.toString().size() + 1)
                throw std::runtime_error("a round trip through the automation layer failed");
        }
        return {microseconds(Clock::now() - start) / trips, (threadCpuUs() - cpu) / trips};
    }

private:
    automation::ApartmentScope m_apartment;
    std::unique_ptr<automation::DispatchObject> m_client;
};

// The statements of a session of the given number of round trips.
std::string writeSession(const std::string &folder, int port, int trips)
{
    const std::string path = folder + "/session-" + std::to_string(trips) + ".txt";
    std::ofstream out(path);
    out << "ReadTimeout=5000\nConnect(\"127.0.0.1\", " << port << ")\n";
    for (int i = 0; i < trips; ++i)
        out << "WriteString(\"" << text << "\")\nReadString()\nReceivedString\n";
    out << "Disconnect()\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

enum class Output { File, Pipe };

// Runs quorbelin-call on a session; its wall time from the start to its end,
// and its CPU time.
Cost runCall(const std::string &program, const std::string &session, Output output, const std::string &outputFile,
               int trips)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, session.c_str(), O_RDONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (output == Output::File) {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    std::string path = program, progId = "Quorbelin.Client";
    char *argv[] = {path.data(), progId.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start quorbelin-call");
    posix_spawn_file_actions_destroy(&actions);
    size_t lines = 0;
    if (output == Output::Pipe) {
        ::close(pipeFds[1]);
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
        ::close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto took = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("quorbelin-call failed on " + session);
    if (output == Output::Pipe && lines != 3u * static_cast<size_t>(trips) + 3)
        throw std::runtime_error("quorbelin-call printed " + std::to_string(lines) + " lines");
    return {microseconds(took), rusageCpuUs(usage)};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int trips = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
    const std::string program = argc > 3 ? argv[3] : QB_BENCH_BIN_DIR "/quorbelin-call";
    try {
        char folder[] = "/tmp/qbcallprobe-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("cannot make a folder in /tmp");
        const std::string registry = std::string(folder) + "/classes.reg";
        ::setenv("QB_CLASS_REGISTRY", registry.c_str(), 1);
        automation::ClassRegistry(registry).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
        EchoPeer peer;
        RawClient raw(peer.port());
        const std::string shortPath = writeSession(folder, peer.port(), shortSession);
        const std::string longPath = writeSession(folder, peer.port(), shortSession + trips);
        const std::string outputFile = std::string(folder) + "/results.txt";

        auto perTrip = [&](Output output) {
            const Cost shortRun = runCall(program, shortPath, output, outputFile, shortSession);
            const Cost longRun = runCall(program, longPath, output, outputFile, shortSession + trips);
            return Cost{(longRun.wall - shortRun.wall) / trips, (longRun.cpu - shortRun.cpu) / trips};
        };
        LayerClient layer(peer.port());
        raw.run(trips / 10); // warm-up
        layer.run(trips / 10);
        perTrip(Output::File);
        struct Series {
            const char *name;
            std::vector<double> wall, cpu, wallRatio, cpuRatio;
        };
        Series series[] = {{"quorbelin-call to a file", {}, {}, {}, {}},
                           {"quorbelin-call to a pipe", {}, {}, {}, {}},
                           {"the automation layer in this process", {}, {}, {}, {}}};
        std::vector<double> rawWall, rawCpu;
        for (int round = 0; round < rounds; ++round) {
            const Cost r = raw.run(trips);
            rawWall.push_back(r.wall);
            rawCpu.push_back(r.cpu);
            std::printf("round %d: raw %.2f us (CPU %.2f)", round + 1, r.wall, r.cpu);
            for (Series &s : series) {
                const Cost c = &s == &series[2] ? layer.run(trips)
                                                : perTrip(&s == &series[0] ? Output::File : Output::Pipe);
                s.wall.push_back(c.wall);
                s.cpu.push_back(c.cpu);
                s.wallRatio.push_back(c.wall / r.wall);
                s.cpuRatio.push_back(c.cpu / r.cpu);
                std::printf("; %s %.2f us (%.2fx), CPU %.2f (%.2fx)", s.name, c.wall, c.wall / r.wall, c.cpu,
                            c.cpu / r.cpu);
            }
            std::printf("\n");
        }
        std::printf("median of %d rounds of %d round trips: raw %.2f us, CPU %.2f us\n", rounds, trips, median(rawWall),
                    median(rawCpu));
        for (const Series &s : series)
            std::printf("  %s: %.2f us, ratio %.2fx (rounds %.2fx to %.2fx); CPU %.2f us, ratio %.2fx "
                        "(rounds %.2fx to %.2fx)\n",
                        s.name, median(s.wall), median(s.wallRatio),
                        *std::min_element(s.wallRatio.begin(), s.wallRatio.end()),
                        *std::max_element(s.wallRatio.begin(), s.wallRatio.end()), median(s.cpu), median(s.cpuRatio),
                        *std::min_element(s.cpuRatio.begin(), s.cpuRatio.end()),
                        *std::max_element(s.cpuRatio.begin(), s.cpuRatio.end()));
        for (const std::string &file : {shortPath, longPath, outputFile, registry})
            ::unlink(file.c_str());
        ::rmdir(folder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "call-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
