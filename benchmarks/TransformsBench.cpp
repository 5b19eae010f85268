// The receive pane's treatment of a reply and the file-load line-break
// treatment over 64 MiB, each as the bench runs it, beside a plain copy of
// the same size.
#include "client/ReceivedText.h"
#include "commands/TextTransforms.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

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

// The read command's way into the receive pane: the component's reply read
// as window text and put into the pane's widget form, 64 Ki units at a time
// into the buffer the pane inserts from (TextPane::setWidgetText).
void BM_ReceivedToWidget(benchmark::State &state)
{
    const QString text = QString::fromUtf8(sampleBytes()).left(size / 2); // 64 MiB of UTF-16
    const ReceivedText received(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
    constexpr qsizetype piece = 64 * 1024;
    std::vector<char16_t> buffer(piece);
    for (auto _ : state) {
        qsizetype from = 0;
        while (texttransforms::readReceivedAsWidgetText(received, from, buffer.data(), piece) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ReceivedToWidget)->Unit(benchmark::kMillisecond);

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
