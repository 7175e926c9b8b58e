#pragma once

#include <QDialog>
#include <string>

#include "core/EditSession.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corbelle {

class RecordLabelModel;

// Appends copies of a template record (record 0 or one chosen by its label)
// to one type.
class TFormAdditem : public QDialog {
    Q_OBJECT

public:
    explicit TFormAdditem(QWidget* parent = nullptr);
    ~TFormAdditem() override;

    // Prepares the dialog for type t and shows it modally. The outcome of the
    // append that closed it (done, or refused with its message), Cancelled
    // when it was closed without one.
    [[nodiscard]] EditOutcome ShowAddItem(EditSession& session, int t);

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
    // Enables chk1 or turns it off with the reason (GBK) as its tooltip.
    void ShowNumberFirst(const std::string& refusal);

    EditSession* m_session = nullptr;
    RecordLabelModel* m_templates = nullptr;   // cbb1's entries, owned by cbb1
    const Document* m_templatesDoc = nullptr;  // the document they list
    EditOutcome m_outcome;
    int m_type = -1;
    bool m_numberFirstWanted = false;  // chk1 as the user last left it
};

extern TFormAdditem* FormAdditem;

// Runs the dialog, creating FormAdditem (owned by parent) when there is none.
[[nodiscard]] EditOutcome ShowAddItem(EditSession& session, int t, QWidget* parent = nullptr);

}  // namespace corbelle
