// corbelle-cli's reading commands timed from spawn to exit: what a command
// costs should follow what it shows, not the size of the pair. get of one
// field on pairs of 1,000 and of 10,000,000 items of one layout, types with
// and without the large pair, and the peak memory of listing 10,000,000
// records against their type's block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"

namespace {

namespace fs = std::filesystem;
using namespace corbelle::bench;

std::string Cli()
{
    return (BinDir() / "corbelle-cli").string();
}

// corbelle-cli with the scale layout and the pair of `folder`, then `args`.
std::vector<std::string> OnScalePair(const char* folder, const std::vector<std::string>& args)
{
    const fs::path dir = ScaleDir() / folder;
    std::vector<std::string> command = {Cli(),
                                        "--layout",
                                        (ScaleDir() / kLayoutName).string(),
                                        "--pair",
                                        (dir / kDataName).string(),
                                        (dir / kIndexName).string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Runs `command` once an iteration; its peak memory as a counter.
void TimeCommand(benchmark::State& state, const std::vector<std::string>& command)
{
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r = RunChild(command);
        if (r.exitStatus != 0) {
            state.SkipWithError("corbelle-cli failed");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["peak_rss"] = static_cast<double>(peak);
}

bool HaveScalePairs(benchmark::State& state)
{
    for (const ScalePair& p : kScalePairs)
        if (!fs::exists(ScaleDir() / p.folder / kDataName)) {
            state.SkipWithError("no scale pairs: corbelle_make_large --scale DIR/scale");
            return false;
        }
    return true;
}

// 数量 of the middle item: one field of one record.
void CliGet(benchmark::State& state, const ScalePair& pair)
{
    if (!HaveScalePairs(state)) return;
    TimeCommand(state, OnScalePair(pair.folder, {"get", std::to_string(kScaleItems),
                                                 std::to_string(pair.items / 2), "2"}));
}

void CliTypesWithoutPair(benchmark::State& state)
{
    TimeCommand(state, {Cli(), "--layout", LayoutPath().string(), "types"});
}

void CliTypesWithPair(benchmark::State& state)
{
    TimeCommand(state, {Cli(), "--layout", LayoutPath().string(), "--pair", DataPath().string(),
                        IndexPath().string(), "types"});
}

// Every label of the 10,000,000 items, to /dev/null.
void CliRecordsOfTenMillion(benchmark::State& state)
{
    if (!HaveScalePairs(state)) return;
    TimeCommand(state, OnScalePair("10m", {"records", std::to_string(kScaleItems)}));
    state.counters["block_bytes"] = static_cast<double>(std::int64_t{10'000'000} * kScaleItemSize);
}

void Register()
{
    for (const ScalePair& pair : kScalePairs) {
        if (pair.items == 1'000'000) continue;
        benchmark::RegisterBenchmark((std::string("CliGet/") + pair.folder).c_str(),
                                     [pair](benchmark::State& state) { CliGet(state, pair); })
            ->Iterations(30)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (auto* b : {benchmark::RegisterBenchmark("CliTypesWithoutPair", CliTypesWithoutPair),
                    benchmark::RegisterBenchmark("CliTypesWithPair", CliTypesWithPair)})
        b->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CliRecordsOfTenMillion", CliRecordsOfTenMillion)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Register);
}
