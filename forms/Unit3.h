#pragma once

#include <QDialog>

#include "core/Document.h"
#include "core/Messages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corbelle {

// Appends copies of a template record (record 0 or one chosen by its label)
// to one type.
class TFormAdditem : public QDialog {
    Q_OBJECT

public:
    explicit TFormAdditem(QWidget* parent = nullptr);
    ~TFormAdditem() override;

    // Prepares the dialog for type t and shows it modally; true when records
    // were appended.
    [[nodiscard]] bool ShowAddItem(Document& doc, int t, Messages& messages);

    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QLabel* lbl2 = nullptr;
    QComboBox* cbb1 = nullptr;
    QCheckBox* chk1 = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;

public slots:
    void rb1Click();
    void btn1Click();
    void btn2Click();

private:
    Document* m_doc = nullptr;
    Messages* m_messages = nullptr;
    int m_type = -1;
};

extern TFormAdditem* FormAdditem;

// Runs the dialog, creating FormAdditem (owned by parent) when there is none.
[[nodiscard]] bool ShowAddItem(Document& doc, int t, Messages& messages, QWidget* parent = nullptr);

}  // namespace corbelle
