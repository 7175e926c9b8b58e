// Comparing two large pairs, and the scale pairs of 1,000,000 and 10,000,000
// records differing in one record, against cmp of two equal copies of the
// data file;
// exporting the type of 100,000 labelled records against a plain loop that
// writes the same bytes (ICU for the texts, to_chars for the numbers, the
// label column included); importing it, and the peak memory of an import
// against the file and the type's block, for it and the type of 10,000,000
// records.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/ucnv.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Exchange.h"
#include "core/ExchangeFiles.h"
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

// A scale pair (R1), a copy of its data file that is equal to it, for cmp,
// and the pair that differs from it in one record (R2).
struct ScaleFiles {
    fs::path layout;
    fs::path data;
    fs::path index;
    fs::path equalData;
    fs::path otherData;
    fs::path otherIndex;
};

ScaleFiles Scale(const ScalePair& scale)
{
    const fs::path dir = ScaleDir() / scale.folder;
    ScaleFiles f{ScaleDir() / kLayoutName, dir / kDataName,      dir / kIndexName,
                 dir / "equal.GRP",        dir / kOtherDataName, dir / kOtherIndexName};
    if (!fs::exists(f.otherData))
        throw std::runtime_error("no scale pairs in " + ScaleDir().string() +
                                 ": run corbelle_make_large --scale there");
    if (!fs::exists(f.equalData) || fs::last_write_time(f.equalData) < fs::last_write_time(f.data))
        CopyWithChanges(f.data, f.equalData, {});
    return f;
}

// cmp of a scale pair's data file and its equal copy: every byte compared.
void CmpScale(benchmark::State& state, const ScalePair& scale)
{
    const ScaleFiles f = Scale(scale);
    (void)RunChild({"cmp", f.data.string(), f.equalData.string()});
    for (auto _ : state) {
        if (RunChild({"cmp", f.data.string(), f.equalData.string()}).exitStatus != 0) {
            state.SkipWithError("cmp found the copies different");
            return;
        }
    }
    state.counters["data_bytes"] = static_cast<double>(fs::file_size(f.data));
}

// corbelle-cli diff of a scale pair against the one differing in one record.
void CliDiffScale(benchmark::State& state, const ScalePair& scale)
{
    const ScaleFiles f = Scale(scale);
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r =
            RunChild({(BinDir() / "corbelle-cli").string(), "--layout", f.layout.string(), "--pair",
                      f.data.string(), f.index.string(), "diff", f.otherData.string(),
                      f.otherIndex.string()});
        if (r.exitStatus != 3) {
            state.SkipWithError("corbelle-cli diff did not find the pairs different");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["peak_rss"] = static_cast<double>(peak);
}

// corbelle-cli scan of a 2-byte value over the large pair: started, the data
// file read once in chunks, every place printed as it is found.
void CliScan(benchmark::State& state)
{
    (void)Compared();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const ChildResult r = RunChild({(BinDir() / "corbelle-cli").string(), "--layout",
                                        LayoutPath().string(), "--pair", DataPath().string(),
                                        IndexPath().string(), "scan", "--width", "2", "12345"});
        if (r.exitStatus != 0) {
            state.SkipWithError("corbelle-cli scan failed");
            return;
        }
        peak = std::max(peak, r.peakResidentBytes);
    }
    state.counters["peak_rss"] = static_cast<double>(peak);
    state.counters["data_bytes"] = static_cast<double>(fs::file_size(DataPath()));
}

// Only type t of the large pair, as import and export see it.
Document OnlyType(int t)
{
    Document large;
    LoadLarge(large);
    Document d = LayoutOnly(large);
    d.RecordCounts[t] = large.RecordCounts[t];
    d.TypeBlocks[t] = std::move(large.TypeBlocks[t]);
    return d;
}

const Document& People()
{
    static const Document doc = OnlyType(kLargeLabelled);
    return doc;
}

// Big5 text up to its first zero as UTF-8, by ICU in one call.
class Big5ToUtf8 {
public:
    Big5ToUtf8()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_converter = ucnv_open("windows-950-2000", &status);
        if (U_FAILURE(status)) throw std::runtime_error("no Big5 converter");
    }
    ~Big5ToUtf8() { ucnv_close(m_converter); }
    void Append(std::string& out, const std::uint8_t* bytes, std::size_t size)
    {
        const void* zero = std::memchr(bytes, 0, size);
        const auto length =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes) : size;
        const std::size_t at = out.size();
        out.resize(at + length * 3 + 4);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucnv_toAlgorithmic(
            UCNV_UTF8, m_converter, out.data() + at, static_cast<int32_t>(length * 3 + 4),
            reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length), &status);
        out.resize(at + static_cast<std::size_t>(U_SUCCESS(status) ? n : 0));
    }

private:
    UConverter* m_converter = nullptr;
};

// The bytes ExportRecords writes for the people, by a plain loop: texts by
// ICU, the name decoded once for its own column and the label column (and for
// a reference's target in JSON), numbers by to_chars. No quoting or escaping:
// the generated texts need none, which the benchmark checks by comparing.
std::string LoopExport(const Document& doc, int t, ExchangeFormat format)
{
    const bool csv = format == ExchangeFormat::Csv;
    const std::vector<TInfo>& fields = doc.FieldTables[t];
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[t]);
    const int count = doc.RecordCounts[t];
    const std::uint8_t* block = doc.TypeBlocks[t].data();
    Big5ToUtf8 big5;
    std::vector<std::string> keys;
    for (const TInfo& d : fields) keys.push_back(",\"" + GbkToUtf8(d.Name) + "\":");
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * (recordSize * 3 + 80));
    if (csv) {
        out = "record,label";
        for (const TInfo& d : fields) out += "," + GbkToUtf8(d.Name);
        out += "\r\n";
    } else {
        out = count > 0 ? "[" : "[]\n";
    }
    char number[16];
    auto put = [&](std::int64_t v) {
        out.append(number, std::to_chars(number, number + sizeof number, v).ptr);
    };
    std::string name;
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* record = block + static_cast<std::size_t>(k) * recordSize;
        name.clear();
        big5.Append(name, record + fields[0].Offset, static_cast<std::size_t>(fields[0].Size));
        out += csv ? "" : (k == 0 ? "\n  {\"record\":" : ",\n  {\"record\":");
        put(k);
        out += csv ? "," : ",\"label\":\"";
        out += name;
        if (!csv) out.push_back('"');
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const TInfo& d = fields[f];
            const std::uint8_t* p = record + d.Offset;
            out += csv ? std::string_view(",") : std::string_view(keys[f]);
            if (d.IsText > 0) {
                if (!csv) out.push_back('"');
                if (f == 0)
                    out += name;
                else
                    big5.Append(out, p, static_cast<std::size_t>(d.Size));
                if (!csv) out.push_back('"');
                continue;
            }
            const auto v = static_cast<std::int16_t>(LoadU16Le(p));
            if (d.RefType < 0 || csv) {
                put(v);
                continue;
            }
            out += "{\"record\":";
            put(v);
            out += ",\"label\":\"";
            if (v >= 0 && v < count)
                big5.Append(out,
                            block + static_cast<std::size_t>(v) * recordSize + fields[0].Offset,
                            static_cast<std::size_t>(fields[0].Size));
            out += "\"}";
        }
        out += csv ? "\r\n" : "}";
    }
    if (!csv && count > 0) out += "\n]\n";
    return out;
}

std::string Exported(const Document& doc, int t, ExchangeFormat format)
{
    std::string out;
    ExportRecords(doc, t, format, TextForm::Traditional, nullptr,
                  [&](std::string_view part) { out.append(part); });
    return out;
}

void LoopExportBench(benchmark::State& state, ExchangeFormat format)
{
    const Document& doc = People();
    if (LoopExport(doc, kLargeLabelled, format) != Exported(doc, kLargeLabelled, format)) {
        state.SkipWithError("the loop does not write what the export writes");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) bytes = LoopExport(doc, kLargeLabelled, format).size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void Export(benchmark::State& state, ExchangeFormat format)
{
    const Document& doc = People();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        out.reserve(static_cast<std::size_t>(doc.RecordCounts[kLargeLabelled]) * 200);
        ExportRecords(doc, kLargeLabelled, format, TextForm::Traditional, nullptr,
                      [&](std::string_view part) { out.append(part); });
        bytes = out.size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The process's resident memory now and at its highest since ResetPeak.
std::int64_t StatusBytes(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    std::int64_t kib = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) kib = std::atoll(line + n);
    std::fclose(f);
    return kib * 1024;
}

bool ResetPeak()
{
    malloc_trim(0);
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool done = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && done;
}

// The document with every cell of type t changed but the references (the
// generator's random ones need not name records that exist, and an import
// takes such a reference only where the field holds it already).
void ChangeAllButReferences(Document& doc, int t, const Block& original)
{
    const auto recordSize = static_cast<std::size_t>(doc.RecordSizes[t]);
    Block& block = doc.TypeBlocks[t];
    std::fill(block.begin(), block.end(), std::uint8_t{0x11});
    for (const TInfo& d : doc.FieldTables[t]) {
        if (!Kind(d).IsReference()) continue;
        for (std::size_t at = static_cast<std::size_t>(d.Offset); at < block.size();
             at += recordSize)
            std::memcpy(block.data() + at, original.data() + at, static_cast<std::size_t>(d.Size));
    }
}

// Every cell but the references differs from what the block holds, so every
// field is checked and nearly every one written.
void Import(benchmark::State& state, ExchangeFormat format)
{
    Document doc = People();
    const Block original = doc.TypeBlocks[kLargeLabelled];
    const std::string file = Exported(doc, kLargeLabelled, format);
    EditSession session;
    for (auto _ : state) {
        state.PauseTiming();
        ChangeAllButReferences(doc, kLargeLabelled, original);
        session.SetDocument(doc);
        state.ResumeTiming();
        ImportOutcome outcome =
            PlanImport(session.Doc(), kLargeLabelled, file, format, TextForm::Traditional);
        if (!outcome.plan) {
            state.SkipWithError(
                ("the export was refused on import: " + outcome.refusal.Message()).c_str());
            return;
        }
        if (!ApplyImport(session, std::move(*outcome.plan)))
            state.SkipWithError("the import was refused");
        benchmark::ClobberMemory();
    }
}

// Peak memory of an import from a file as the programs make it (read,
// planned, applied as one step of a session), against the file's size and
// the type's block: the resident memory it adds, and the block the document
// already holds. `changed`: every cell but the references differs.
void ImportPeak(benchmark::State& state, int t, ExchangeFormat format, bool changed)
{
    const fs::path dir = DataDir() / "exchange";
    fs::create_directories(dir);
    const fs::path file = dir / (std::string("type") + std::to_string(t) +
                                 (format == ExchangeFormat::Csv ? ".csv" : ".json"));
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<EditSession>();
        {
            Document doc = OnlyType(t);
            ExportToFile(doc, {t, std::nullopt, format, TextForm::Traditional}, file,
                         {DataPath(), IndexPath()});
            if (changed) {
                const Block original = doc.TypeBlocks[t];
                ChangeAllButReferences(doc, t, original);
            }
            session->SetDocument(std::move(doc));
        }
        const std::int64_t block = static_cast<std::int64_t>(session->Doc().TypeBlocks[t].size());
        const auto fileBytes = static_cast<std::int64_t>(fs::file_size(file));
        if (!ResetPeak()) {
            state.SkipWithError("the resident peak cannot be reset (/proc/self/clear_refs)");
            return;
        }
        const std::int64_t before = StatusBytes("VmRSS:");
        state.ResumeTiming();
        {
            ImportOutcome outcome =
                PlanImportFile(session->Doc(), t, file, format, TextForm::Traditional);
            if (!outcome.plan) {
                state.SkipWithError(("refused: " + outcome.refusal.Message()).c_str());
                return;
            }
            if (changed == outcome.plan->Empty()) {
                state.SkipWithError("the plan is not what the file asks");
                return;
            }
            // As the programs apply it: the plan's bytes go to the step.
            if (changed && !ApplyImport(*session, std::move(*outcome.plan))) {
                state.SkipWithError("the import was refused");
                return;
            }
        }
        state.PauseTiming();
        const std::int64_t peak = StatusBytes("VmHWM:");
        state.counters["peak_bytes"] = static_cast<double>(peak - before + block);
        state.counters["file_and_block_bytes"] = static_cast<double>(fileBytes + block);
        state.counters["ratio"] =
            static_cast<double>(peak - before + block) / static_cast<double>(fileBytes + block);
        session.reset();
        state.ResumeTiming();
    }
}

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("CmpEqualCopies", CmpEqualCopies),
                    benchmark::RegisterBenchmark("CliDiff", CliDiff),
                    benchmark::RegisterBenchmark("CliScan", CliScan)})
        b->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (fs::exists(ScaleDir()))
        for (const ScalePair& scale : kScalePairs) {
            if (scale.items < 1'000'000) continue;
            const std::string folder = scale.folder;
            for (auto* b :
                 {benchmark::RegisterBenchmark(("CmpScale/" + folder).c_str(), CmpScale, scale),
                  benchmark::RegisterBenchmark(("CliDiffScale/" + folder).c_str(), CliDiffScale,
                                               scale)})
                b->Iterations(scale.items < 10'000'000 ? 20 : 5)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        }
    for (auto* b :
         {benchmark::RegisterBenchmark("LoopExportCsv", LoopExportBench, ExchangeFormat::Csv),
          benchmark::RegisterBenchmark("ExportCsv", Export, ExchangeFormat::Csv),
          benchmark::RegisterBenchmark("LoopExportJson", LoopExportBench, ExchangeFormat::Json),
          benchmark::RegisterBenchmark("ExportJson", Export, ExchangeFormat::Json),
          benchmark::RegisterBenchmark("ImportCsv", Import, ExchangeFormat::Csv),
          benchmark::RegisterBenchmark("ImportJson", Import, ExchangeFormat::Json)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("ImportPeakCsvChanged", ImportPeak,
                                                 int{kLargeLabelled}, ExchangeFormat::Csv, true),
                    benchmark::RegisterBenchmark("ImportPeakCsvUnchanged", ImportPeak,
                                                 int{kLargeLabelled}, ExchangeFormat::Csv, false),
                    benchmark::RegisterBenchmark("ImportPeakJsonChanged", ImportPeak,
                                                 int{kLargeLabelled}, ExchangeFormat::Json, true),
                    benchmark::RegisterBenchmark("ImportPeakHugeCsv", ImportPeak, int{kHugeCompact},
                                                 ExchangeFormat::Csv, false)})
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Register);
}
