// The batch arithmetic over a million records, against a plain loop doing the
// same additions on the same bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "LargeData.h"
#include "Operations.h"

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

void PlainLoopAdd(benchmark::State& state)
{
    Document& doc = Large();
    const auto operand = static_cast<std::uint16_t>(state.range(0));
    std::vector<std::int32_t> offsets;
    for (const TInfo& field : doc.FieldTables[kNumbers]) offsets.push_back(field.Offset);
    const std::size_t recordSize = static_cast<std::size_t>(doc.RecordSizes[kNumbers]);
    const int count = doc.RecordCounts[kNumbers];
    for (auto _ : state) {
        std::uint8_t* base = doc.TypeBlocks[kNumbers].data();
        for (int k = 0; k < count; ++k) {
            std::uint8_t* record = base + static_cast<std::size_t>(k) * recordSize;
            for (const std::int32_t offset : offsets) {
                std::uint8_t* p = record + offset;
                const auto value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
                const auto sum = static_cast<std::uint16_t>(value + operand);
                p[0] = static_cast<std::uint8_t>(sum);
                p[1] = static_cast<std::uint8_t>(sum >> 8);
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

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
