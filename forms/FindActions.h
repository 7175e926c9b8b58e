#pragma once

#include <QLineEdit>
#include <QString>

#include "core/Document.h"

class QAction;
class QListWidget;

namespace corbelle {

class TMainForm;

// The box over the field list: narrows the list to the fields whose name
// holds the typed text. Lines are only hidden, so every slot keeps its row,
// its check mark and its place in the batch assignment.
class FieldFilterBox : public QLineEdit {
    Q_OBJECT

public:
    FieldFilterBox(const Document& doc, QListWidget* list, QWidget* parent);
    // Narrows the list again, after it was filled with type t's fields.
    void Apply(int t);

private:
    const Document& m_doc;
    QListWidget* m_list;
    int m_type = -1;
};

// The window's finding and view commands, as actions with their shortcuts:
// 查找 (Ctrl+F, into the record box), 转到记录 (Ctrl+G, a record by number),
// 字段列表, 表格 and 字节 (which view the right pane shows).
struct FindActions {
    QAction* find = nullptr;
    QAction* goToRecord = nullptr;
    QAction* fieldList = nullptr;
    QAction* table = nullptr;
    QAction* bytes = nullptr;
};
FindActions InstallFindActions(TMainForm& window);

// Why 查找 and 转到记录 cannot choose another record (nothing read, a type of
// one record or none), for the status bar; empty when they can.
[[nodiscard]] QString WhyNoOtherRecord(const TMainForm& window);

// 转到记录: asks for a record number and shows that record of the current type.
void GoToRecord(TMainForm& window);

}  // namespace corbelle
