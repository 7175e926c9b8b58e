// The table of records on the large pair, offscreen: opening the type of
// 1,000,000 records in the table against the type of 100, the memory that
// costs per record, sorting the 1,000,000 rows by a numeric column against
// std::stable_sort of (value, index) pairs of that column, sorting and
// filtering the 10,000,000 records from the click with the longest time the
// window's thread did not answer, and one keystroke of the record search over
// the 100,000 labelled records.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "bench/WindowBench.h"
#include "core/FieldDisplay.h"
#include "forms/ComparePane.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordFinder.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"

namespace {

using namespace corbelle;
using namespace corbelle::bench;

BenchPrompt g_prompt;
std::unique_ptr<TMainForm> g_form;

TMainForm& Form()
{
    if (!g_form) {
        g_form = ShowLargePair(g_prompt, QSize(1200, 800));
        g_form->tab1->setCurrentIndex(1);
        Settle();
    }
    return *g_form;
}

// Bytes allocated: small blocks from the heap, large ones mapped on their own.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Choosing type t with the table shown, until the table has painted it.
void OpenInTable(benchmark::State& state, int t, int count)
{
    TMainForm& form = Form();
    RecordTable& table = *form.Table();
    PaintCounter cells(table.View()->viewport());
    bool painted = true;
    for (auto _ : state) {
        state.PauseTiming();
        form.cbb1->setCurrentIndex(kGlobalType);
        Settle();
        state.ResumeTiming();
        const int before = cells.paints;
        form.cbb1->setCurrentIndex(t);
        painted = SettleUntilPainted(cells, before) && painted;
    }
    if (!painted || table.Model()->rowCount() != count ||
        table.Model()->RecordAt(count - 1) != count - 1 || !g_prompt.asked.isEmpty())
        state.SkipWithError("the table does not show the chosen type");
    state.counters["records"] = count;
}

void OpenSmallTypeInTable(benchmark::State& state)
{
    OpenInTable(state, kSmallLabelled, kSmallCount);
}
void OpenMillionTypeInTable(benchmark::State& state)
{
    OpenInTable(state, kNumbers, kNumberCount);
}

// The table alone showing type t until it has painted: its model, its
// headers and the cells on screen, without the rest of the window.
void ShowInTable(benchmark::State& state, int t, int count)
{
    TMainForm& form = Form();
    RecordTable& table = *form.Table();
    PaintCounter cells(table.View()->viewport());
    bool painted = true;
    for (auto _ : state) {
        state.PauseTiming();
        table.ShowType(kGlobalType);
        Settle();
        state.ResumeTiming();
        const int before = cells.paints;
        table.ShowType(t);
        painted = SettleUntilPainted(cells, before) && painted;
    }
    if (!painted || table.Model()->rowCount() != count)
        state.SkipWithError("the table does not show the type");
    form.cbb1->setCurrentIndex(kGlobalType);
    Settle();
}

void ShowSmallTypeInTable(benchmark::State& state)
{
    ShowInTable(state, kSmallLabelled, kSmallCount);
}
void ShowMillionTypeInTable(benchmark::State& state)
{
    ShowInTable(state, kNumbers, kNumberCount);
}

// The heap a table takes for the type of 1,000,000 records beyond what one
// takes for the type of 100, per record: its model and its views, each made
// afresh so that nothing is left from an earlier run.
void TableMemoryPerRecord(benchmark::State& state)
{
    TMainForm& form = Form();
    const auto heapOf = [&form](int t) {
        const std::size_t before = HeapInUse();
        auto table = std::make_unique<RecordTable>(form.Doc(), form.Marks());
        table->resize(1000, 700);
        table->show();
        table->ShowType(t);
        PaintCounter cells(table->View()->viewport());
        SettleUntilPainted(cells, 0);
        const std::size_t after = HeapInUse();
        return static_cast<double>(after) - static_cast<double>(before);
    };
    double perRecord = 0;
    for (auto _ : state) {
        const double small = heapOf(kSmallLabelled);
        const double large = heapOf(kNumbers);
        perRecord = (large - small) / (kNumberCount - kSmallCount);
    }
    state.counters["bytes_per_record"] = perRecord;
}

// Sorting the 1,000,000 rows by their first number, through the model the
// view shows, from file order every time.
void SortMillionRows(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kNumbers);
    Settle();
    RecordTableModel& model = *form.Table()->Model();
    for (auto _ : state) {
        model.sort(0, Qt::AscendingOrder);
        model.FinishSort();
        state.PauseTiming();
        model.sort(-1);
        state.ResumeTiming();
    }
    model.sort(0, Qt::AscendingOrder);
    model.FinishSort();
    const Document& doc = form.Doc();
    bool sorted = model.rowCount() == kNumberCount;
    for (int row = 1; sorted && row < kNumberCount; ++row) {
        const auto a =
            NumericFieldValue(FindFieldBytes(doc, kNumbers, model.RecordAt(row - 1), 0), 2);
        const auto b = NumericFieldValue(FindFieldBytes(doc, kNumbers, model.RecordAt(row), 0), 2);
        sorted = *a < *b || (*a == *b && model.RecordAt(row - 1) < model.RecordAt(row));
    }
    model.sort(-1);
    if (!sorted) state.SkipWithError("the rows are not sorted stably");
}

void StableSortPairs(benchmark::State& state)
{
    TMainForm& form = Form();
    const Document& doc = form.Doc();
    std::vector<std::pair<std::int32_t, int>> column;
    column.reserve(kNumberCount);
    for (int k = 0; k < kNumberCount; ++k)
        column.emplace_back(*NumericFieldValue(FindFieldBytes(doc, kNumbers, k, 0), 2), k);
    std::vector<std::pair<std::int32_t, int>> pairs;
    for (auto _ : state) {
        state.PauseTiming();
        pairs = column;
        state.ResumeTiming();
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
}

// The 10,000,000 records of one type in the table, sorted by a number from
// the header's click until the rows are sorted, the window's thread
// answering events all along; and the same sort as the standard library
// does it, the keys taken from the document on our side.
constexpr int kHugeAmount = 2;  // 数量, 1 ... 999

void ShowHugeType(TMainForm& form)
{
    if (form.cbb1->currentIndex() != kHugeCompact) {
        form.cbb1->setCurrentIndex(kHugeCompact);
        Settle();
    }
}

void RunUntilIdle(RecordTable& table)
{
    while (table.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void SortHugeFromClick(benchmark::State& state)
{
    TMainForm& form = Form();
    ShowHugeType(form);
    RecordTable& table = *form.Table();
    LatencyProbe probe;
    qint64 worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        table.Header()->setSortIndicator(-1, Qt::AscendingOrder);
        Settle();
        probe.Start();
        state.ResumeTiming();
        table.Header()->setSortIndicator(kHugeAmount, Qt::AscendingOrder);
        RunUntilIdle(table);
        worst = std::max(worst, probe.Stop());
    }
    RecordTableModel& model = *table.Model();
    const Document& doc = form.Doc();
    bool sorted = model.rowCount() == kHugeCount && model.SortColumn() == kHugeAmount;
    for (int row = 1; sorted && row < kHugeCount; ++row) {
        const int a = model.RecordAt(row - 1), b = model.RecordAt(row);
        const auto va = NumericFieldValue(FindFieldBytes(doc, kHugeCompact, a, kHugeAmount), 2);
        const auto vb = NumericFieldValue(FindFieldBytes(doc, kHugeCompact, b, kHugeAmount), 2);
        sorted = *va < *vb || (*va == *vb && a < b);
    }
    table.Header()->setSortIndicator(-1, Qt::AscendingOrder);
    Settle();
    if (!sorted) state.SkipWithError("the rows are not sorted stably");
    state.counters["longest_unanswered_ms"] = static_cast<double>(worst);
}

void StdSortHugePairs(benchmark::State& state)
{
    TMainForm& form = Form();
    const Document& doc = form.Doc();
    std::vector<std::pair<std::int64_t, int>> pairs;
    for (auto _ : state) {
        pairs.clear();
        pairs.reserve(kHugeCount);
        for (int k = 0; k < kHugeCount; ++k)
            pairs.emplace_back(
                *NumericFieldValue(FindFieldBytes(doc, kHugeCompact, k, kHugeAmount), 2), k);
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
}

// The filter over the 10,000,000 records, from Enter until the rows show.
void FilterHugeFromEnter(benchmark::State& state)
{
    TMainForm& form = Form();
    ShowHugeType(form);
    RecordTable& table = *form.Table();
    LatencyProbe probe;
    qint64 worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        table.edt6->clear();
        table.ApplyFilter();
        Settle();
        table.edt6->setText(QStringLiteral("数量 >= 500"));
        probe.Start();
        state.ResumeTiming();
        table.ApplyFilter();
        RunUntilIdle(table);
        worst = std::max(worst, probe.Stop());
    }
    const int shown = table.Model()->rowCount();
    table.edt6->clear();
    table.ApplyFilter();
    Settle();
    if (shown <= 0 || shown >= kHugeCount) state.SkipWithError("the filter did not apply");
    state.counters["shown"] = shown;
    state.counters["longest_unanswered_ms"] = static_cast<double>(worst);
}

// Comparing the pair with a copy of it that differs in one record of the
// 10,000,000, from the choice until the pane shows, the window's thread
// probed all along.
void CompareHugeFromChoice(benchmark::State& state)
{
    TMainForm& form = Form();
    ShowHugeType(form);
    const std::filesystem::path dir = std::filesystem::path(LayoutPath()).parent_path();
    const std::filesystem::path data = dir / "compare-copy.GRP";
    const std::filesystem::path index = dir / "compare-copy.IDX";
    if (!std::filesystem::exists(data)) {
        std::filesystem::copy_file(DataPath(), data);
        std::filesystem::copy_file(IndexPath(), index);
        // One byte of the last record of the 10,000,000 differs.
        std::fstream file(data, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1 - std::int64_t{0}, std::ios::end);
        const auto& doc = form.Doc();
        std::int64_t end = 0;
        for (int t = 0; t <= kHugeCompact; ++t)
            end += std::int64_t{doc.RecordCounts[t]} * doc.RecordSizes[t];
        file.seekp(end - 2);
        file.put('\x7f');
    }
    ComparePane& pane = WindowComparePane(form);
    LatencyProbe probe;
    qint64 worst = 0;
    bool shown = true;
    for (auto _ : state) {
        state.PauseTiming();
        pane.Stop();
        Settle();
        probe.Start();
        state.ResumeTiming();
        shown = pane.Start(data, index) && shown;
        Settle();
        worst = std::max(worst, probe.Stop());
    }
    pane.Stop();
    Settle();
    if (!shown) state.SkipWithError("the comparison did not show");
    state.counters["longest_unanswered_ms"] = static_cast<double>(worst);
}

// Select all (Ctrl+A) over the 10,000,000 rows, then copying the most cells
// one copy takes (Ctrl+C), each until the window is idle again.
void SelectAllAndCopyHuge(benchmark::State& state)
{
    TMainForm& form = Form();
    ShowHugeType(form);
    RecordTable& table = *form.Table();
    QTableView& view = *table.View();
    LatencyProbe probe;
    qint64 worstSelect = 0, worstCopy = 0;
    const int rows = static_cast<int>(RecordTable::kMostCopied / table.Model()->columnCount());
    for (auto _ : state) {
        state.PauseTiming();
        view.clearSelection();
        Settle();
        probe.Start();
        state.ResumeTiming();
        view.selectAll();
        Settle();
        worstSelect = std::max(worstSelect, probe.Stop());
        state.PauseTiming();
        view.clearSelection();
        view.selectionModel()->select(
            QItemSelection(table.Model()->index(0, 0),
                           table.Model()->index(rows - 1, table.Model()->columnCount() - 1)),
            QItemSelectionModel::Select);
        Settle();
        probe.Start();
        state.ResumeTiming();
        table.CopySelection();
        while (table.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Settle();
        worstCopy = std::max(worstCopy, probe.Stop());
    }
    view.clearSelection();
    state.counters["select_all_unanswered_ms"] = static_cast<double>(worstSelect);
    state.counters["copy_unanswered_ms"] = static_cast<double>(worstCopy);
}

// One keystroke of the record box's search once the 100,000 labels are
// known: the records whose label holds the typed text, offered in the box's
// list, until the event loop is idle again.
void SearchKeystroke(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kLargeLabelled);
    Settle();
    RecordFinder& finder = *form.Finder();
    finder.BuildAllLabels();
    const QString typed = FromGbk(LabelText(form.Doc(), kLargeLabelled, kLargeCount / 2)).left(1);
    for (auto _ : state) {
        finder.Search(typed);
        Settle();
    }
    if (finder.Offered().empty()) state.SkipWithError("the search found nothing");
    state.counters["offered"] = static_cast<double>(finder.Offered().size());
    state.counters["label_bytes"] = static_cast<double>(finder.Labels().MemoryBytes());
}

// Building the 100,000 labels the search needs, all at once (the window
// builds them in slices between events).
void BuildSearchLabels(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kLargeLabelled);
    Settle();
    RecordFinder& finder = *form.Finder();
    for (auto _ : state) {
        finder.Invalidate();
        finder.BuildAllLabels();
    }
    if (static_cast<int>(finder.Labels().Size()) != kLargeCount)
        state.SkipWithError("the labels were not built");
}

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("OpenSmallTypeInTable", OpenSmallTypeInTable),
                    benchmark::RegisterBenchmark("OpenMillionTypeInTable", OpenMillionTypeInTable),
                    benchmark::RegisterBenchmark("ShowSmallTypeInTable", ShowSmallTypeInTable),
                    benchmark::RegisterBenchmark("ShowMillionTypeInTable", ShowMillionTypeInTable),
                    benchmark::RegisterBenchmark("SortMillionRows", SortMillionRows),
                    benchmark::RegisterBenchmark("StableSortPairs", StableSortPairs),
                    benchmark::RegisterBenchmark("SortHugeFromClick", SortHugeFromClick),
                    benchmark::RegisterBenchmark("StdSortHugePairs", StdSortHugePairs),
                    benchmark::RegisterBenchmark("FilterHugeFromEnter", FilterHugeFromEnter),
                    benchmark::RegisterBenchmark("CompareHugeFromChoice", CompareHugeFromChoice),
                    benchmark::RegisterBenchmark("SelectAllAndCopyHuge", SelectAllAndCopyHuge),
                    benchmark::RegisterBenchmark("SearchKeystroke", SearchKeystroke),
                    benchmark::RegisterBenchmark("BuildSearchLabels", BuildSearchLabels)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("TableMemoryPerRecord", TableMemoryPerRecord)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    const int status = RunBenchmarks(argc, argv, Register);
    g_form.reset();
    SetPrompt(nullptr);
    return status;
}
