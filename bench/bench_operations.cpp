// The core's share of showing a wide record, appends as the programs make
// them, reading layouts and building labels. The batch is measured in
// bench_session, through the session as the programs run it.

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/EditSession.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/LayoutCheck.h"
#include "core/LittleEndian.h"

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

// A document whose type 1 has `count` records of 16 bytes, its block
// holding exactly its bytes as a read leaves it (type 0, which keeps its
// records, has one).
Document OneType(int count)
{
    Document doc;
    TInfo number;
    number.Size = 2;
    number.RefType = -1;
    TInfo rest;
    rest.Size = 14;
    rest.Offset = 2;
    doc.TypeNames = {"S", "T"};
    doc.FieldTables = {{number, rest}, {number, rest}};
    doc.RecordSizes = {16, 16};
    doc.RecordCounts = {1, count};
    doc.TypeBlocks.resize(2);
    doc.TypeBlocks[0].resize(16);
    doc.TypeBlocks[1].resize(static_cast<std::size_t>(count) * 16);
    for (std::size_t i = 0; i < doc.TypeBlocks[1].size(); ++i)
        doc.TypeBlocks[1][i] = static_cast<std::uint8_t>(i % 251);
    doc.TypeBlocks[1].shrink_to_fit();
    return doc;
}

constexpr int kAppends = 1000;

// 1,000 appends of one numbered record each, starting from a block as a read
// leaves it (no room to spare), so the first append's growth is counted too.
// Time per iteration / 1,000 is the mean of one append.
void AppendOneRecord(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    EditSession session;
    for (auto _ : state) {
        state.PauseTiming();
        session.SetDocument(OneType(count));
        state.ResumeTiming();
        for (int i = 0; i < kAppends; ++i)
            if (!session.Append(1, count - 1, "1", true))
                state.SkipWithError("an append was refused");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(AppendOneRecord)->Arg(100)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(wanted, 0) == 0) return std::stoll(line.substr(wanted.size())) * 1024;
    return -1;
}

// The resident memory the process reaches while one record is appended to a
// block of 10,000,000 as a read leaves it: peak_rss is the block's size plus
// whatever the append held beyond what was resident before it.
void AppendPeakMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    EditSession session;
    std::int64_t extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.SetDocument(OneType(count));
        // Resets the high-water mark to the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = StatusBytes("VmRSS");
        state.ResumeTiming();
        if (!session.Append(1, count - 1, "1", true)) state.SkipWithError("the append was refused");
        benchmark::ClobberMemory();
        state.PauseTiming();
        extra = std::max(extra, StatusBytes("VmHWM") - before);
        state.ResumeTiming();
    }
    const auto block = static_cast<double>(count) * 16;
    state.counters["block_bytes"] = block;
    state.counters["peak_rss"] = block + static_cast<double>(extra);
}
BENCHMARK(AppendPeakMemory)
    ->Arg(10'000'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A layout of one type of `lines` data lines, each a single numeric field
// with a name and a description, as a layout of that length is written.
std::filesystem::path LayoutOfLines(int lines)
{
    const auto path = DataDir() / ("layout-" + std::to_string(lines) + ".ini");
    if (std::filesystem::exists(path)) return path;
    std::string text =
        "[R_Modify]\r\nTypeNumber=1\r\nTypeName0=Type\r\nTypeDataItem0=" + std::to_string(lines) +
        "\r\n";
    for (int k = 0; k < lines; ++k)
        text += "data(0," + std::to_string(k) + ")=1 1 2 0 0 -1 Field" + std::to_string(k) +
                " \"Field number " + std::to_string(k) + "\"\r\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Reading the layout, every line of it; time per iteration / lines is the
// cost of one data line.
void ReadLayout(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const auto path = LayoutOfLines(lines);
    for (auto _ : state) {
        Document doc;
        QuietMessages messages;
        LoadLayout(doc, path, messages);
        if (doc.FieldTables.size() != 1 ||
            doc.FieldTables[0].size() != static_cast<std::size_t>(lines))
            state.SkipWithError("the layout did not read");
        benchmark::DoNotOptimize(doc);
    }
    state.counters["per_line_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * lines * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ReadLayout)->Arg(1024)->Arg(262'144)->Unit(benchmark::kMillisecond)->UseRealTime();

// Checking the same layout: one reading and every check.
void CheckLayoutOfLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const auto path = LayoutOfLines(lines);
    for (auto _ : state) {
        const LayoutCheck check = CheckLayout(path);
        if (!check.readable || !check.findings.empty())
            state.SkipWithError("the layout did not check clean");
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(CheckLayoutOfLines)->Arg(262'144)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: awk counting the fields of the same file's lines.
void AwkLayout(benchmark::State& state)
{
    const auto path = LayoutOfLines(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ChildResult result =
            RunChild({"/bin/sh", "-c", "awk '{n+=NF} END{print n}' \"$0\"", path.string()});
        if (result.exitStatus != 0) state.SkipWithError("awk failed");
    }
}
BENCHMARK(AwkLayout)->Arg(262'144)->Unit(benchmark::kMillisecond)->UseRealTime();

// The labels of the 100,000-record labelled type, as `records` lists them.
void LargeTypeLabels(benchmark::State& state)
{
    const Document& doc = Large();
    for (auto _ : state) benchmark::DoNotOptimize(RecordLabelList(doc, kLargeLabelled));
    state.SetItemsProcessed(state.iterations() * doc.RecordCounts[kLargeLabelled]);
}
BENCHMARK(LargeTypeLabels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same label bytes decoded from Big5 by ICU alone, one
// converter, each label up to its first zero byte.
void LargeTypeLabelsDecodedByIcu(benchmark::State& state)
{
    const Document& doc = Large();
    const int label = FindLabelField(doc, kLargeLabelled);
    const TInfo& field = doc.FieldTables[kLargeLabelled][static_cast<std::size_t>(label)];
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-950-2000", &status);
    std::u16string out(static_cast<std::size_t>(field.Size) + 2, u'\0');
    for (auto _ : state) {
        for (int k = 0; k < doc.RecordCounts[kLargeLabelled]; ++k) {
            const char* bytes =
                reinterpret_cast<const char*>(doc.TypeBlocks[kLargeLabelled].data()) +
                FieldPosition(doc, kLargeLabelled, k, label);
            const std::string_view text(bytes,
                                        ::strnlen(bytes, static_cast<std::size_t>(field.Size)));
            status = U_ZERO_ERROR;
            benchmark::DoNotOptimize(ucnv_toUChars(converter, out.data(),
                                                   static_cast<int32_t>(out.size()), text.data(),
                                                   static_cast<int32_t>(text.size()), &status));
        }
    }
    ucnv_close(converter);
    state.SetItemsProcessed(state.iterations() * doc.RecordCounts[kLargeLabelled]);
}
BENCHMARK(LargeTypeLabelsDecodedByIcu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
