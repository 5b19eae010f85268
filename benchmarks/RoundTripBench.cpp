// WriteString + ReadString (and ReceivedString) of a 100-byte line through
// the automation layer and the component, against a raw C socket client
// (send, then blocking recv) doing the same exchange with the same echo
// peer. The two run in alternating blocks within one benchmark, so load on
// the machine hits both alike; the counters give the median of each and of
// the per-block ratios, in wall time and in the client thread's CPU time.
// "pinned" runs the client and the peer on one CPU, where the code path's
// cost shows instead of the scheduler's wake-up delay.
#include "EchoServer.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Each block runs this many round trips, and its figures are the block's total time divided by
// this count.
constexpr int tripsPerBlock = 2000;

// 98 characters, 100 bytes on the wire with the CR LF the component adds.
const std::u16string text = u"Привет, хост! " + std::u16string(98 - 14, u'x');
// The bytes the raw client sends and then waits to get back in full. They must be as long as what
// the component puts on the wire for text, so both clients move the same number of bytes.
const std::string wire = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x85\xD0\xBE\xD1\x81\xD1\x82! " +
                         std::string(98 - 14, 'x') + "\r\n";
static_assert(sizeof(char16_t) == 2);

// This counts only the calling thread's CPU time, so work done on other threads adds nothing to
// the CPU figures.
double threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double wallNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

class RawClient {
public:
    // The 4096-byte reply buffer holds a whole echo of wire with room to spare, so recv never runs
    // out of space before got reaches wire.size().
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_reply(4096, '\0')
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        // TCP_NODELAY makes each short send leave at once instead of waiting behind unacknowledged
        // data.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(m_fd); }
    // A short send counts as a failure rather than being retried. The reads repeat until at least
    // wire.size() bytes have arrived, and end of stream or an error returns false.
    bool trip()
    {
        if (::send(m_fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
            return false;
        size_t got = 0;
        while (got < wire.size()) {
            const ssize_t n = ::recv(m_fd, m_reply.data() + got, m_reply.size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(m_reply.data());
        return true;
    }

private:
    int m_fd;
    std::string m_reply;
};

class ComponentClient {
public:
    explicit ComponentClient(int port)
    {
        // mkstemp creates a unique empty file to serve as the registry. QB_CLASS_REGISTRY must
        // point at it before createObject runs, so that the lookup finds the class registered
        // here.
        char registry[] = "/tmp/qbbench-XXXXXX";
        ::close(::mkstemp(registry));
        m_registry = registry;
        ::setenv("QB_CLASS_REGISTRY", registry, 1);
        automation::ClassRegistry(registry).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
        m_client = automation::createObject("Quorbelin.Client");
        m_client->call("Connect", {automation::Variant(u"127.0.0.1"), automation::Variant(port)});
    }
    ~ComponentClient()
    {
        // The object is released before its registry file is removed. m_apartment, declared first,
        // is destroyed last, so the object always goes while its apartment still exists.
        m_client.reset();
        ::unlink(m_registry.c_str());
    }
    bool trip()
    {
        using automation::Variant;
        if (!m_client->call("WriteString", {Variant(text)}).isOne() || !m_client->callOrGet("ReadString").isOne())
            return false;
        const Variant received = m_client->callOrGet("ReceivedString");
        benchmark::DoNotOptimize(&received);
        // Only a string exactly one character longer than the one written counts as a successful
        // trip.
        return received.toString().size() == text.size() + 1;
    }

private:
    automation::ApartmentScope m_apartment;
    std::string m_registry;
    std::unique_ptr<automation::DispatchObject> m_client;
};

struct Block {
    double wallNs;
    double cpuNs;
};

// The block is left untouched on failure. Example: 2000 trips in 60 ms of wall time give wallNs =
// 30000.
template <typename Client> bool runBlock(Client &client, Block &block)
{
    const double wall = wallNs();
    const double cpu = threadCpuNs();
    for (int i = 0; i < tripsPerBlock; ++i)
        if (!client.trip())
            return false;
    block = {(wallNs() - wall) / tripsPerBlock, (threadCpuNs() - cpu) / tripsPerBlock};
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values, for example index 2 of 4.
    // An empty list, left when the first block fails, gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

void roundTrips(benchmark::State &state, bool pinned)
{
    // The original affinity is saved so it can be restored after pinToCpu, whichever CPU set is in
    // force.
    cpu_set_t original;
    ::sched_getaffinity(0, sizeof original, &original);
    // The pinned run uses the CPU the thread is on now, and the unpinned run passes -1. The same
    // value goes to the echo server.
    const int cpu = pinned ? ::sched_getcpu() : -1;
    pinToCpu(cpu);
    {
        EchoServer server(cpu);
        RawClient raw(server.port());
        ComponentClient component(server.port());
        std::vector<double> rawWall, componentWall, wallRatio, rawCpu, componentCpu, cpuRatio;
        Block r{}, c{};
        if (!runBlock(raw, r) || !runBlock(component, c)) // warm-up
            state.SkipWithError("a round trip failed");
        // Each iteration runs one raw block and then one component block, so both see the same
        // load.
        for (auto _ : state) {
            if (!runBlock(raw, r) || !runBlock(component, c)) {
                state.SkipWithError("a round trip failed");
                break;
            }
            // Dividing by 1000 turns ns into µs. A ratio of 30 µs to 20 µs per trip records 1.5.
            rawWall.push_back(r.wallNs / 1000);
            componentWall.push_back(c.wallNs / 1000);
            wallRatio.push_back(c.wallNs / r.wallNs);
            rawCpu.push_back(r.cpuNs / 1000);
            componentCpu.push_back(c.cpuNs / 1000);
            cpuRatio.push_back(c.cpuNs / r.cpuNs);
        }
        // With Iterations(15), each median is the 8th of 15 sorted blocks.
        state.counters["raw_us"] = median(rawWall);
        state.counters["component_us"] = median(componentWall);
        state.counters["ratio"] = median(wallRatio);
        state.counters["raw_cpu_us"] = median(rawCpu);
        state.counters["component_cpu_us"] = median(componentCpu);
        state.counters["cpu_ratio"] = median(cpuRatio);
    }
    ::sched_setaffinity(0, sizeof original, &original);
}

BENCHMARK_CAPTURE(roundTrips, unpinned, false)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(roundTrips, pinned, true)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
