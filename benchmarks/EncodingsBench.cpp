// The text conversions on their worst inputs beside their best, in
// alternation within one benchmark: Windows-1251 encoding of characters it
// cannot hold against characters it can, and UTF-8 decoding of invalid
// bytes against ASCII. Counters: CPU nanoseconds per input unit for each and
// the median of the per-round ratios. The argument is the input size in
// units (1 M and 8 M: the same cost per unit shows the work is linear).
#include "platform/text/Encodings.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The thread's CPU time: the conversions neither wait nor sleep, and on a
// shared machine the wall clock also counts other programs' turns.
double cpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Fn> double nsPerUnit(size_t units, Fn fn)
{
    const double start = cpuNs();
    benchmark::DoNotOptimize(fn());
    return (cpuNs() - start) / static_cast<double>(units);
}

// Runs floor and worst in turn each round and reports both and their ratio.
template <typename Floor, typename Worst>
void againstFloor(benchmark::State &state, size_t units, Floor floor, Worst worst)
{
    std::vector<double> floors, worsts, ratios;
    for (auto _ : state) {
        const double f = nsPerUnit(units, floor);
        const double w = nsPerUnit(units, worst);
        floors.push_back(f);
        worsts.push_back(w);
        ratios.push_back(w / f);
    }
    state.counters["floor_ns_per_unit"] = median(floors);
    state.counters["worst_ns_per_unit"] = median(worsts);
    state.counters["ratio"] = median(ratios);
}

std::u16string cycled(size_t units, char16_t first, char16_t count)
{
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(first + i % count);
    return text;
}

// Cyrillic letters, all held by Windows-1251, against CJK ideographs, none held.
void BM_Cp1251UnmappableVsMappable(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::u16string mappable = cycled(units, u'А', 64);
    const std::u16string unmappable = cycled(units, u'\u4E00', 1000);
    againstFloor(
        state, units, [&] { return text::utf16ToCp1251(mappable); }, [&] { return text::utf16ToCp1251(unmappable); });
}
BENCHMARK(BM_Cp1251UnmappableVsMappable)->Arg(1 << 20)->Arg(8 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same for characters outside the Basic Multilingual Plane (a surrogate
// pair each, one '?'), per unit of input.
void BM_Cp1251PairsVsMappable(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::u16string mappable = cycled(units, u'А', 64);
    std::u16string pairs;
    pairs.reserve(units);
    while (pairs.size() + 2 <= units)
        pairs += u"\U0001F600";
    againstFloor(
        state, units, [&] { return text::utf16ToCp1251(mappable); }, [&] { return text::utf16ToCp1251(pairs); });
}
BENCHMARK(BM_Cp1251PairsVsMappable)->Arg(1 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

// The window's one-pass limit to the code page, same inputs.
void BM_LimitToCp1251UnmappableVsMappable(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::u16string mappable = cycled(units, u'А', 64);
    const std::u16string unmappable = cycled(units, u'\u4E00', 1000);
    againstFloor(
        state, units, [&] { return text::limitToCp1251(mappable); }, [&] { return text::limitToCp1251(unmappable); });
}
BENCHMARK(BM_LimitToCp1251UnmappableVsMappable)->Arg(1 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

// 0xFF bytes (each invalid, each one U+FFFD) against ASCII.
void BM_Utf8InvalidVsAscii(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::string ascii(units, 'a');
    const std::string invalid(units, '\xFF');
    againstFloor(
        state, units, [&] { return text::utf8ToUtf16(ascii); }, [&] { return text::utf8ToUtf16(invalid); });
}
BENCHMARK(BM_Utf8InvalidVsAscii)->Arg(1 << 20)->Arg(8 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

// Truncated sequences (a lead byte and too few continuation bytes, over and
// over), the invalid input that needs a look at each byte, against ASCII.
void BM_Utf8TruncatedVsAscii(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::string ascii(units, 'a');
    std::string truncated;
    truncated.reserve(units);
    while (truncated.size() + 3 <= units)
        truncated += "\xE2\x82\xF0";
    truncated.resize(units, 'a');
    againstFloor(
        state, units, [&] { return text::utf8ToUtf16(ascii); }, [&] { return text::utf8ToUtf16(truncated); });
}
BENCHMARK(BM_Utf8TruncatedVsAscii)->Arg(1 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

// Valid two-byte sequences (Cyrillic) against ASCII: what any byte outside
// ASCII costs, valid or not, beside the sixteen-at-a-time ASCII path.
void BM_Utf8CyrillicVsAscii(benchmark::State &state)
{
    const auto units = static_cast<size_t>(state.range(0));
    const std::string ascii(units, 'a');
    std::string cyrillic;
    cyrillic.reserve(units);
    while (cyrillic.size() + 2 <= units)
        cyrillic += "\xD0\x96";
    cyrillic.resize(units, 'a');
    againstFloor(
        state, units, [&] { return text::utf8ToUtf16(ascii); }, [&] { return text::utf8ToUtf16(cyrillic); });
}
BENCHMARK(BM_Utf8CyrillicVsAscii)->Arg(1 << 20)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
