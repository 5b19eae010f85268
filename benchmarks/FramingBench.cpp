// Framed replies through the automation layer and the component, each
// against a raw C socket client that knows the reply's length, with the
// same peer in the same run (alternating blocks, so load hits both alike):
// - BM_FramedReply: a 100-byte reply not ending in LF, framed by a
//   terminator or a length (and, for the record, unframed: the quiet gap);
// - BM_LineAtATimeReply: an SMTP-style reply of ten lines, written a line at
//   a time with no pause, framed by a line pattern;
// - BM_HugeReply: 64 MiB framed by a length (and unframed), time and peak
//   memory above the start of the read;
// - BM_PatternOverLines: a pattern over 1 MiB and 64 MiB of lines of 64
//   bytes, matched at the last: the time per byte at 64 MiB against 1 MiB.
// "pinned" runs the client and the peer on one CPU, where the code path's
// cost shows instead of the scheduler's wake-ups.
#include "EchoServer.h"
#include "component/FrameReader.h"
#include "component/Quorbelin.h"
#include "support/PeakMemory.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/text/Encodings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using automation::Variant;
constexpr size_t MiB = 1024 * 1024;

double nowNs(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool sendAll(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A loopback peer that answers each request (whatever one read gives) with
// the same reply, written in the pieces given, one send() each, as a server
// that writes a line at a time does. Given a CPU, its threads run there.
class ReplyPeer {
public:
    ReplyPeer(std::vector<std::string> pieces, int cpu) : m_pieces(std::move(pieces)), m_cpu(cpu)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len);
        ::listen(m_listenFd, 8);
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~ReplyPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listenFd);
    }
    int port() const { return m_port; }
    size_t replySize() const
    {
        size_t size = 0;
        for (const auto &piece : m_pieces)
            size += piece.size();
        return size;
    }

private:
    void acceptLoop()
    {
        pinToCpu(m_cpu);
        std::vector<std::thread> peers;
        while (!m_stop) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            peers.emplace_back([this, fd] { serve(fd); });
        }
        for (auto &t : peers)
            t.join();
    }
    void serve(int fd)
    {
        pinToCpu(m_cpu);
        char request[4096];
        while (::recv(fd, request, sizeof request, 0) > 0) // until the client closes its end
            for (const auto &piece : m_pieces)
                if (!sendAll(fd, piece.data(), piece.size()))
                    break;
        ::close(fd);
    }

    std::vector<std::string> m_pieces;
    int m_cpu;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Sends a one-byte request and reads until the reply's known length: the
// floor any client pays.
class RawClient {
public:
    // hugePages: a large reply's memory is given huge pages, as the
    // component gives its text.
    explicit RawClient(int port, bool hugePages = false)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_small(4096, '\0'), m_hugePages(hugePages)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(m_fd); }
    // A small reply into a buffer that is reused; a large one into memory of
    // its own, fresh each time, as the reply's text is for the component.
    bool trip(size_t replySize)
    {
        if (::send(m_fd, "?", 1, MSG_NOSIGNAL) != 1)
            return false;
        std::unique_ptr<char[]> fresh;
        char *out = m_small.data();
        if (replySize > m_small.size()) {
            fresh.reset(new char[replySize]);
            out = fresh.get();
            if (m_hugePages) {
                constexpr uintptr_t hugePage = 2 * MiB;
                const auto begin = (reinterpret_cast<uintptr_t>(out) + hugePage - 1) & ~(hugePage - 1);
                const auto end = (reinterpret_cast<uintptr_t>(out) + replySize) & ~(hugePage - 1);
                if (end > begin)
                    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
            }
        }
        size_t got = 0;
        while (got < replySize) {
            const ssize_t n = ::recv(m_fd, out + got, replySize - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(out);
        return true;
    }

private:
    int m_fd;
    std::string m_small;
    bool m_hugePages;
};

// The component through the automation layer, as a tester's script calls
// it: WriteString, ReadString, and ReceivedString read where the component
// holds it (no copy).
class ComponentClient {
public:
    ComponentClient(int port, const std::vector<std::pair<std::string, Variant>> &properties)
    {
        m_client = automation::createObject("Quorbelin.Client");
        for (const auto &[name, value] : properties)
            m_client->put(name, value);
        m_client->call("Connect", {Variant(u"127.0.0.1"), Variant(port)});
    }
    // expectedUnits: the text's length a whole reply gives.
    bool trip(size_t expectedUnits)
    {
        if (!m_client->call("WriteString", {Variant(u"?")}).isOne() || !m_client->callOrGet("ReadString").isOne()) {
            std::fprintf(stderr, "ReadString failed: %s\n", text::utf16ToUtf8(m_client->callOrGet("ErrorMessage").toString()).c_str());
            return false;
        }
        size_t units = 0;
        m_client->invokeLending("ReceivedString", automation::CallKind::MethodOrGet,
                                [&](std::u16string_view text) { units = text.size(); });
        if (units != expectedUnits)
            std::fprintf(stderr, "a reply of %zu characters, not %zu\n", units, expectedUnits);
        return units == expectedUnits;
    }

private:
    std::unique_ptr<automation::DispatchObject> m_client;
};

// The component registered in a registry of the benchmark's own.
class Registration {
public:
    Registration()
    {
        char path[] = "/tmp/qbbench-XXXXXX";
        ::close(::mkstemp(path));
        m_path = path;
        ::setenv("QB_CLASS_REGISTRY", path, 1);
        automation::ClassRegistry(path).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
    }
    ~Registration() { ::unlink(m_path.c_str()); }

private:
    automation::ApartmentScope m_apartment;
    std::string m_path;
};

// Runs the calling thread, and the peer made after it, on the CPU it is on
// now, until the end of the scope (pinned), or leaves it be.
class CpuChoice {
public:
    explicit CpuChoice(bool pinned)
    {
        ::sched_getaffinity(0, sizeof m_original, &m_original);
        m_cpu = pinned ? ::sched_getcpu() : -1;
        pinToCpu(m_cpu);
    }
    ~CpuChoice() { ::sched_setaffinity(0, sizeof m_original, &m_original); }
    int cpu() const { return m_cpu; }

private:
    cpu_set_t m_original;
    int m_cpu;
};

struct Block {
    double wallNs;
    double cpuNs;
};

template <typename Trip> bool runBlock(int trips, Trip trip, Block &block)
{
    const double wall = nowNs(CLOCK_MONOTONIC);
    const double cpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < trips; ++i)
        if (!trip())
            return false;
    block = {(nowNs(CLOCK_MONOTONIC) - wall) / trips, (nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu) / trips};
    return true;
}

// Alternating blocks of the raw client's and the component's trips; the
// counters are the medians of each side and of the per-block ratios.
// unit: the counters' unit in nanoseconds (1000: microseconds).
void compareInBlocks(benchmark::State &state, int trips, double unit, const char *suffix, RawClient &raw,
                     ComponentClient &component, size_t replyBytes, size_t replyUnits)
{
    std::vector<double> rawWall, ourWall, wallRatio, rawCpu, ourCpu, cpuRatio;
    Block r{}, c{};
    auto rawTrip = [&] { return raw.trip(replyBytes); };
    auto ourTrip = [&] { return component.trip(replyUnits); };
    if (!runBlock(1, rawTrip, r) || !runBlock(1, ourTrip, c)) { // warm-up
        state.SkipWithError("a trip failed");
        return;
    }
    for (auto _ : state) {
        if (!runBlock(trips, rawTrip, r) || !runBlock(trips, ourTrip, c)) {
            state.SkipWithError("a trip failed");
            return;
        }
        rawWall.push_back(r.wallNs / unit);
        ourWall.push_back(c.wallNs / unit);
        wallRatio.push_back(c.wallNs / r.wallNs);
        rawCpu.push_back(r.cpuNs / unit);
        ourCpu.push_back(c.cpuNs / unit);
        cpuRatio.push_back(c.cpuNs / r.cpuNs);
    }
    const std::string s = suffix;
    state.counters["raw_" + s] = median(rawWall);
    state.counters["component_" + s] = median(ourWall);
    state.counters["ratio"] = median(wallRatio);
    state.counters["raw_cpu_" + s] = median(rawCpu);
    state.counters["component_cpu_" + s] = median(ourCpu);
    state.counters["cpu_ratio"] = median(cpuRatio);
}

enum class Framing { Terminator, Length, Unframed };

// 100 bytes, not ending in LF.
const std::string shortReply = std::string(97, 'x') + "END";

void BM_FramedReply(benchmark::State &state, Framing framing, bool pinned)
{
    Registration registration;
    CpuChoice cpu(pinned);
    ReplyPeer peer({shortReply}, cpu.cpu());
    std::vector<std::pair<std::string, Variant>> properties = {{"DisableFormatting", Variant(1)}};
    if (framing == Framing::Terminator)
        properties.emplace_back("ReadTerminator", Variant(u"END"));
    if (framing == Framing::Length)
        properties.emplace_back("ReadLength", Variant(static_cast<int32_t>(shortReply.size())));
    RawClient raw(peer.port());
    ComponentClient component(peer.port(), properties);
    // Unframed, each reply costs the quiet gap: a few trips tell.
    compareInBlocks(state, framing == Framing::Unframed ? 10 : 2000, 1000, "us", raw, component, shortReply.size(),
                    shortReply.size());
}

// An SMTP server's reply to EHLO, ten lines, each written by its own send().
std::vector<std::string> smtpLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i)
        lines.push_back("250-EXTENSION-" + std::to_string(i) + std::string(30, 'x') + "\r\n");
    lines.push_back("250 HELP\r\n");
    return lines;
}

void BM_LineAtATimeReply(benchmark::State &state, bool pinned)
{
    Registration registration;
    CpuChoice cpu(pinned);
    ReplyPeer peer(smtpLines(), cpu.cpu());
    const size_t bytes = peer.replySize();
    RawClient raw(peer.port());
    // Formatting on, as a tester has it: each CR LF is handed over as LF.
    ComponentClient component(peer.port(), {{"ReadPattern", Variant(u"^\\d{3} ")}});
    compareInBlocks(state, 1000, 1000, "us", raw, component, bytes, bytes - smtpLines().size());
}

// Lines of 100 bytes, in UTF-8 text.
std::string hugeText(size_t bytes)
{
    std::string line = std::string(99, 'x') + "\n";
    std::string text;
    text.reserve(bytes);
    while (text.size() + line.size() <= bytes)
        text += line;
    text.append(bytes - text.size(), 'x');
    return text;
}

// The peak resident memory that one read adds above what the process held
// when it began, in MiB; a fresh client each, so no earlier reply is held.
template <typename MakeAndRead> double peakOfOneRead(MakeAndRead makeAndRead)
{
    std::unique_ptr<PeakMemory> memory;
    if (!makeAndRead([&] { memory = std::make_unique<PeakMemory>(); }))
        return -1;
    return static_cast<double>(memory->aboveStartKb()) / 1024.0;
}

void BM_HugeReply(benchmark::State &state, Framing framing, bool pinned)
{
    constexpr size_t bytes = 64 * MiB;
    Registration registration;
    CpuChoice cpu(pinned);
    ReplyPeer peer({hugeText(bytes)}, cpu.cpu());
    std::vector<std::pair<std::string, Variant>> properties = {{"DisableFormatting", Variant(1)},
                                                               {"ReadTimeout", Variant(60000)}};
    if (framing == Framing::Length)
        properties.emplace_back("ReadLength", Variant(static_cast<int32_t>(bytes)));
    const double rawPeak = peakOfOneRead([&](auto start) {
        RawClient raw(peer.port());
        start();
        return raw.trip(bytes);
    });
    const double ourPeak = peakOfOneRead([&](auto start) {
        ComponentClient component(peer.port(), properties);
        start();
        return component.trip(bytes);
    });
    RawClient raw(peer.port());
    ComponentClient component(peer.port(), properties);
    compareInBlocks(state, 1, 1e6, "ms", raw, component, bytes, bytes);
    // The raw loop given huge pages too, for the record (a second pass).
    RawClient rawHuge(peer.port(), true);
    std::vector<double> hugeMs;
    Block h{};
    for (int i = 0; i < 5 && runBlock(1, [&] { return rawHuge.trip(bytes); }, h); ++i)
        hugeMs.push_back(h.wallNs / 1e6);
    state.counters["raw_hugepages_ms"] = median(hugeMs);
    state.counters["raw_peak_MiB"] = rawPeak;
    state.counters["component_peak_MiB"] = ourPeak;
    state.counters["peak_ratio"] = ourPeak / rawPeak;
}

// Lines of one length that the pattern does not match, then a last line of
// the same length that it does.
std::string linesForPattern(size_t bytes, const std::string &line, const std::string &last)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() + line.size() < bytes)
        text += line;
    return text + last;
}

// The time per byte of a reply of 64 MiB against one of 1 MiB, each read
// whole by the pattern, in alternating rounds (64 reads of 1 MiB, then one
// of 64 MiB).
void BM_PatternOverLines(benchmark::State &state, const std::u16string &pattern, const std::string &line,
                         const std::string &last)
{
    Registration registration;
    const size_t small = MiB;
    const size_t large = 64 * MiB;
    ReplyPeer smallPeer({linesForPattern(small, line, last)}, -1);
    ReplyPeer largePeer({linesForPattern(large, line, last)}, -1);
    const std::vector<std::pair<std::string, Variant>> properties = {
        {"DisableFormatting", Variant(1)}, {"ReadTimeout", Variant(60000)}, {"ReadPattern", Variant(pattern)}};
    ComponentClient smallClient(smallPeer.port(), properties);
    ComponentClient largeClient(largePeer.port(), properties);
    RawClient smallRaw(smallPeer.port());
    RawClient largeRaw(largePeer.port());
    std::vector<double> smallNs, largeNs, ratio, rawSmallNs, rawLargeNs;
    Block s{}, l{}, rs{}, rl{};
    if (!smallClient.trip(small) || !largeClient.trip(large)) {
        state.SkipWithError("a read failed");
        return;
    }
    for (auto _ : state) {
        if (!runBlock(64, [&] { return smallClient.trip(small); }, s) ||
            !runBlock(1, [&] { return largeClient.trip(large); }, l) ||
            !runBlock(64, [&] { return smallRaw.trip(small); }, rs) ||
            !runBlock(1, [&] { return largeRaw.trip(large); }, rl)) {
            state.SkipWithError("a read failed");
            return;
        }
        smallNs.push_back(s.wallNs / small);
        largeNs.push_back(l.wallNs / large);
        ratio.push_back((l.wallNs / large) / (s.wallNs / small));
        rawSmallNs.push_back(rs.wallNs / small);
        rawLargeNs.push_back(rl.wallNs / large);
    }
    state.counters["ns_per_byte_1MiB"] = median(smallNs);
    state.counters["ns_per_byte_64MiB"] = median(largeNs);
    state.counters["ratio"] = median(ratio);
    state.counters["raw_ns_per_byte_1MiB"] = median(rawSmallNs);
    state.counters["raw_ns_per_byte_64MiB"] = median(rawLargeNs);
    state.counters["raw_ratio"] = median(rawLargeNs) / median(rawSmallNs);
}

// The frame reader alone, without the network: the same replies handed to
// it 64 KiB at a time, as a socket hands them over, scanned by the pattern
// and decoded, in alternating rounds (64 of 1 MiB, one of 64 MiB). This is
// the component's own work, apart from what the transfer costs. Memory
// freed stays in the heap for the next reply, so both sizes write warm
// memory: a page fault of fresh memory costs tens of microseconds on a
// virtual machine, and how many a size takes depends on the allocator's
// thresholds, not on the pattern.
void BM_PatternScan(benchmark::State &state, const std::string &pattern, const std::string &line,
                    const std::string &last)
{
    ::mallopt(M_MMAP_THRESHOLD, 512 * MiB);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * MiB);
    const size_t small = MiB;
    const size_t large = 64 * MiB;
    const std::string smallReply = linesForPattern(small, line, last);
    const std::string largeReply = linesForPattern(large, line, last);
    std::string why;
    FrameRules rules;
    rules.pattern = LinePattern::compile(pattern, true, why);
    FrameReader reader;
    auto scan = [&](const std::string &bytes) {
        reader.begin(rules, true, false, QB_READ_CAP_BYTES);
        auto progress = FrameReader::Progress::More;
        for (size_t at = 0; progress == FrameReader::Progress::More && at < bytes.size();) {
            const size_t size = std::min({bytes.size() - at, reader.roomSize(), size_t{64 * 1024}});
            std::memcpy(reader.room(), bytes.data() + at, size);
            at += size;
            progress = reader.taken(size);
        }
        const std::u16string text = reader.finish();
        return progress == FrameReader::Progress::Complete && text.size() == bytes.size();
    };
    std::vector<double> smallNs, largeNs, ratio, cpuRatio;
    Block s{}, l{};
    if (!scan(largeReply) || !scan(smallReply)) {
        state.SkipWithError("a reply was not found whole");
        return;
    }
    for (auto _ : state) {
        if (!runBlock(64, [&] { return scan(smallReply); }, s) || !runBlock(1, [&] { return scan(largeReply); }, l)) {
            state.SkipWithError("a reply was not found whole");
            return;
        }
        smallNs.push_back(s.wallNs / small);
        largeNs.push_back(l.wallNs / large);
        ratio.push_back((l.wallNs / large) / (s.wallNs / small));
        cpuRatio.push_back((l.cpuNs / large) / (s.cpuNs / small));
    }
    state.counters["ns_per_byte_1MiB"] = median(smallNs);
    state.counters["ns_per_byte_64MiB"] = median(largeNs);
    state.counters["ratio"] = median(ratio);
    state.counters["cpu_ratio"] = median(cpuRatio);
}

BENCHMARK_CAPTURE(BM_FramedReply, terminator_pinned, Framing::Terminator, true)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedReply, length_pinned, Framing::Length, true)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedReply, terminator_unpinned, Framing::Terminator, false)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedReply, length_unpinned, Framing::Length, false)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedReply, unframed_pinned, Framing::Unframed, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineAtATimeReply, pinned, true)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineAtATimeReply, unpinned, false)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeReply, length_pinned, Framing::Length, true)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeReply, length_unpinned, Framing::Length, false)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeReply, unframed_unpinned, Framing::Unframed, false)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternOverLines, digits, u"^\\d{3} ", "250-" + std::string(58, 'x') + "\r\n",
                  "250 " + std::string(58, 'x') + "\r\n")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternOverLines, nested, u"^(a+)+$", std::string(61, 'a') + "b\r\n",
                  std::string(62, 'a') + "\r\n")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternScan, digits, "^\\d{3} ", "250-" + std::string(58, 'x') + "\r\n",
                  "250 " + std::string(58, 'x') + "\r\n")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatternScan, nested, "^(a+)+$", std::string(61, 'a') + "b\r\n", std::string(62, 'a') + "\r\n")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
