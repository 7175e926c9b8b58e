// Comparing two large pairs against cmp of two equal copies of the data file,
// and exporting and importing the type of 100,000 labelled records against a
// plain loop that writes and reads the same records without conversions or
// checks.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/Exchange.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/LittleEndian.h"

namespace {

namespace fs = std::filesystem;
using namespace corbelle;
using namespace corbelle::bench;

// The large pair, and beside it a copy of its data file (equal) and a second
// pair that differs from it in a few records of three types.
struct ComparedFiles {
    fs::path equalData;
    fs::path otherData;
    fs::path otherIndex;
};

void CopyWithChanges(const fs::path& from, const fs::path& to,
                     const std::vector<std::int64_t>& flipped)
{
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(std::size_t{4} << 20);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            out.write(buffer.data(), in.gcount());
        }
    }
    std::fstream file(to, std::ios::binary | std::ios::in | std::ios::out);
    for (const std::int64_t at : flipped) {
        char c = 0;
        file.seekg(at);
        file.get(c);
        file.seekp(at);
        file.put(static_cast<char>(c ^ 0x5A));
    }
}

const ComparedFiles& Compared()
{
    static const ComparedFiles files = [] {
        const fs::path dir = DataDir() / "compare";
        fs::create_directories(dir);
        ComparedFiles f{dir / "equal.GRP", dir / "R2.GRP", dir / "R2.IDX"};
        if (!fs::exists(f.equalData) || !fs::exists(f.otherData) ||
            fs::last_write_time(f.otherData) < fs::last_write_time(DataPath())) {
            Document doc;
            LoadLarge(doc);
            // A byte in records of the people, the numbers and the filler,
            // at their place in the data file.
            std::vector<std::int64_t> flipped;
            std::int64_t start = 0;
            for (int t = 0; t < doc.TypeCount(); ++t) {
                const std::int64_t size = doc.RecordSizes[t];
                if (t == kLargeLabelled || t == kNumbers || t == kFiller)
                    for (const std::int64_t k :
                         {std::int64_t{3}, std::int64_t{doc.RecordCounts[t] / 2}})
                        flipped.push_back(start + k * size + 12);
                start += static_cast<std::int64_t>(doc.TypeBlocks[t].size());
            }
            CopyWithChanges(DataPath(), f.equalData, {});
            CopyWithChanges(DataPath(), f.otherData, flipped);
            fs::copy_file(IndexPath(), f.otherIndex, fs::copy_options::overwrite_existing);
        }
        return f;
    }();
    return files;
}

void CmpEqualCopies(benchmark::State& state)
{
    const ComparedFiles& f = Compared();
    // One untimed run first, as for the diff: both start from a warm cache.
    (void)RunChild({"cmp", DataPath().string(), f.equalData.string()});
    for (auto _ : state) {
        if (RunChild({"cmp", DataPath().string(), f.equalData.string()}).exitStatus != 0) {
            state.SkipWithError("cmp found the copies different");
            return;
        }
    }
}

// corbelle-cli diff of the large pair against the one that differs in a few
// records: started, both pairs read, compared, the differences printed.
void CliDiff(benchmark::State& state)
{
    const ComparedFiles& f = Compared();
    for (auto _ : state) {
        const ChildResult r =
            RunChild({(BinDir() / "corbelle-cli").string(), "--layout", LayoutPath().string(),
                      "--pair", DataPath().string(), IndexPath().string(), "diff",
                      f.otherData.string(), f.otherIndex.string()});
        if (r.exitStatus != 3) {
            state.SkipWithError("corbelle-cli diff did not find the pairs different");
            return;
        }
        state.counters["peak_rss"] = static_cast<double>(r.peakResidentBytes);
    }
}

// Only the type of 100,000 labelled records, as import and export see it.
Document& People()
{
    static Document doc = [] {
        Document large;
        LoadLarge(large);
        Document d;
        d.TypeNames = large.TypeNames;
        d.FieldTables = large.FieldTables;
        d.RecordSizes = large.RecordSizes;
        d.RecordCounts.assign(large.RecordCounts.size(), 0);
        d.TypeBlocks.resize(large.TypeBlocks.size());
        d.RecordCounts[kLargeLabelled] = large.RecordCounts[kLargeLabelled];
        d.TypeBlocks[kLargeLabelled] = std::move(large.TypeBlocks[kLargeLabelled]);
        return d;
    }();
    return doc;
}

// The same rows as the CSV export, written by hand: numbers by to_chars,
// texts as their bytes up to the first zero, no conversion, no quoting.
std::string PlainWrite(const Document& doc, int t)
{
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[t]);
    const int count = doc.RecordCounts[t];
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * (recordSize + 40));
    char number[16];
    const std::uint8_t* record = doc.TypeBlocks[t].data();
    for (int k = 0; k < count; ++k, record += recordSize) {
        out.append(number, std::to_chars(number, number + sizeof number, k).ptr);
        for (const TInfo& d : fields) {
            out.push_back(',');
            const std::uint8_t* p = record + d.Offset;
            if (Kind(d).IsText()) {
                const void* zero = std::memchr(p, 0, static_cast<std::size_t>(d.Size));
                const std::size_t length =
                    zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p)
                         : static_cast<std::size_t>(d.Size);
                out.append(reinterpret_cast<const char*>(p), length);
            } else {
                const auto v = static_cast<std::int16_t>(LoadU16Le(p));
                out.append(number, std::to_chars(number, number + sizeof number, v).ptr);
            }
        }
        out += "\r\n";
    }
    return out;
}

// Reads PlainWrite's rows back into the block.
void PlainRead(Document& doc, int t, const std::string& file)
{
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[t]);
    std::uint8_t* base = doc.TypeBlocks[t].data();
    const char* p = file.data();
    const char* const end = p + file.size();
    while (p < end) {
        int k = 0;
        p = std::from_chars(p, end, k).ptr;
        std::uint8_t* record = base + static_cast<std::size_t>(k) * recordSize;
        for (const TInfo& d : fields) {
            ++p;  // the comma
            const char* cell = p;
            while (p < end && *p != ',' && *p != '\r') ++p;
            std::uint8_t* at = record + d.Offset;
            if (Kind(d).IsText()) {
                std::memset(at, 0, static_cast<std::size_t>(d.Size));
                std::memcpy(at, cell, static_cast<std::size_t>(p - cell));
            } else {
                int v = 0;
                std::from_chars(cell, p, v);
                StoreU16Le(at, static_cast<std::uint16_t>(v));
            }
        }
        p += 2;  // CRLF
    }
}

void PlainLoopExport(benchmark::State& state)
{
    const Document& doc = People();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = PlainWrite(doc, kLargeLabelled).size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void PlainLoopImport(benchmark::State& state)
{
    Document doc = People();
    const std::string file = PlainWrite(doc, kLargeLabelled);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(doc.TypeBlocks[kLargeLabelled].begin(), doc.TypeBlocks[kLargeLabelled].end(),
                  std::uint8_t{0});
        state.ResumeTiming();
        PlainRead(doc, kLargeLabelled, file);
        benchmark::ClobberMemory();
    }
}

void Export(benchmark::State& state, ExchangeFormat format)
{
    const Document& doc = People();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = ExportRecords(doc, kLargeLabelled, format, TextForm::Traditional).size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// Every cell but the references differs from what the block holds, so every
// field is checked and nearly every one written. The references keep their
// bytes: the generator's random ones need not name records that exist, and an
// import takes such a reference only where the field holds it already.
void Import(benchmark::State& state, ExchangeFormat format)
{
    Document doc = People();
    const Block original = doc.TypeBlocks[kLargeLabelled];
    const std::string file = ExportRecords(doc, kLargeLabelled, format, TextForm::Traditional);
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[kLargeLabelled]);
    EditSession session;
    for (auto _ : state) {
        state.PauseTiming();
        Block& block = doc.TypeBlocks[kLargeLabelled];
        std::fill(block.begin(), block.end(), std::uint8_t{0x11});
        for (const TInfo& d : doc.FieldTables[kLargeLabelled]) {
            if (!Kind(d).IsReference()) continue;
            for (std::size_t at = static_cast<std::size_t>(d.Offset); at < block.size();
                 at += recordSize)
                std::memcpy(block.data() + at, original.data() + at,
                            static_cast<std::size_t>(d.Size));
        }
        state.ResumeTiming();
        const ImportOutcome outcome =
            PlanImport(doc, kLargeLabelled, file, format, TextForm::Traditional);
        if (!outcome.plan) {
            state.SkipWithError(
                ("the export was refused on import: " + outcome.refusal.Message()).c_str());
            return;
        }
        state.PauseTiming();
        session.SetDocument(doc);
        state.ResumeTiming();
        if (!ApplyImport(session, *outcome.plan)) state.SkipWithError("the import was refused");
        benchmark::ClobberMemory();
    }
}

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("CmpEqualCopies", CmpEqualCopies),
                    benchmark::RegisterBenchmark("CliDiff", CliDiff)})
        b->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("PlainLoopExport", PlainLoopExport),
                    benchmark::RegisterBenchmark("ExportCsv", Export, ExchangeFormat::Csv),
                    benchmark::RegisterBenchmark("ExportJson", Export, ExchangeFormat::Json),
                    benchmark::RegisterBenchmark("PlainLoopImport", PlainLoopImport),
                    benchmark::RegisterBenchmark("ImportCsv", Import, ExchangeFormat::Csv),
                    benchmark::RegisterBenchmark("ImportJson", Import, ExchangeFormat::Json)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Register);
}
