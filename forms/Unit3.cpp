/*
 * Runs the modal dialog that appends records to one type. ShowAddItem sets up the template list,
 * the count and the numbering box for the type, then waits in exec() while btn1Click asks the
 * session for the append. An outcome that ends the dialog is kept in m_outcome and handed back
 * after exec(); without one the caller gets Cancelled. The session pointer is valid during that
 * run alone, while the template model is kept for the next opening.
 */
#include "forms/Unit3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

#include "core/Error.h"
#include "core/RecordNumbering.h"
#include "forms/FirstUse.h"
#include "forms/FixedRowList.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordLabelModel.h"

namespace corbelle {

TFormAdditem* FormAdditem = nullptr;

TFormAdditem::TFormAdditem(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAdditem"));
    setWindowTitle(QStringLiteral("增加项目"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    move(192, 143);
    setFixedSize(308, 151);

    rb1 = new QRadioButton(QStringLiteral("自动缺省值"), this);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb1->setGeometry(16, 8, 89, 17);
    // Matches cbb1 being disabled further down: the template list is of use in the other mode
    // only.
    rb1->setChecked(true);

    rb2 = new QRadioButton(QStringLiteral("模板缺省值"), this);
    rb2->setObjectName(QStringLiteral("rb2"));
    rb2->setGeometry(16, 32, 89, 17);

    lbl2 = new QLabel(QStringLiteral("模板："), this);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    lbl2->move(24, 56);

    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setGeometry(64, 56, 97, 21);
    cbb1->setEnabled(false);
    // Labels are built only when shown, however many records the type has.
    cbb1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    UseFixedRowList(cbb1);

    chk1 = new QCheckBox(QStringLiteral("自动设置第一条目值"), this);
    chk1->setObjectName(QStringLiteral("chk1"));
    chk1->setGeometry(16, 88, 145, 17);

    lbl1 = new QLabel(QStringLiteral("增加项数"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->move(16, 112);

    edt1 = new QLineEdit(QStringLiteral("0"), this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setGeometry(80, 112, 81, 21);

    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(216, 16, 75, 25);
    btn1->setDefault(true);

    btn2 = new QPushButton(QStringLiteral("取消"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setGeometry(216, 48, 75, 25);

    connect(rb1, &QRadioButton::clicked, this, &TFormAdditem::rb1Click);
    connect(rb2, &QRadioButton::clicked, this, &TFormAdditem::rb1Click);
    connect(btn1, &QPushButton::clicked, this, &TFormAdditem::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TFormAdditem::btn2Click);
}

TFormAdditem::~TFormAdditem()
{
    if (FormAdditem == this) FormAdditem = nullptr;
}

EditOutcome TFormAdditem::ShowAddItem(EditSession& session, int t)
{
    // Serves as the answer for an unknown type, as the starting value of m_outcome, and as what
    // m_outcome is put back to at the end.
    EditOutcome cancelled;
    cancelled.status = EditStatus::Cancelled;
    if (!session.Doc().HasType(t)) return cancelled;

    // One label model for every opening on the same document.
    if (m_templates == nullptr || m_templatesDoc != &session.Doc()) {
        auto* templates = new RecordLabelModel(session.Doc(), cbb1);
        // QComboBox::setModel deletes the old model itself when the box is its parent. The
        // QPointer turns null in that case and the delete below does nothing; a plain pointer
        // would be deleted twice.
        const QPointer<QAbstractItemModel> previous = cbb1->model();
        cbb1->setModel(templates);
        delete previous.data();
        m_templates = templates;
        m_templatesDoc = &session.Doc();
    }
    // Needed even when the model is reused, since the previous opening ended by resetting it to
    // -1. No template is chosen after this until the user picks one.
    m_templates->Reset(t);
    cbb1->setCurrentIndex(-1);

    m_session = &session;
    m_outcome = cancelled;
    m_type = t;
    // setChecked does not emit clicked, so the slot is called by hand to disable the template list
    // again after an opening that ended in template mode.
    rb1->setChecked(true);
    rb1Click();
    edt1->setText(QStringLiteral("0"));
    ShowNumberFirst(NumberFirstRefusal(session.Doc(), t));

    exec();
    // The document may change or go before the next opening.
    m_templates->Reset(-1);
    m_session = nullptr;
    // Hands the outcome to the caller and leaves Cancelled behind, so nothing of this append stays
    // in the reused dialog.
    return std::exchange(m_outcome, cancelled);
}

// The user's tick is saved before the box is switched off, and only while it is enabled. Ticked
// for type A, refused for B, allowed for C: B shows it unticked but m_numberFirstWanted stays
// true, so C shows it ticked again. Reading it while disabled would record the forced untick as
// the user's choice.
void TFormAdditem::ShowNumberFirst(const std::string& refusal)
{
    // A first field that cannot be numbered: the box is off, says why and
    // counts as unchecked; the user's own choice comes back with a type whose
    // first field can be numbered.
    if (chk1->isEnabled()) m_numberFirstWanted = chk1->isChecked();
    chk1->setEnabled(refusal.empty());
    chk1->setChecked(refusal.empty() && m_numberFirstWanted);
    chk1->setToolTip(refusal.empty() ? QString() : FromGbk(refusal));
}

void TFormAdditem::rb1Click()
{
    cbb1->setEnabled(!rb1->isChecked());
}

void TFormAdditem::btn1Click()
{
    Guarded(this, [this] {
        if (m_session == nullptr) return;
        // -1 stands for no chosen template. It is also passed when template mode is on but nothing
        // is picked, and an entry left in the disabled list is ignored. The list has no extra
        // first line, so its index is the record number.
        int templ = -1;
        if (rb2->isChecked() && cbb1->currentIndex() >= 0) templ = cbb1->currentIndex();
        // The count goes over as typed text, in GBK; reading it as a number is left to Append.
        EditOutcome outcome = m_session->Append(m_type, templ, ToGbk(edt1->text()),
                                                chk1->isEnabled() && chk1->isChecked());
        // An error (a count that does not parse) keeps the dialog open.
        if (outcome.status == EditStatus::Failed) throw Error(outcome.message);
        // A cancelled append leaves the dialog open with its input intact. Any outcome past this
        // point, refusals included, is kept for the caller and closes the dialog.
        if (outcome.status == EditStatus::Cancelled) return;
        m_outcome = std::move(outcome);
        accept();
    });
}

void TFormAdditem::btn2Click()
{
    reject();
}

EditOutcome ShowAddItem(EditSession& session, int t, QWidget* parent)
{
    return MadeOnFirstUse(FormAdditem, parent).ShowAddItem(session, t);
}

}  // namespace corbelle
