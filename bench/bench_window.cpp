// The main window on the large pair, offscreen: choosing a type of 100,000
// labelled records against one of 100, and choosing another record of a type
// of 2,000 fields, each until the window has painted what it shows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "bench/WindowBench.h"
#include "core/EditSession.h"
#include "core/FieldDisplay.h"
#include "forms/BytesPane.h"
#include "forms/LayoutCheckWindow.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/ValueScanPane.h"

namespace {

using namespace corbelle;
using namespace corbelle::bench;

BenchPrompt g_prompt;
std::unique_ptr<TMainForm> g_form;

TMainForm& Form()
{
    if (!g_form) g_form = ShowLargePair(g_prompt);
    return *g_form;
}

// Opens the record box until its list has painted, and closes it again: its
// list is then laid out and the visible labels built.
bool OpenRecordBox(TMainForm& form, const PaintCounter& popup)
{
    const int before = popup.paints;
    form.cbb2->showPopup();
    const bool painted = SettleUntilPainted(popup, before);
    form.cbb2->hidePopup();
    Settle();
    return painted;
}

void ChooseType(benchmark::State& state, int t, int count)
{
    TMainForm& form = Form();
    PaintCounter list(form.chklst1->viewport());
    PaintCounter popup(form.cbb2->view()->viewport());
    bool painted = true;
    for (auto _ : state) {
        state.PauseTiming();
        form.cbb1->setCurrentIndex(kGlobalType);
        Settle();
        state.ResumeTiming();
        const int before = list.paints;
        form.cbb1->setCurrentIndex(t);
        painted = SettleUntilPainted(list, before) && painted;
        painted = OpenRecordBox(form, popup) && painted;
    }
    std::string first = "0";
    first += LabelText(form.Doc(), t, 0);
    if (!painted || form.cbb2->count() != count || form.cbb2->itemText(0) != FromGbk(first) ||
        form.chklst1->count() != static_cast<int>(form.Doc().FieldTables[t].size()) ||
        !g_prompt.asked.isEmpty())
        state.SkipWithError("the window does not show the chosen type");
    state.counters["records"] = count;
}

void ChooseSmallType(benchmark::State& state)
{
    ChooseType(state, kSmallLabelled, kSmallCount);
}
void ChooseLargeType(benchmark::State& state)
{
    ChooseType(state, kLargeLabelled, kLargeCount);
}

void ChooseWideRecord(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kWide);
    Settle();
    PaintCounter counter(form.chklst1->viewport());
    int k = std::max(form.cbb2->currentIndex(), 0);
    for (auto _ : state) {
        k = k % (kWideCount - 1) + 1;
        const int before = counter.paints;
        form.cbb2->setCurrentIndex(k);
        // What the event loop does next, until the list has painted the record.
        SettleUntilPainted(counter, before);
    }
    const int last = form.chklst1->count() - 1;
    if (form.chklst1->count() != kWideFields ||
        form.chklst1->item(last)->text() != FromGbk(FieldLine(form.Doc(), kWide, k, last)) ||
        counter.paints < state.iterations() || !g_prompt.asked.isEmpty())
        state.SkipWithError("the field list does not show the chosen record");
    state.counters["fields"] = kWideFields;
    state.counters["paints"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

// The same with the 字节 tab shown: the record's bytes and the inspector
// instead of the 2,000 field lines.
void ChooseWideRecordBytes(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kWide);
    form.ShowView(TMainForm::kBytesView);
    Settle();
    BytesView& view = *form.findChild<BytesPane*>()->View();
    PaintCounter counter(view.viewport());
    int k = std::max(form.cbb2->currentIndex(), 0);
    for (auto _ : state) {
        k = k % (kWideCount - 1) + 1;
        const int before = counter.paints;
        form.cbb2->setCurrentIndex(k);
        SettleUntilPainted(counter, before);
    }
    const bool shown = view.Type() == kWide && view.Record() == k;
    form.ShowView(TMainForm::kFieldListView);
    Settle();
    if (!shown || counter.paints < state.iterations() || !g_prompt.asked.isEmpty())
        state.SkipWithError("the 字节 tab does not show the chosen record");
}

// 查找数值… of a 2-byte value over the whole large pair, from 查找 until the
// list holds every place, the window's thread answering all along.
void WindowScan(benchmark::State& state)
{
    TMainForm& form = Form();
    ValueScanPane& pane = *form.findChild<ValueScanPane*>();
    pane.show();
    pane.widthBox->setCurrentIndex(2);
    pane.valueBox->setText(QStringLiteral("12345"));
    LatencyProbe probe;
    qint64 worst = 0;
    for (auto _ : state) {
        probe.Start();
        pane.Find();
        while (pane.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Settle();
        worst = std::max(worst, probe.Stop());
    }
    state.counters["hits"] = pane.Model()->rowCount();
    state.counters["longest_unanswered_ms"] = static_cast<double>(worst);
    pane.hide();
    Settle();
}

// The type of ten million records against the one of 100 of the same
// layout: choosing it, deleting its last record (the delete button, its
// count answered 1) and appending one (the add button, its dialog given 1
// and confirmed), each until the window has painted the result.
void ChooseFewCompact(benchmark::State& state)
{
    ChooseType(state, kFewCompact, kFewCompactCount);
}
void ChooseHugeCompact(benchmark::State& state)
{
    ChooseType(state, kHugeCompact, kHugeCount);
}

// Shows type t with its last record chosen, as a user about to edit it.
void ShowType(TMainForm& form, int t)
{
    if (form.cbb1->currentIndex() != t) {
        form.cbb1->setCurrentIndex(t);
        Settle();
    }
    form.cbb2->setCurrentIndex(form.cbb2->count() - 1);
    Settle();
}

void DeleteOne(benchmark::State& state, int t)
{
    TMainForm& form = Form();
    ShowType(form, t);
    PaintCounter list(form.chklst1->viewport());
    const int count = form.Doc().RecordCounts[t];
    bool painted = true;
    g_prompt.input = QStringLiteral("1");
    for (auto _ : state) {
        const int before = list.paints;
        form.btn12Click();
        painted = SettleUntilPainted(list, before) && painted;
        state.PauseTiming();
        // The record back, as a read would have it, and the window told.
        form.ShowEdit(form.Session().Append(t, form.Doc().RecordCounts[t] - 1, "1", false));
        form.FillRecordList(t);
        ShowType(form, t);
        g_prompt.asked.clear();
        state.ResumeTiming();
    }
    g_prompt.input.clear();
    if (!painted || form.Doc().RecordCounts[t] != count || form.cbb2->count() != count)
        state.SkipWithError(
            ("the window did not delete the record: " + g_prompt.asked.toStdString() + " painted " +
             std::to_string(painted) + " count " + std::to_string(form.Doc().RecordCounts[t]) +
             " box " + std::to_string(form.cbb2->count()))
                .c_str());
}
void DeleteOneFew(benchmark::State& state)
{
    DeleteOne(state, kFewCompact);
}
void DeleteOneHuge(benchmark::State& state)
{
    DeleteOne(state, kHugeCompact);
}

void AppendOne(benchmark::State& state, int t)
{
    TMainForm& form = Form();
    ShowType(form, t);
    PaintCounter list(form.chklst1->viewport());
    const int count = form.Doc().RecordCounts[t];
    bool painted = true;
    bool confirmed = true;
    for (auto _ : state) {
        const int before = list.paints;
        // The dialog is modal: it is answered from inside its own event loop.
        QTimer::singleShot(0, [&confirmed] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* edt1 = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("edt1")) : nullptr;
            auto* btn1 = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("btn1")) : nullptr;
            if (!edt1 || !btn1) {
                confirmed = false;
                if (dialog) dialog->close();
                return;
            }
            edt1->setText(QStringLiteral("1"));
            btn1->click();
        });
        form.btn11Click();
        painted = SettleUntilPainted(list, before) && painted;
        state.PauseTiming();
        form.ShowEdit(form.Session().Delete(t, "1"));
        form.FillRecordList(t);
        ShowType(form, t);
        g_prompt.asked.clear();
        state.ResumeTiming();
    }
    if (!painted || !confirmed || form.Doc().RecordCounts[t] != count)
        state.SkipWithError(
            ("the window did not append the record: " + g_prompt.asked.toStdString() + " painted " +
             std::to_string(painted) + " confirmed " + std::to_string(confirmed))
                .c_str());
}
void AppendOneFew(benchmark::State& state)
{
    AppendOne(state, kFewCompact);
}
void AppendOneHuge(benchmark::State& state)
{
    AppendOne(state, kHugeCompact);
}

// ＋1 to every field of every record of the ten million, from the window
// (the range given, every field checked, the confirmation answered), against
// the session's call on the same records and fields alone, its history
// recording included.
void CheckEveryField(TMainForm& form)
{
    for (int f = 0; f < form.chklst1->count(); ++f)
        form.chklst1->item(f)->setCheckState(Qt::Checked);
}

void BatchFromWindow(benchmark::State& state)
{
    TMainForm& form = Form();
    ShowType(form, kHugeCompact);
    CheckEveryField(form);
    form.rb2->setChecked(true);
    form.rb2Click();
    form.edt4->setText(QStringLiteral("0"));
    form.edt5->setText(QString::number(kHugeCount - 1));
    form.edt3->setText(QStringLiteral("1"));
    form.cbb3->setCurrentIndex(0);
    g_prompt.confirm = true;
    const std::string before = FieldLine(form.Doc(), kHugeCompact, kHugeCount - 1, 1);
    for (auto _ : state) {
        form.btn8Click();
        Settle();
    }
    g_prompt.confirm = false;
    if (FieldLine(form.Doc(), kHugeCompact, kHugeCount - 1, 1) == before)
        state.SkipWithError(("the batch changed nothing: " + g_prompt.asked.toStdString()).c_str());
    g_prompt.asked.clear();
    form.rb1->setChecked(true);
    form.rb1Click();
}

void BatchSessionCall(benchmark::State& state)
{
    TMainForm& form = Form();
    AssignRequest request;
    request.type = kHugeCompact;
    request.op = BatchOperator::Add;
    request.operand = "1";
    request.range = true;
    request.from = "0";
    request.to = std::to_string(kHugeCount - 1);
    for (int f = 0; f < static_cast<int>(form.Doc().FieldTables[kHugeCompact].size()); ++f)
        request.fields.push_back(f);
    for (auto _ : state)
        if (!form.Session().Assign(request)) state.SkipWithError("the session refused the batch");
}

// The window reading the large layout and pair again after the layout file
// changed, from the timer firing until the field list has painted.
void ReloadLayout(benchmark::State& state)
{
    TMainForm& form = Form();
    form.cbb1->setCurrentIndex(kGlobalType);
    Settle();
    auto* follower = form.findChild<LayoutFollower*>(QStringLiteral("LayoutFollower"));
    if (!follower) {
        state.SkipWithError("the window does not follow its layout");
        return;
    }
    // The timer's reload keeps unsaved edits and reads nothing; the batch,
    // append and delete benchmarks, which may run before this one, leave
    // some. Reading again as the button does sets them aside first.
    if (form.IsModified()) {
        follower->Reload(true);
        Settle();
    }
    PaintCounter list(form.chklst1->viewport());
    bool painted = true;
    for (auto _ : state) {
        const int before = list.paints;
        // What the timer's firing does.
        follower->Reload(false);
        painted = SettleUntilPainted(list, before) && painted;
    }
    if (!painted || form.CurrentType() != kGlobalType || form.cbb1->count() != kLargeTypeCount ||
        !form.stat1->currentMessage().contains(QStringLiteral("已重新读取")) ||
        !g_prompt.asked.isEmpty())
        state.SkipWithError("the window did not read the layout and the pair again");
}

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("ChooseFewCompact", ChooseFewCompact),
                    benchmark::RegisterBenchmark("ChooseHugeCompact", ChooseHugeCompact),
                    benchmark::RegisterBenchmark("DeleteOneFew", DeleteOneFew),
                    benchmark::RegisterBenchmark("DeleteOneHuge", DeleteOneHuge),
                    benchmark::RegisterBenchmark("AppendOneFew", AppendOneFew),
                    benchmark::RegisterBenchmark("AppendOneHuge", AppendOneHuge)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("BatchFromWindow", BatchFromWindow),
                    benchmark::RegisterBenchmark("BatchSessionCall", BatchSessionCall)})
        b->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto* b : {benchmark::RegisterBenchmark("ChooseSmallType", ChooseSmallType),
                    benchmark::RegisterBenchmark("ChooseLargeType", ChooseLargeType),
                    benchmark::RegisterBenchmark("ChooseWideRecord", ChooseWideRecord),
                    benchmark::RegisterBenchmark("ChooseWideRecordBytes", ChooseWideRecordBytes),
                    benchmark::RegisterBenchmark("WindowScan", WindowScan)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    // Last: it replaces the window's document (with the same files' contents).
    benchmark::RegisterBenchmark("ReloadLayout", ReloadLayout)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Windows paint on the next pass of the event loop, not after Qt's default
    // 5 ms wait for more updates, so that a frame measures the work alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    const int status = RunBenchmarks(argc, argv, Register);
    g_form.reset();
    SetPrompt(nullptr);
    return status;
}
