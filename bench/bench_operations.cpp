// The batch arithmetic over a million records, against a plain loop doing the
// same additions on the same bytes.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/FieldDisplay.h"
#include "core/LittleEndian.h"
#include "core/Operations.h"

namespace {

using namespace corbelle;
using namespace corbelle::bench;

Document& Large()
{
    static Document doc = [] {
        Document d;
        LoadLarge(d);
        return d;
    }();
    return doc;
}

// Reads and writes the 16-bit values in the machine's own order, which is the
// file's on the machines this runs on.
static_assert(std::endian::native == std::endian::little);

void PlainLoopAdd(benchmark::State& state)
{
    Document& doc = Large();
    const auto operand = static_cast<std::uint16_t>(state.range(0));
    std::vector<std::int32_t> offsets;
    for (const TInfo& field : doc.FieldTables[kNumbers]) offsets.push_back(field.Offset);
    const std::size_t recordSize = static_cast<std::size_t>(doc.RecordSizes[kNumbers]);
    const int count = doc.RecordCounts[kNumbers];
    const std::int32_t* const fieldOffsets = offsets.data();
    const std::size_t fieldCount = offsets.size();
    for (auto _ : state) {
        std::uint8_t* base = doc.TypeBlocks[kNumbers].data();
        for (int k = 0; k < count; ++k) {
            std::uint8_t* record = base + static_cast<std::size_t>(k) * recordSize;
            for (std::size_t i = 0; i < fieldCount; ++i) {
                std::uint8_t* p = record + fieldOffsets[i];
                StoreU16Le(p, static_cast<std::uint16_t>(LoadU16Le(p) + operand));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * static_cast<std::int64_t>(offsets.size()));
}
BENCHMARK(PlainLoopAdd)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void AssignCheckedAdd(benchmark::State& state)
{
    Document& doc = Large();
    const auto operand = static_cast<std::int16_t>(state.range(0));
    // Checks as the window holds them: one flag per line of the field list.
    const std::vector<bool> checked(doc.FieldTables[kNumbers].size(), true);
    QuietMessages messages;
    const int count = doc.RecordCounts[kNumbers];
    for (auto _ : state) {
        AssignChecked(
            doc, kNumbers, 0, count - 1, operand, kAdd,
            [&checked](int f) { return checked[static_cast<std::size_t>(f)]; }, messages);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * static_cast<std::int64_t>(checked.size()));
}
BENCHMARK(AssignCheckedAdd)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core's share of showing a record of 2,000 fields: every field line built
// afresh, as the field list asks for them.
void WideRecordFieldLines(benchmark::State& state)
{
    Document& doc = Large();
    int k = 0;
    for (auto _ : state) {
        k = (k + 1) % kWideCount;
        for (int f = 0; f < kWideFields; ++f) benchmark::DoNotOptimize(FieldLine(doc, kWide, k, f));
    }
    state.SetItemsProcessed(state.iterations() * kWideFields);
}
BENCHMARK(WideRecordFieldLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
