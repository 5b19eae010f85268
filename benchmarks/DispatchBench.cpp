// Creating and releasing an automation object by its identifier, as every
// caller does (createObject: the class registry, the module, the object),
// with the build's component registered in a registry of the benchmark's
// own. "alone" is the usual case, no other object of the module alive in
// between; "besideAnother" keeps one object alive throughout, so that the
// module stays loaded whatever the layer does.
//
// The figure is set against the same benchmark built from an earlier
// commit and run in the same session, pinned (benchmarks/README.md). The
// source uses only what every version of the layer offers, so it builds
// against either.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A registry of its own and an empty system folder, for the whole run.
class PrivateRegistry {
public:
    PrivateRegistry()
    {
        char pattern[] = "/tmp/qb-dispatch-bench-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const auto file = m_dir / "classes.reg";
        ::setenv("QB_CLASS_REGISTRY", file.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_dir / "xdg").c_str(), 1);
        automation::ClassRegistry(file).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
        // Files changed within the file system's time stamp granularity
        // are always read again (a change in the same tick would keep
        // their time stamps): the measure starts once they are older.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    ~PrivateRegistry() { fs::remove_all(m_dir); }

private:
    fs::path m_dir;
};

void createAndRelease(benchmark::State &state)
{
    for (auto _ : state) {
        auto object = automation::createObject("Quorbelin.Client");
        benchmark::DoNotOptimize(object.get());
    }
}

void BM_CreateRelease_alone(benchmark::State &state)
{
    static PrivateRegistry registry;
    automation::ApartmentScope apartment;
    createAndRelease(state);
}

void BM_CreateRelease_besideAnother(benchmark::State &state)
{
    static PrivateRegistry registry;
    automation::ApartmentScope apartment;
    const auto kept = automation::createObject("Quorbelin.Client");
    createAndRelease(state);
}

BENCHMARK(BM_CreateRelease_alone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateRelease_besideAnother)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
