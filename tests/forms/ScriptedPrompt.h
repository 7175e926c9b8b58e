#pragma once

// Answering the windows' questions from a script, and driving the real modal
// dialogs that a test lets open, so that a missing or extra dialog fails fast.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "forms/Prompt.h"

namespace corbelle::test {

// Installs itself as the prompt for its lifetime. Every question takes the
// next answer queued for its kind; a question with none queued is recorded in
// `unexpected` and answered as cancelled.
class ScriptedPrompt : public Prompt {
public:
    ScriptedPrompt() { SetPrompt(this); }
    ~ScriptedPrompt() override
    {
        if (&CurrentPrompt() == this) SetPrompt(nullptr);
    }
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    QStringList messages;  // plain messages, in order
    QStringList errors;    // general error boxes, in order
    // Every call, as "Kind|argument|argument", in order.
    QStringList calls;
    QStringList unexpected;

    ScriptedPrompt& AnswerInput(const QString& text)
    {
        m_inputs.push_back({true, text});
        return *this;
    }
    // The input box's Cancel: the preset comes back.
    ScriptedPrompt& CancelInput()
    {
        m_inputs.push_back({false, {}});
        return *this;
    }
    ScriptedPrompt& AnswerConfirm(bool ok)
    {
        m_confirms.push_back(ok);
        return *this;
    }
    // A file dialog's answer; an empty path is the dialog cancelled.
    ScriptedPrompt& AnswerFile(const QString& path)
    {
        m_files.push_back(path);
        return *this;
    }
    // The unsaved-changes question; `during` runs before the answer is given.
    ScriptedPrompt& AnswerUnsaved(UnsavedChoice choice, std::function<void()> during = {})
    {
        m_unsaved.push_back({choice, std::move(during)});
        return *this;
    }

    // A question with choices: the index of the one chosen, -1 for Cancel.
    ScriptedPrompt& AnswerChoice(int choice)
    {
        m_choices.push_back(choice);
        return *this;
    }

    // Answers queued but never asked for.
    int Unused() const
    {
        return static_cast<int>(m_inputs.size() + m_confirms.size() + m_files.size() +
                                m_unsaved.size() + m_choices.size());
    }

    void Message(QWidget*, const QString& text) override
    {
        calls << QStringLiteral("Message|") + text;
        messages << text;
    }
    void ErrorBox(QWidget*, const QString& text) override
    {
        calls << QStringLiteral("ErrorBox|") + text;
        errors << text;
    }
    InputAnswer InputBox(QWidget*, const QString& caption, const QString& prompt,
                         const QString& preset) override
    {
        calls << QStringList{QStringLiteral("InputBox"), caption, prompt, preset}.join('|');
        if (m_inputs.empty()) {
            unexpected << calls.back();
            return {false, preset};
        }
        InputAnswer answer = m_inputs.front();
        m_inputs.pop_front();
        if (!answer.accepted) answer.text = preset;
        return answer;
    }
    bool Confirm(QWidget*, const QString& text, const QString& caption) override
    {
        calls << QStringList{QStringLiteral("Confirm"), text, caption}.join('|');
        if (m_confirms.empty()) {
            unexpected << calls.back();
            return false;
        }
        const bool ok = m_confirms.front();
        m_confirms.pop_front();
        return ok;
    }
    QString OpenFileName(QWidget*, const QString& filter, const QString& dir) override
    {
        return File(QStringLiteral("OpenFileName"), filter, dir);
    }
    QString SaveFileName(QWidget*, const QString& filter, const QString& dir) override
    {
        return File(QStringLiteral("SaveFileName"), filter, dir);
    }
    UnsavedChoice AskUnsaved(QWidget*) override
    {
        calls << QStringLiteral("AskUnsaved");
        if (m_unsaved.empty()) {
            unexpected << calls.back();
            return UnsavedChoice::Cancel;
        }
        auto [choice, during] = std::move(m_unsaved.front());
        m_unsaved.pop_front();
        if (during) during();
        return choice;
    }

    int Choose(QWidget*, const QString& text, const QStringList& choices) override
    {
        calls << QStringList{QStringLiteral("Choose"), text, choices.join('/')}.join('|');
        if (m_choices.empty()) {
            unexpected << calls.back();
            return -1;
        }
        const int choice = m_choices.front();
        m_choices.pop_front();
        return choice;
    }

private:
    QString File(const QString& kind, const QString& filter, const QString& dir)
    {
        calls << QStringList{kind, filter, dir}.join('|');
        if (m_files.empty()) {
            unexpected << calls.back();
            return {};
        }
        QString path = m_files.front();
        m_files.pop_front();
        return path;
    }

    std::deque<InputAnswer> m_inputs;
    std::deque<bool> m_confirms;
    std::deque<int> m_choices;
    std::deque<QString> m_files;
    std::deque<std::pair<UnsavedChoice, std::function<void()>>> m_unsaved;
};

// Runs one step on each modal window that opens, in order. A window that opens
// with no step left, a step whose window never opens, and a window that a
// step leaves open past the deadline are closed and reported in Problem(),
// so that no test hangs on a dialog.
class ModalDriver {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalDriver(int deadlineMs = 5000) : m_deadlineMs(deadlineMs)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& Then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }

    // Empty when every step ran on a window of its own and nothing else opened.
    QString Problem() const
    {
        if (!m_problem.isEmpty()) return m_problem;
        if (!m_steps.empty())
            return QStringLiteral("%1 modal window(s) never opened").arg(m_steps.size());
        return {};
    }

private:
    struct Open {
        QPointer<QWidget> window;
        QElapsedTimer since;
    };

    void Poll()
    {
        // Windows that steps ran on, while they stay open (a step may open
        // another over its own).
        std::erase_if(m_open, [](const Open& o) { return !o.window || !o.window->isVisible(); });
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible()) return;
        for (const Open& o : m_open) {
            if (o.window == w) {
                if (o.since.elapsed() > m_deadlineMs) {
                    m_problem += QStringLiteral("%1 stayed open; ").arg(w->objectName());
                    Close(w);
                }
                return;
            }
        }
        if (m_steps.empty()) {
            m_problem +=
                QStringLiteral("unexpected %1 \"%2\"; ").arg(w->objectName(), w->windowTitle());
            Close(w);
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_open.push_back({w, {}});
        m_open.back().since.start();
        // The step runs outside this timer's slot, so that polling goes on
        // while it runs and a window the step opens is seen too.
        QMetaObject::invokeMethod(
            &m_timer,
            [this, step = std::move(step), window = QPointer<QWidget>(w)] {
                if (!window) return;
                step(window);
                if (window && QTest::currentTestFailed() && window->isVisible()) Close(window);
                // A dialog that is reused opens again as the same window.
                std::erase_if(m_open, [&](const Open& o) {
                    return o.window == window && !window->isVisible();
                });
            },
            Qt::QueuedConnection);
    }

    static void Close(QWidget* w)
    {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }

    int m_deadlineMs;
    QTimer m_timer;
    std::deque<Step> m_steps;
    std::vector<Open> m_open;
    QString m_problem;
};

// A control by objectName; a missing one fails the whole run at once.
template <typename T>
T* Child(QObject* window, const char* name)
{
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) qFatal("no %s in %s", name, qPrintable(window->objectName()));
    return child;
}

}  // namespace corbelle::test
