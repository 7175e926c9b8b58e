// The session's batch over a million records with its history recorded,
// against a plain loop doing the same additions on the same bytes; the undo
// and the redo of that batch; the memory its step holds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/EditSession.h"
#include "core/LittleEndian.h"

namespace {

using namespace corbelle;
using namespace corbelle::bench;

EditSession& Large()
{
    static EditSession session;
    static const bool loaded = [] {
        Document doc;
        LoadLarge(doc);
        session.SetDocument(std::move(doc));
        return true;
    }();
    (void)loaded;
    return session;
}

// Arg 0: ＋, whose step keeps no values; arg 1: =, whose step keeps every old value.
AssignRequest AddToAll(const Document& doc, int operand, std::int64_t kind = 0)
{
    AssignRequest request;
    request.type = kNumbers;
    request.op = kind == 0 ? BatchOperator::Add : BatchOperator::Assign;
    request.operand = std::to_string(operand);
    request.range = true;
    // std::to_string, not a literal: GCC 12 at -O2 takes the literal copy for an overlap
    // (-Wrestrict).
    request.from = std::to_string(0);
    request.to = std::to_string(doc.RecordCounts[kNumbers] - 1);
    for (int f = 0; f < static_cast<int>(doc.FieldTables[kNumbers].size()); ++f)
        request.fields.push_back(f);
    return request;
}

// An operand no batch used last, so that "=" always changes every value.
std::string NextOperand()
{
    static int operand = 0;
    operand = operand % 1000 + 1;
    return std::to_string(operand);
}

// Frees the steps outside the timed part, so that no iteration pays for
// dropping another's.
void ForgetSteps(EditSession& session)
{
    (void)session.SetHistoryBound(0);
    (void)session.SetHistoryBound(EditHistory::kDefaultBound);
}

std::int64_t Values(const Document& doc)
{
    return std::int64_t{doc.RecordCounts[kNumbers]} *
           static_cast<std::int64_t>(doc.FieldTables[kNumbers].size());
}

// The baseline: the additions written out by hand over the same bytes.
void PlainLoopBatch(benchmark::State& state)
{
    EditSession& session = Large();
    // The session's document, written here directly: the baseline bypasses every rule.
    Document& doc = const_cast<Document&>(session.Doc());
    std::vector<std::int32_t> offsets;
    for (const TInfo& field : doc.FieldTables[kNumbers]) offsets.push_back(field.Offset);
    const std::size_t recordSize = static_cast<std::size_t>(doc.RecordSizes[kNumbers]);
    const int count = doc.RecordCounts[kNumbers];
    for (auto _ : state) {
        std::uint8_t* base = doc.TypeBlocks[kNumbers].data();
        for (int k = 0; k < count; ++k) {
            std::uint8_t* record = base + static_cast<std::size_t>(k) * recordSize;
            for (const std::int32_t o : offsets)
                StoreU16Le(record + o, static_cast<std::uint16_t>(LoadU16Le(record + o) + 5));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Values(doc));
}
BENCHMARK(PlainLoopBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void SessionBatch(benchmark::State& state)
{
    EditSession& session = Large();
    const AssignRequest request = AddToAll(session.Doc(), 5, state.range(0));
    std::size_t stepBytes = 0;
    for (auto _ : state) {
        // "=" changes nothing when the values are already the operand.
        AssignRequest changing = request;
        changing.operand = NextOperand();
        const EditOutcome outcome = session.Assign(changing);
        if (!outcome.changed || outcome.unrecorded) {
            state.SkipWithError("the batch made no step");
            break;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        stepBytes = session.History().Bytes();
        ForgetSteps(session);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Values(session.Doc()));
    state.counters["history_bytes"] = static_cast<double>(stepBytes);
    // What the changed fields themselves hold: two bytes each.
    state.counters["field_bytes"] = static_cast<double>(Values(session.Doc()) * 2);
}
BENCHMARK(SessionBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SessionUndo(benchmark::State& state)
{
    EditSession& session = Large();
    AssignRequest request = AddToAll(session.Doc(), 5, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        request.operand = NextOperand();
        if (!session.Assign(request).changed) {
            state.SkipWithError("the batch made no step");
            break;
        }
        state.ResumeTiming();
        if (!session.Undo()) {
            state.SkipWithError("nothing to undo");
            break;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        ForgetSteps(session);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Values(session.Doc()));
}
BENCHMARK(SessionUndo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SessionRedo(benchmark::State& state)
{
    EditSession& session = Large();
    AssignRequest request = AddToAll(session.Doc(), 5, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        request.operand = NextOperand();
        if (!session.Assign(request).changed || !session.Undo()) {
            state.SkipWithError("the batch made no step");
            break;
        }
        state.ResumeTiming();
        if (!session.Redo()) {
            state.SkipWithError("nothing to redo");
            break;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        ForgetSteps(session);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Values(session.Doc()));
}
BENCHMARK(SessionRedo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
