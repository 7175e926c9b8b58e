#include "forms/Unit1.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "forms/FirstUse.h"
#include "forms/FixedRowList.h"
#include "forms/RecordFinder.h"
#include "forms/RecordLabelModel.h"

namespace corbelle {

TFormSelectRef* FormSelectRef = nullptr;

// "-1未选择" followed by the record labels of one type, built as the box asks
// for them.
class ReferenceChoiceModel : public QAbstractListModel {
public:
    explicit ReferenceChoiceModel(QObject* parent) : QAbstractListModel(parent) {}

    // Binds the list to doc's type t; Reset(nullptr, -1) lets go of the document.
    void Reset(const Document* doc, int t)
    {
        beginResetModel();
        delete m_labels;
        m_labels = doc != nullptr ? new RecordLabelModel(*doc, this) : nullptr;
        if (m_labels != nullptr) m_labels->Reset(t);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid()) return 0;
        return 1 + (m_labels != nullptr ? m_labels->rowCount() : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        if (index.row() == 0) return QStringLiteral("-1未选择");
        if (m_labels == nullptr) return {};
        return m_labels->data(m_labels->index(index.row() - 1), role);
    }

private:
    RecordLabelModel* m_labels = nullptr;
};

TFormSelectRef::TFormSelectRef(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelectRef"));
    setWindowTitle(QStringLiteral("FormSelectRef"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    move(523, 306);
    setFixedSize(283, 124);

    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(16, 16, 249, 17);

    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setGeometry(16, 40, 145, 21);
    // Neither the box nor its list may measure every entry: a label is built
    // only when it is shown.
    cbb1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    UseFixedRowList(cbb1);
    m_choices = new ReferenceChoiceModel(this);
    cbb1->setModel(m_choices);
    // Typing part of a label offers the records that hold it, as the record
    // box does; the entries start after "-1未选择".
    m_finder = new RecordFinder(nullptr, cbb1, this, 1);

    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(192, 48, 75, 25);
    btn1->setDefault(true);

    btn2 = new QPushButton(QStringLiteral("取消"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setGeometry(192, 80, 75, 25);

    connect(btn1, &QPushButton::clicked, this, &TFormSelectRef::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TFormSelectRef::btn2Click);
}

TFormSelectRef::~TFormSelectRef()
{
    if (FormSelectRef == this) FormSelectRef = nullptr;
}

int TFormSelectRef::ChooseReference(const Document& doc, int refType, int fieldNo, int value)
{
    m_openedValue = static_cast<std::int16_t>(value);
    lbl1->setText(QStringLiteral("选择第%1项的引用项：").arg(fieldNo));
    setWindowTitle(m_lastChoiceText + QStringLiteral("编辑"));

    m_choices->Reset(&doc, refType);
    m_finder->Reset(&doc, refType);
    // A value past the last record has no entry: nothing is chosen, and
    // accepting then answers the value unchanged.
    const int entry = m_openedValue < 0 ? 0 : m_openedValue + 1;
    cbb1->setCurrentIndex(entry < cbb1->count() ? entry : -1);

    exec();

    const int chosen = cbb1->currentIndex();
    // The entry's text, never what was typed to find it.
    m_lastChoiceText = chosen < 0 ? QString() : cbb1->itemText(chosen);
    // The document may change or go before the next opening.
    m_choices->Reset(nullptr, -1);
    m_finder->Reset(nullptr, -1);
    return chosen < 0 ? m_openedValue : chosen - 1;
}

void TFormSelectRef::btn1Click()
{
    accept();
}

void TFormSelectRef::keyPressEvent(QKeyEvent* event)
{
    // Escape is 取消: the value the chooser opened with stays. Closing by the
    // window frame keeps the current choice, as 确定 does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        btn2Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormSelectRef::btn2Click()
{
    const int entry = m_openedValue + 1;
    cbb1->setCurrentIndex(entry >= 0 && entry < cbb1->count() ? entry : -1);
    reject();
}

int ChooseReference(const Document& doc, int refType, int fieldNo, int value, QWidget* parent)
{
    return MadeOnFirstUse(FormSelectRef, parent).ChooseReference(doc, refType, fieldNo, value);
}

}  // namespace corbelle
