// The receive transform and the file-load line-break treatment over 64 MiB,
// beside a plain copy of the same size.
#include "commands/TextTransforms.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr qsizetype size = 64LL * 1024 * 1024;

QByteArray sampleBytes()
{
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray line = "строка\tс табуляцией и переводом\n";
    while (bytes.size() + line.size() <= size)
        bytes += line;
    bytes.resize(size, 'x');
    return bytes;
}

void BM_MemcpyBaseline(benchmark::State &state)
{
    const QByteArray in = sampleBytes();
    QByteArray out(size, Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

// The same copy into memory freshly taken from the system, as every transform
// has to: the floor that page faults set on this machine.
void BM_MemcpyFreshBaseline(benchmark::State &state)
{
    const QByteArray in = sampleBytes();
    for (auto _ : state) {
        QByteArray out(size, Qt::Uninitialized);
        std::memcpy(out.data(), in.constData(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemcpyFreshBaseline)->Unit(benchmark::kMillisecond);

void BM_ReceivedToPane(benchmark::State &state)
{
    const QString text = QString::fromUtf8(sampleBytes()).left(size / 2); // 64 MiB of UTF-16
    for (auto _ : state)
        benchmark::DoNotOptimize(texttransforms::receivedToPane(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ReceivedToPane)->Unit(benchmark::kMillisecond);

void BM_FileBytesToPane(benchmark::State &state)
{
    const QByteArray bytes = sampleBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(texttransforms::fileBytesToPane(bytes));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FileBytesToPane)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
