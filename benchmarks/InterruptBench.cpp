// How soon an interrupted ReadString ends: the component reads from a host
// that never answers (ReadTimeout one minute) while another thread asks
// the object to interrupt, as a caller's Ctrl+C does; the time measured is
// from the first request to the call's return. Set against a ReadString
// that ends by its own time-out of 1 ms: the same wait, ended by the
// clock, measured from its deadline to its return. Run pinned
// (taskset -c 0), where the figure is the code path's, not the scheduler's.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using automation::Variant;

// A listener on 127.0.0.1 whose connections are never accepted nor
// answered, with a registry of the benchmark's own naming the component.
class SilentHost {
public:
    SilentHost()
    {
        char pattern[] = "/tmp/qb-interrupt-bench-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        ::setenv("QB_CLASS_REGISTRY", (m_dir / "classes.reg").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_dir / "xdg").c_str(), 1);
        automation::ClassRegistry(m_dir / "classes.reg").registerClass("Quorbelin.Client",
                                                                      QB_BENCH_BIN_DIR "/Quorbelin.so");
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentHost()
    {
        ::close(m_fd);
        fs::remove_all(m_dir);
    }
    int port() const { return m_port; }

private:
    fs::path m_dir;
    int m_fd = -1;
    int m_port = 0;
};

void BM_ReadStringInterrupted(benchmark::State &state)
{
    static SilentHost host;
    automation::ApartmentScope apartment;
    auto client = automation::createObject("Quorbelin.Client");
    client->put("ReadTimeout", Variant(60000));
    client->call("Connect", {Variant(u"127.0.0.1"), Variant(host.port())});
    std::atomic<int> round{0}, ended{0};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> firstRequest{0};
    std::thread interrupter([&] {
        int seen = 0;
        while (!stop) {
            if (round == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = round;
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the read is waiting by then
            firstRequest = Clock::now().time_since_epoch().count();
            // Repeated, as a caller does, but giving the CPU away in between:
            // pinned, a busy loop here would hold the reading thread off.
            while (ended < seen && !stop) {
                client->interrupt();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    });
    for (auto _ : state) {
        const int thisRound = ++round;
        const int result = client->callOrGet("ReadString").toInt();
        const auto end = Clock::now().time_since_epoch().count();
        ended = thisRound;
        if (result != 0)
            state.SkipWithError("the read did not fail");
        state.SetIterationTime(static_cast<double>(end - firstRequest) * 1e-9);
    }
    stop = true;
    interrupter.join();
}

void BM_ReadStringTimedOut(benchmark::State &state)
{
    static SilentHost host;
    automation::ApartmentScope apartment;
    auto client = automation::createObject("Quorbelin.Client");
    client->put("ReadTimeout", Variant(1));
    client->call("Connect", {Variant(u"127.0.0.1"), Variant(host.port())});
    for (auto _ : state) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(1);
        client->callOrGet("ReadString");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - deadline).count());
    }
}

BENCHMARK(BM_ReadStringInterrupted)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_ReadStringTimedOut)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
