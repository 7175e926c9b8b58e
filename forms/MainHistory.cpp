// The main window's history: 撤销 and 重做, the steps they take shown, and
// the question asked before an edit too large for the history.
#include "forms/MainHistory.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>

#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordFinder.h"
#include "forms/RecordLabelModel.h"
#include "forms/RecordTable.h"

namespace corbelle {

namespace {

constexpr int kStatusMilliseconds = 10000;

QString SizeText(std::size_t bytes)
{
    const auto size = static_cast<double>(bytes);
    if (bytes < 1024) return QStringLiteral("%1 字节").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KiB").arg(size / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(size / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

void TMainForm::ShowHistoryStep(const EditOutcome& outcome, const QString& verb)
{
    if (!outcome) return;
    const EditChange& change = outcome.change;
    const int t = change.type;
    if (change.labels) InvalidateLabelsOf(change);
    if (cbb1->currentIndex() != t) {
        // Another type: shown as when the user chooses it, marks cleared.
        cbb1->setCurrentIndex(t);
    } else if (change.recordCount || cbb2->count() != Doc().RecordCounts[t]) {
        FillRecordList(t);
    }
    const int k = outcome.shownRecord;
    if (t != 0 && k >= 0 && k < cbb2->count() && cbb2->currentIndex() != k)
        cbb2->setCurrentIndex(k);
    // The record chosen keeps its marks; its lines show the bytes as they are now.
    RefreshFieldList(t, t == 0 ? 0 : cbb2->currentIndex());
    if (m_table) m_table->Changed(change);
    stat1->showMessage(verb + QLatin1Char(' ') + FromGbk(outcome.message), kStatusMilliseconds);
    setWindowModified(IsModified());
    emit HistoryChanged();
    // Now that the step's type is shown: whatever follows the document sees it.
    emit DocumentEdited(change);
}

void TMainForm::UndoClick()
{
    Guarded(this, [this] {
        if (m_session.CanUndo()) ShowHistoryStep(m_session.Undo(), QStringLiteral("已撤销"));
    });
}

void TMainForm::RedoClick()
{
    Guarded(this, [this] {
        if (m_session.CanRedo()) ShowHistoryStep(m_session.Redo(), QStringLiteral("已重做"));
    });
}

void InstallEditMenu(TMainForm& window)
{
    QMenu* edit = MainMenu(window, "menuEdit", QStringLiteral("编辑(&E)"));
    // 撤销 and 重做 come first, whatever other items the menu has.
    QAction* first = edit->actions().isEmpty() ? nullptr : edit->actions().first();
    auto* undo = new QAction(QStringLiteral("撤销"), edit);
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = new QAction(QStringLiteral("重做"), edit);
    redo->setObjectName(QStringLiteral("actionRedo"));
    redo->setShortcut(QKeySequence::Redo);
    edit->insertAction(first, undo);
    edit->insertAction(first, redo);
    if (first != nullptr) edit->insertSeparator(first);
    QObject::connect(undo, &QAction::triggered, &window, &TMainForm::UndoClick);
    QObject::connect(redo, &QAction::triggered, &window, &TMainForm::RedoClick);

    const auto update = [&window, undo, redo] {
        const EditSession& session = window.Session();
        const QString undoStep = FromGbk(session.UndoDescription());
        const QString redoStep = FromGbk(session.RedoDescription());
        undo->setText(undoStep.isEmpty() ? QStringLiteral("撤销")
                                         : QStringLiteral("撤销 ") + undoStep);
        redo->setText(redoStep.isEmpty() ? QStringLiteral("重做")
                                         : QStringLiteral("重做 ") + redoStep);
        undo->setEnabled(session.CanUndo());
        redo->setEnabled(session.CanRedo());
    };
    QObject::connect(&window, &TMainForm::HistoryChanged, undo, update);
    update();

    window.Session().SetOversizeQuestion([&window](std::size_t bytes, std::size_t bound) {
        return CurrentPrompt().Confirm(
            &window,
            QStringLiteral("这项修改要 %1 才能撤销，超过撤销记录的上限 %2。"
                           "继续的话，它和之前的修改都不能撤销。要继续吗？")
                .arg(SizeText(bytes), SizeText(bound)),
            QStringLiteral("警告"));
    });
}

}  // namespace corbelle
