// The main window on the large pair, offscreen: choosing a type of 100,000
// labelled records against one of 100, and choosing another record of a type
// of 2,000 fields, each until the window has painted what it shows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/FieldDisplay.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace {

using namespace corbelle;
using namespace corbelle::bench;

// Nothing may wait for a user here: every question is answered at once and
// remembered, so that a benchmark that met one fails instead of hanging.
class BenchPrompt : public Prompt {
public:
    void Message(QWidget*, const QString& text) override { asked = text; }
    void ErrorBox(QWidget*, const QString& text) override { asked = text; }
    InputAnswer InputBox(QWidget*, const QString&, const QString& prompt,
                         const QString& preset) override
    {
        asked = prompt;
        return {false, preset};
    }
    bool Confirm(QWidget*, const QString& text, const QString&) override
    {
        asked = text;
        return false;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    UnsavedChoice AskUnsaved(QWidget*) override { return UnsavedChoice::Discard; }

    QString asked;
};

BenchPrompt g_prompt;
std::unique_ptr<TMainForm> g_form;

void Settle()
{
    QCoreApplication::processEvents();
}

TMainForm& Form()
{
    if (!g_form) {
        SetPrompt(&g_prompt);
        g_form = std::make_unique<TMainForm>(FromPath(LayoutPath()));
        g_form->show();
        g_form->edt1->setText(FromPath(DataPath()));
        g_form->edt2->setText(FromPath(IndexPath()));
        g_form->btn9Click();
        Settle();
        if (!g_prompt.asked.isEmpty() || g_form->cbb1->count() != kLargeTypeCount)
            throw std::runtime_error("the window did not read the large pair: " +
                                     g_prompt.asked.toStdString());
    }
    return *g_form;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }

private:
    QWidget* m_widget;
};

// Runs the event loop until `counter` has seen a paint after `before`.
bool SettleUntilPainted(const PaintCounter& counter, int before)
{
    for (int pass = 0; pass < 100; ++pass) {
        if (counter.paints > before) return true;
        Settle();
    }
    return counter.paints > before;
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

void Register()
{
    for (auto* b : {benchmark::RegisterBenchmark("ChooseSmallType", ChooseSmallType),
                    benchmark::RegisterBenchmark("ChooseLargeType", ChooseLargeType),
                    benchmark::RegisterBenchmark("ChooseWideRecord", ChooseWideRecord)})
        b->Unit(benchmark::kMillisecond)->UseRealTime();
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
