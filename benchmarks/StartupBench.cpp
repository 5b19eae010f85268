// The bench from exec to its window shown (offscreen, the component
// registered), beside a bare Qt program that shows one window, empty or with
// one line of text. Run the cases interleaved:
//   bench_startup --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true
#include "platform/automation-host/ClassRegistry.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// Wall time per start, and the started program's own CPU time (user and
// system) as the counter cpu_ms: on a shared machine the wall time also
// counts other programs' turns.
void runToEnd(benchmark::State &state, const std::string &program, const char *argument = nullptr)
{
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument), nullptr};
    double cpuMs = 0;
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start");
            return;
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the program failed");
        cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

struct Setup {
    std::filesystem::path dir;
    Setup()
    {
        char pattern[] = "/tmp/qbstartup-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QB_CLASS_REGISTRY", (dir / "classes.reg").c_str(), 1);
        automation::ClassRegistry(dir / "classes.reg").registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
        // The probe keeps its settings file beside itself, so it runs from here.
        std::filesystem::copy_file(QB_BENCH_BIN_DIR "/quorbelin-test-startup", dir / "quorbelin-test-startup");
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_BareQtWindowStartup(benchmark::State &state)
{
    setup();
    runToEnd(state, QB_BENCH_BIN_DIR "/bare-window-startup");
}
BENCHMARK(BM_BareQtWindowStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQtWindowWithTextStartup(benchmark::State &state)
{
    setup();
    runToEnd(state, QB_BENCH_BIN_DIR "/bare-window-startup", "text");
}
BENCHMARK(BM_BareQtWindowWithTextStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BenchStartup(benchmark::State &state) { runToEnd(state, (setup().dir / "quorbelin-test-startup").string()); }
BENCHMARK(BM_BenchStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
