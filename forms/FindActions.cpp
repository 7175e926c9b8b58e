/*
 * Narrows the field list by name and installs the commands that look for a record or switch the
 * right pane's view. WhyNoOtherRecord decides whether another record can be chosen; both finding
 * commands ask it first and show its reason in the status bar. A view command calls ShowView, and
 * the check marks follow ViewChanged, so they also keep up with a view changed elsewhere.
 */
#include "forms/FindActions.h"

#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>
#include <QTableView>

#include "core/IntegerRule.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"

namespace corbelle {

FieldFilterBox::FieldFilterBox(const Document& doc, QListWidget* list, QWidget* parent)
    : QLineEdit(parent), m_doc(doc), m_list(list)
{
    setObjectName(QStringLiteral("edt7"));
    setPlaceholderText(QStringLiteral("按字段名筛选"));
    setAccessibleName(QStringLiteral("字段名筛选"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this] { Apply(m_type); });
}

// Takes row f as slot f. A row past the type's fields is hidden as soon as there is filter text,
// and shown when the box is empty or holds only blanks.
void FieldFilterBox::Apply(int t)
{
    m_type = t;
    const QString part = text().trimmed();
    const int slotCount = m_doc.HasType(t) ? static_cast<int>(m_doc.FieldTables[t].size()) : 0;
    for (int f = 0; f < m_list->count(); ++f) {
        const bool shown =
            part.isEmpty() ||
            (f < slotCount &&
             FromGbk(m_doc.FieldTables[t][f].Name).contains(part, Qt::CaseInsensitive));
        m_list->item(f)->setHidden(!shown);
    }
}

// The order matters: RecordCounts is indexed only after HasType has accepted the type. The first
// reason that applies is returned, so an empty answer also tells the caller that there are at
// least two records.
QString WhyNoOtherRecord(const TMainForm& window)
{
    if (window.ReadDataPath().isEmpty()) return QStringLiteral("还没有读取存档");
    const int t = window.CurrentType();
    if (!window.Doc().HasType(t)) return QStringLiteral("还没有选择类");
    const int count = window.Doc().RecordCounts[t];
    if (count <= 0) return QStringLiteral("这个类没有项目");
    if (count == 1) return QStringLiteral("这个类只有一个项目");
    if (!window.CanChooseRecord()) return QStringLiteral("这个类只显示第 0 项");
    return {};
}

void GoToRecord(TMainForm& window)
{
    if (const QString why = WhyNoOtherRecord(window); !why.isEmpty()) {
        window.ShowStatus(why);
        return;
    }
    const int t = window.CurrentType();
    const int count = window.Doc().RecordCounts[t];
    const Prompt::InputAnswer answer = CurrentPrompt().InputBox(
        &window, QStringLiteral("转到记录"), QStringLiteral("记录编号（0～%1）：").arg(count - 1),
        QString::number(std::max(window.CurrentRecord(), 0)));
    if (!answer.accepted) return;
    const std::optional<std::int32_t> k = TryParseInteger(ToGbk(answer.text.trimmed()));
    // With 10 records "9" is taken, while "10", "-1" and text that does not parse get the message
    // and leave the record as it was.
    if (!k || *k < 0 || *k >= count) {
        CurrentPrompt().Message(
            &window,
            QStringLiteral("没有第 %1 项：记录编号为 0～%2").arg(answer.text).arg(count - 1));
        return;
    }
    window.ShowRecord(*k);
    // The table shows the record too, when it is shown and the filter lets it.
    RecordTable& table = *window.Table();
    const int row = table.Model()->RowOf(*k);
    // A negative row means that the table does not hold the record now. The current column is
    // kept, and column 0 stands in when the table has no current cell.
    if (row >= 0) {
        const QModelIndex index =
            table.Model()->index(row, std::max(table.View()->currentIndex().column(), 0));
        table.View()->setCurrentIndex(index);
        table.View()->scrollTo(index);
    }
}

FindActions InstallFindActions(TMainForm& window)
{
    FindActions actions;
    QMenu* edit = MainMenu(window, "menuEdit", QStringLiteral("编辑(&E)"));
    QMenu* view = MainMenu(window, "menuView", QStringLiteral("视图(&V)"));
    if (!edit->isEmpty()) edit->addSeparator();
    const auto make = [&window](QMenu* menu, const char* name, const QString& text,
                                const QKeySequence& keys) {
        auto* action = new QAction(text, menu);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        menu->addAction(action);
        // The window gets the action as well as the menu, so the shortcut does not hang on the
        // menu alone.
        window.addAction(action);
        return action;
    };
    actions.find = make(edit, "actionFind", QStringLiteral("查找(&F)"), QKeySequence::Find);
    QObject::connect(actions.find, &QAction::triggered, &window, [&window] {
        if (const QString why = WhyNoOtherRecord(window); !why.isEmpty())
            window.ShowStatus(why);
        else
            window.FocusRecordBox();
    });
    actions.goToRecord = make(edit, "actionGoToRecord", QStringLiteral("转到记录(&G)…"),
                              QKeySequence(Qt::CTRL | Qt::Key_G));
    QObject::connect(actions.goToRecord, &QAction::triggered, &window,
                     [&window] { Guarded(&window, [&] { GoToRecord(window); }); });

    // The group is exclusive by default, so checking one view unchecks the others.
    auto* views = new QActionGroup(&window);
    actions.fieldList = make(view, "actionFieldList", QStringLiteral("字段列表(&L)"),
                             QKeySequence(Qt::CTRL | Qt::Key_1));
    actions.table =
        make(view, "actionTable", QStringLiteral("表格(&T)"), QKeySequence(Qt::CTRL | Qt::Key_2));
    actions.bytes =
        make(view, "actionBytes", QStringLiteral("字节(&B)"), QKeySequence(Qt::CTRL | Qt::Key_3));
    for (QAction* view : {actions.fieldList, actions.table, actions.bytes}) {
        view->setCheckable(true);
        views->addAction(view);
    }
    // Copies the struct of pointers, because this runs again on ViewChanged, after the local one
    // is gone. setChecked does not emit triggered, so following the view does not call ShowView
    // again.
    const auto checkView = [actions](int view) {
        actions.fieldList->setChecked(view == TMainForm::kFieldListView);
        actions.table->setChecked(view == TMainForm::kTableView);
        actions.bytes->setChecked(view == TMainForm::kBytesView);
    };
    // ViewChanged is not connected yet, so the mark of the view already shown is set here.
    checkView(window.CurrentView());
    QObject::connect(actions.fieldList, &QAction::triggered, &window,
                     [&window] { window.ShowView(TMainForm::kFieldListView); });
    QObject::connect(actions.table, &QAction::triggered, &window,
                     [&window] { window.ShowView(TMainForm::kTableView); });
    QObject::connect(actions.bytes, &QAction::triggered, &window,
                     [&window] { window.ShowView(TMainForm::kBytesView); });
    QObject::connect(&window, &TMainForm::ViewChanged, &window, checkView);
    return actions;
}

}  // namespace corbelle
