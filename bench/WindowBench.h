#pragma once

// What the window benchmarks share: a prompt that never waits for a user, the
// main window opened on the large pair, and waiting for a widget to paint.

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle::bench {

// Nothing may wait for a user here: every question is answered at once and
// remembered, so that a benchmark that met one fails instead of hanging.
class BenchPrompt : public Prompt {
public:
    void Message(QWidget*, const QString& text) override { asked = text; }
    void ErrorBox(QWidget*, const QString& text) override { asked = text; }
    InputAnswer InputBox(QWidget*, const QString&, const QString& prompt,
                         const QString& preset) override
    {
        if (!input.isEmpty()) return {true, input};
        asked = prompt;
        return {false, preset};
    }
    bool Confirm(QWidget*, const QString& text, const QString&) override
    {
        if (confirm) return true;
        asked = text;
        return false;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    UnsavedChoice AskUnsaved(QWidget*) override { return UnsavedChoice::Discard; }

    QString asked;
    QString input;         // when set, the answer to every input box
    bool confirm = false;  // when set, every confirmation is answered yes
};

inline void Settle()
{
    QCoreApplication::processEvents();
}

// The main window shown (at `size`, when given) with the large pair read;
// raises when the reading asked anything or did not give every type.
inline std::unique_ptr<TMainForm> ShowLargePair(BenchPrompt& prompt, QSize size = {})
{
    SetPrompt(&prompt);
    auto form = std::make_unique<TMainForm>(FromPath(LayoutPath()));
    if (size.isValid()) form->resize(size);
    form->show();
    form->edt1->setText(FromPath(DataPath()));
    form->edt2->setText(FromPath(IndexPath()));
    form->btn9Click();
    Settle();
    if (!prompt.asked.isEmpty() || form->cbb1->count() != kLargeTypeCount)
        throw std::runtime_error("the window did not read the large pair: " +
                                 prompt.asked.toStdString());
    return form;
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

// The longest the event loop went without answering a timer that asks every
// few milliseconds: what a user typing or moving the mouse would wait.
class LatencyProbe : public QObject {
public:
    LatencyProbe()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_worst = std::max(m_worst, m_since.restart()); });
    }
    void Start()
    {
        m_worst = 0;
        m_since.start();
        m_timer.start();
    }
    // Milliseconds; the time since the last answer counts too.
    qint64 Stop()
    {
        m_timer.stop();
        return std::max(m_worst, m_since.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

// Runs the event loop until `counter` has seen a paint after `before`.
inline bool SettleUntilPainted(const PaintCounter& counter, int before)
{
    for (int pass = 0; pass < 100; ++pass) {
        if (counter.paints > before) return true;
        Settle();
    }
    return counter.paints > before;
}

}  // namespace corbelle::bench
