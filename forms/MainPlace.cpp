// Where the user is in the main window: the type, the record and the field
// shown, the check marks, the view and the status bar, as the window's
// feature files read and move them.
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

#include "forms/Main.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"

namespace corbelle {

int TMainForm::CurrentType() const
{
    return cbb1->currentIndex();
}

int TMainForm::CurrentRecord() const
{
    return cbb2->currentIndex();
}

void TMainForm::ShowType(int t)
{
    if (t != cbb1->currentIndex()) cbb1->setCurrentIndex(t);
}

void TMainForm::ShowRecord(int k)
{
    if (k >= 0 && k < cbb2->count() && k != cbb2->currentIndex()) cbb2->setCurrentIndex(k);
}

bool TMainForm::CanChooseRecord() const
{
    return cbb2->isEnabled();
}

void TMainForm::FocusRecordBox()
{
    if (!cbb2->isEnabled()) return;
    cbb2->setFocus(Qt::ShortcutFocusReason);
    if (cbb2->isEditable()) cbb2->lineEdit()->selectAll();
}

void TMainForm::SelectField(int f)
{
    if (f < 0 || f >= chklst1->count()) return;
    chklst1->setCurrentRow(f);
    // The table, when it is shown, shows the same cell, as far as its filter lets it.
    if (CurrentView() != kTableView) return;
    RecordTable& table = *Table();
    const int row = table.Model()->RowOf(CurrentType() == 0 ? 0 : CurrentRecord());
    if (row < 0 || f >= table.Model()->columnCount()) return;
    const QModelIndex cell = table.Model()->index(row, f);
    table.View()->setCurrentIndex(cell);
    table.View()->scrollTo(cell);
}

void TMainForm::EditField(int k, int f)
{
    const int t = CurrentType();
    if (!Doc().HasField(t, f) || !Doc().HasRecord(t, k)) return;
    // Type 0 is shown through its record 0 only; the field list shows the
    // record edited otherwise.
    if (t != 0) ShowRecord(k);
    if (chklst1->count() <= f) return;
    EditRecordField(t, k, f);
}

void TMainForm::HighlightField(int f, const QColor& colour, const QString& tip)
{
    if (f < 0 || f >= chklst1->count()) return;
    QListWidgetItem* item = chklst1->item(f);
    item->setBackground(colour);
    item->setToolTip(tip);
}

void TMainForm::ClearFieldHighlights()
{
    for (int f = 0; f < chklst1->count(); ++f) {
        QListWidgetItem* item = chklst1->item(f);
        if (item->data(Qt::BackgroundRole).isValid()) item->setData(Qt::BackgroundRole, QVariant());
        if (item->data(Qt::ToolTipRole).isValid()) item->setData(Qt::ToolTipRole, QVariant());
    }
}

void TMainForm::RedrawRecordBox()
{
    cbb2->update();
}

bool TMainForm::CanSave() const
{
    return btn10->isEnabled();
}

void TMainForm::ShowStatus(const QString& text, int milliseconds)
{
    stat1->showMessage(text, milliseconds);
}

void TMainForm::AddStatusWidget(QWidget* widget)
{
    widget->setParent(stat1);
    stat1->addPermanentWidget(widget);
}

int TMainForm::CurrentView() const
{
    return tab1->currentIndex();
}

void TMainForm::AddView(QWidget* page, const QString& title)
{
    tab1->addTab(page, title);
}

void TMainForm::ShowView(int view)
{
    tab1->setCurrentIndex(view);
}

}  // namespace corbelle
