// Whole programs timed from spawn to exit: saving the large pair with
// corbelle-cli against cp and sync of the same files, and starting the editor
// against a minimal Qt Widgets window.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"

namespace {

namespace fs = std::filesystem;
using namespace corbelle::bench;

fs::path OutDir()
{
    const fs::path dir = DataDir() / "out";
    fs::create_directories(dir);
    return dir;
}

void RemovePair(const fs::path& data, const fs::path& index)
{
    for (const fs::path& p : {data, index}) {
        fs::remove(p);
        fs::remove(fs::path(p) += ".bak");
    }
}

bool SameBytes(const fs::path& a, const fs::path& b)
{
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20);
    std::vector<char> bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return true;
}

// Runs `steps` once per iteration on fresh targets and checks the copy at the end.
template <typename Steps>
void TimePairCopy(benchmark::State& state, const std::string& tag, Steps steps)
{
    const fs::path data = OutDir() / (tag + ".GRP");
    const fs::path index = OutDir() / (tag + ".IDX");
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemovePair(data, index);
        state.ResumeTiming();
        const ChildResult result = steps(data, index);
        if (result.exitStatus != 0) {
            state.SkipWithError("a step of the copy failed");
            return;
        }
        peak = std::max(peak, result.peakResidentBytes);
    }
    if (!SameBytes(DataPath(), data) || !SameBytes(IndexPath(), index))
        state.SkipWithError("the copy differs from the pair");
    const auto pairBytes =
        static_cast<double>(fs::file_size(DataPath()) + fs::file_size(IndexPath()));
    state.counters["pair_bytes"] = pairBytes;
    state.counters["peak_rss"] = static_cast<double>(peak);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pairBytes));
    RemovePair(data, index);
}

void CopyAndSync(benchmark::State& state)
{
    TimePairCopy(state, "cp", [](const fs::path& data, const fs::path& index) {
        for (const auto& [from, to] :
             {std::pair{DataPath(), data}, std::pair{IndexPath(), index}}) {
            const ChildResult r = RunChild({"cp", from.string(), to.string()});
            if (r.exitStatus != 0) return r;
        }
        return RunChild({"sync", data.string(), index.string()});
    });
}

void CliSave(benchmark::State& state)
{
    TimePairCopy(state, "saved", [](const fs::path& data, const fs::path& index) {
        return RunChild({(BinDir() / "corbelle-cli").string(), "save", "--layout",
                         LayoutPath().string(), "--pair", DataPath().string(), IndexPath().string(),
                         "--out", data.string(), index.string()});
    });
}

void TimeStart(benchmark::State& state, const std::string& program,
               const std::vector<std::string>& options = {})
{
    // BMP: the picture is written as it is, so that encoding it costs both
    // programs next to nothing and the figure is the start-up alone.
    const fs::path shot = OutDir() / (program + ".bmp");
    std::vector<std::string> command = {(BinDir() / program).string()};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--screenshot", shot.string()});
    for (auto _ : state) {
        const ChildResult r = RunChild(command, {"QT_QPA_PLATFORM=offscreen"});
        if (r.exitStatus != 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
    }
}

void StartMinimalWindow(benchmark::State& state)
{
    TimeStart(state, "bench_minimal_window");
}
void StartMinimalChineseWindow(benchmark::State& state)
{
    TimeStart(state, "bench_minimal_window", {"--chinese"});
}
void StartEditor(benchmark::State& state)
{
    TimeStart(state, "Corbelle");
}

// A hostile layout: one type declaring 7,500,000 short data lines, about
// 246 MB. Written once beside the data.
fs::path HostileLayout()
{
    const fs::path path = DataDir() / "hostile-setting.ini";
    if (fs::exists(path)) return path;
    constexpr int kLines = 7'500'000;
    std::ofstream out(path, std::ios::binary);
    out << "[R_Modify]\r\nTypeNumber=1\r\nTypeName0=T\r\nTypeDataItem0=" << kLines << "\r\n";
    std::string chunk;
    for (int k = 0; k < kLines; ++k) {
        chunk += "data(0," + std::to_string(k) + ")=1 1 2 0 0 -1 a b\r\n";
        if (chunk.size() > (1 << 20)) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
    return path;
}

// corbelle-cli reading that layout (its type is refused), timed to its exit;
// its peak memory against the file's size.
void CliHostileLayout(benchmark::State& state)
{
    const fs::path layout = HostileLayout();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r =
            RunChild({(BinDir() / "corbelle-cli").string(), "--layout", layout.string(), "types"});
        if (r.exitStatus != 0) {
            state.SkipWithError("corbelle-cli types failed on the hostile layout");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(layout));
    state.counters["peak_rss"] = static_cast<double>(peak);
}

// corbelle-cli lint on the same layout, its peak memory against types'.
void CliLintHostileLayout(benchmark::State& state)
{
    const fs::path layout = HostileLayout();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r =
            RunChild({(BinDir() / "corbelle-cli").string(), "--layout", layout.string(), "lint"});
        // The type of 7,500,000 lines is refused: an error, so exit 3.
        if (r.exitStatus != 3) {
            state.SkipWithError("corbelle-cli lint did not find the hostile layout's refused type");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["peak_rss"] = static_cast<double>(peak);
}

// The editor started on the large layout and pair with --open, until its
// window has painted: the baseline of reading them again after a change.
void StartEditorOnLargePair(benchmark::State& state)
{
    TimeStart(
        state, "Corbelle",
        {"--layout", LayoutPath().string(), "--open", DataPath().string(), IndexPath().string()});
}

// The editor reading the large pair and showing type t, until its window
// is shown; its peak resident memory.
void EditorShowing(benchmark::State& state, int t)
{
    const fs::path shot = OutDir() / ("type-" + std::to_string(t) + ".bmp");
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r =
            RunChild({(BinDir() / "Corbelle").string(), "--layout", LayoutPath().string(), "--open",
                      DataPath().string(), IndexPath().string(), "--type", std::to_string(t),
                      "--screenshot", shot.string()},
                     {"QT_QPA_PLATFORM=offscreen"});
        if (r.exitStatus != 0) {
            state.SkipWithError("the editor did not show the type");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["peak_rss"] = static_cast<double>(peak);
}
void EditorShowingFew(benchmark::State& state)
{
    EditorShowing(state, kFewCompact);
}
void EditorShowingHuge(benchmark::State& state)
{
    EditorShowing(state, kHugeCompact);
}

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("EditorShowingFew", EditorShowingFew),
                    benchmark::RegisterBenchmark("EditorShowingHuge", EditorShowingHuge)})
        b->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("CliHostileLayout", CliHostileLayout),
                    benchmark::RegisterBenchmark("CliLintHostileLayout", CliLintHostileLayout)})
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("StartEditorOnLargePair", StartEditorOnLargePair)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("CopyAndSync", CopyAndSync),
                    benchmark::RegisterBenchmark("CliSave", CliSave)})
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b :
         {benchmark::RegisterBenchmark("StartMinimalWindow", StartMinimalWindow),
          benchmark::RegisterBenchmark("StartMinimalChineseWindow", StartMinimalChineseWindow),
          benchmark::RegisterBenchmark("StartEditor", StartEditor)})
        b->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Register);
}
