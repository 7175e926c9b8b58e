// The editing commands of the main window: one field by double-click, the
// check marks, the batch assignment, adding and deleting records, and what
// the window shows of an edit's outcome.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStatusBar>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/ChineseText.h"
#include "core/EditMessages.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/Operations.h"
#include "forms/FieldMarks.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordFinder.h"
#include "forms/RecordLabelModel.h"
#include "forms/RecordTable.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"

namespace corbelle {

namespace {

// Runs a check-mark command under its own guard: whatever goes wrong, the
// user sees only the command's message.
template <typename F>
void GuardedMarks(QWidget* parent, const QString& failure, F&& body)
{
    // The marks are set by the body itself, so a throw midway leaves those already changed as they
    // are; nothing is rolled back here.
    try {
        body();
    } catch (...) {
        CurrentPrompt().Message(parent, failure);
    }
}

// Ten seconds, the same as the default of ShowStatus; ShowEdit uses it when it writes to the
// status bar directly.
constexpr int kStatusMilliseconds = 10000;

}  // namespace

// Recognises the refusal by comparing its message with the texts of edit_text, so a session
// refusal gets a hint only while it carries exactly that text. Any other outcome gives an empty
// string, which ShowEdit takes as no hint.
QString TMainForm::RefusalHint(const EditOutcome& outcome, int t, int f) const
{
    if (outcome.status != EditStatus::Refused || !Doc().HasType(t)) return {};
    // Record numbers start at 0, so a type with 10 records is described as 0 to 9.
    if (outcome.message == edit_text::RangeError())
        return QStringLiteral("From 和 To 是记录编号，在 0～%1 之间，From 不大于 To")
            .arg(Doc().RecordCounts[t] - 1);
    // HasField is asked before the table is indexed, because f is -1 when the caller has no single
    // field in mind, as in the batch assignment.
    if (outcome.message == edit_text::StringLength() && Doc().HasField(t, f))
        return QStringLiteral("这个字段最多 %1 字节（一个汉字占 2 字节）")
            .arg(Doc().FieldTables[t][f].Size);
    return {};
}

// Every editing command ends here. First the user is told, by status; then, only if the document
// changed, labels, table, modified mark and listeners follow, and last the field list.
void TMainForm::ShowEdit(const EditOutcome& outcome, const QString& failure, const QString& hint)
{
    QString message = QString::fromStdString(outcome.MessageUtf8());
    // A hint never stands alone: without a message to follow it is dropped.
    if (!message.isEmpty() && !hint.isEmpty()) message += QLatin1Char('\n') + hint;
    switch (outcome.status) {
        case EditStatus::Done:
        case EditStatus::Refused:
            if (!message.isEmpty()) CurrentPrompt().Message(this, message);
            break;
        case EditStatus::Failed:
            // With a guard text given, neither the error's own text nor the hint is shown.
            if (failure.isEmpty())
                CurrentPrompt().ErrorBox(this, ErrorBoxText(message));
            else
                CurrentPrompt().Message(this, failure);
            break;
        case EditStatus::Cancelled:
            break;
    }
    // Tested apart from the status, so an edit that failed after changing something still brings
    // the window up to date.
    if (!outcome.changed) return;

    const EditChange& change = outcome.change;
    // Stale labels go before the table and the signals below, so that whatever they redraw asks
    // for fresh ones.
    if (change.labels) InvalidateLabelsOf(change);
    if (m_table) m_table->Changed(change);
    // An unrecorded edit outranks dropped steps: only one of the two notices is shown.
    if (outcome.unrecorded)
        stat1->showMessage(QStringLiteral("这项修改没有记入撤销记录：它和之前的修改都不能撤销"),
                           kStatusMilliseconds);
    else if (outcome.droppedSteps > 0)
        stat1->showMessage(QStringLiteral("撤销记录已满：较早的修改不能再撤销"),
                           kStatusMilliseconds);
    setWindowModified(IsModified());
    emit HistoryChanged();
    emit DocumentEdited(change);

    // Only the record shown is redrawn, and only when the edit touched it;
    // records that came or went are the caller's to show.
    const int t = cbb1->currentIndex();
    // Type 0 is treated as having the single record 0, whatever the record box holds.
    const int k = t == 0 ? 0 : cbb2->currentIndex();
    // An edit of records 3 to 7 redraws the list while record 5 is shown, but not while record 8
    // is.
    if (change.type == t && !change.recordCount && k >= change.firstRecord &&
        k <= change.lastRecord)
        RefreshFieldList(t, k);
}

void TMainForm::InvalidateLabelsOf(const EditChange& change)
{
    // The record model holds labels of the shown type, so a narrow range only makes sense for that
    // type. A changed record count or a negative first record names no usable range, and
    // everything is rebuilt.
    if (change.type == cbb1->currentIndex() && !change.recordCount && change.firstRecord >= 0) {
        m_recordModel->InvalidateLabels(change.firstRecord, change.lastRecord);
        m_finder->Invalidate();
    } else {
        InvalidateLabels();
    }
}

void TMainForm::InvalidateLabels()
{
    m_recordModel->InvalidateLabels();
    m_finder->Invalidate();
}

void TMainForm::chklst1DblClick()
{
    const int f = chklst1->currentRow();
    // No current line in the list, so no field to edit.
    if (f < 0) return;
    EditRecordField(cbb1->currentIndex(), cbb2->currentIndex(), f);
}

// Checks the field, asks for a value in the way its kind needs, then hands the text to the session
// and the outcome to ShowEdit. Leaving any prompt without a change returns before SetField, so no
// edit is made.
void TMainForm::EditRecordField(int t, int k, int f)
{
    const QString failure = QStringLiteral("Error in DBclick");
    try {
        // Numbers of other widths are shown as their bytes, never written:
        // say so before asking for anything.
        const EditOutcome editable = m_session.CheckSetField(t, k, f);
        if (!editable) {
            ShowEdit(editable, failure);
            return;
        }
        const TInfo d = Doc().FieldTables[t][f];
        const std::string cur = ShownValue(Doc(), t, k, f);
        const FieldKind kind = Kind(d);
        const QString caption = QStringLiteral("单项数据编辑");
        // The prompt's own line, then which field it is: its name and description.
        QString prompt =
            QStringLiteral("输入第%1项的数据：").arg(f) + QLatin1Char('\n') + FromGbk(d.Name);
        if (!d.Description.empty()) prompt += QStringLiteral("：") + FromGbk(d.Description);

        QString typed;
        if (kind.IsNumber()) {
            const QString preset = FromGbk(cur);
            const Prompt::InputAnswer answer =
                CurrentPrompt().InputBox(this, caption, prompt, preset);
            // Cancelled or unchanged: the field keeps its bytes.
            if (!answer.accepted || answer.text == preset) return;
            typed = answer.text;
        } else if (kind.IsReference()) {
            // A reference is picked from the records of its target type instead of being typed;
            // its present value is passed to the chooser.
            const std::int32_t value = ParseInteger(cur);
            const auto chosen =
                static_cast<std::int16_t>(ChooseReference(Doc(), kind.target, f, value, this));
            // Both sides are narrowed to 16 bits before comparing, so a stored 65535 and a chosen
            // -1 count as unchanged.
            if (chosen == static_cast<std::int16_t>(value)) return;
            typed = QString::number(chosen);
        } else {
            const QString preset = FromGbk(cur);
            const Prompt::InputAnswer answer =
                CurrentPrompt().InputBox(this, caption, prompt, preset);
            if (!answer.accepted || answer.text == preset) return;
            typed = answer.text;
        }
        const EditOutcome outcome = m_session.SetField(t, k, f, typed.toStdString());
        ShowEdit(outcome, failure, RefusalHint(outcome, t, f));
    } catch (...) {
        CurrentPrompt().Message(this, failure);
    }
}

void TMainForm::btn3Click()
{
    GuardedMarks(this, QStringLiteral("Error in 全选"), [this] { m_marks->SetAll(true); });
}

void TMainForm::btn4Click()
{
    GuardedMarks(this, QStringLiteral("Error in 全不选"), [this] { m_marks->SetAll(false); });
}

void TMainForm::btn5Click()
{
    GuardedMarks(this, QStringLiteral("Error in 反选"), [this] { m_marks->Invert(); });
}

void TMainForm::rb1Click()
{
    // Reads the state of rb2, not which button was clicked, so both handlers can share this body.
    const bool range = rb2->isChecked();
    edt4->setEnabled(range);
    edt5->setEnabled(range);
}

void TMainForm::rb2Click()
{
    rb1Click();
}

void TMainForm::btn8Click()
{
    Guarded(this, [this] {
        const int t = cbb1->currentIndex();
        // Nothing read yet: there is nothing to assign to and nothing to ask.
        if (LastTypeIndex < 0 || !Doc().HasType(t)) {
            ShowStatus(QStringLiteral("还没有读取存档"));
            return;
        }
        AssignRequest request;
        // An unknown operator becomes None here and is left for CheckAssign to refuse.
        request.type = t;
        // The box takes what the CLI takes, typed or chosen (+ - x * / = and the
        // full-width forms); anything else the session refuses before asking.
        request.op =
            BatchOperatorNamed(ToGbk(cbb3->currentText().trimmed())).value_or(BatchOperator::None);
        request.operand = ToGbk(edt3->text());
        request.range = !rb1->isChecked();
        request.record = cbb2->currentIndex();
        request.from = ToGbk(edt4->text());
        request.to = ToGbk(edt5->text());
        request.fields = m_marks->Marked();

        // Checked before the confirmation, so the user is never asked to confirm a request that is
        // then refused.
        const EditOutcome checked = m_session.CheckAssign(request);
        if (!checked) {
            ShowEdit(checked, {}, RefusalHint(checked, t));
            return;
        }
        if (!CurrentPrompt().Confirm(this, QStringLiteral("确认进行赋值操作吗？"),
                                     QStringLiteral("警告")))
            return;
        const int k = cbb2->currentIndex();
        if (k >= 0) ShowEdit(m_session.Assign(request));
        RefreshFieldList(t, k);
    });
}

void TMainForm::btn11Click()
{
    Guarded(this, [this] {
        const int t = cbb1->currentIndex();
        if (!Doc().HasType(t)) return;
        const EditOutcome appendable = m_session.CheckAppend(t);
        if (!appendable) {
            ShowEdit(appendable);
            return;
        }
        const EditOutcome outcome = ShowAddItem(m_session, t, this);
        // Cancelled in the dialog: no message and no refill.
        if (outcome.status == EditStatus::Cancelled) return;
        ShowEdit(outcome);
        // Equal counts mean that no record was added, so the box and the choice stay as they are.
        if (cbb2->count() == Doc().RecordCounts[t]) return;
        FillRecordList(t);
        // The new record is the last one, and it becomes the one shown.
        cbb2->setCurrentIndex(cbb2->count() - 1);
        cbb2Change();
    });
}

void TMainForm::btn12Click()
{
    Guarded(this, [this] {
        const int t = cbb1->currentIndex();
        if (!Doc().HasType(t)) return;
        const EditOutcome deletable = m_session.CheckDelete(t);
        if (!deletable) {
            ShowEdit(deletable);
            return;
        }
        const int c = Doc().RecordCounts[t];
        // With 5 records the prompt offers 1 to 4. The preset 0 lies outside that range, so a
        // number has to be typed.
        const Prompt::InputAnswer answer = CurrentPrompt().InputBox(
            this, QStringLiteral("删除项目"),
            QStringLiteral("请输入欲删除的项目数(1~%1)：").arg(c - 1), QStringLiteral("0"));
        // Cancel means nothing happens, and nothing is said.
        if (!answer.accepted) return;
        // The text goes to the session unparsed; judging it is the session's part.
        const EditOutcome outcome = m_session.Delete(t, ToGbk(answer.text));
        ShowEdit(outcome);
        if (!outcome.changed) return;

        // Taken before the refill, which may move the box's choice.
        const int k = cbb2->currentIndex();
        if (cbb2->count() != Doc().RecordCounts[t]) FillRecordList(t);
        // The same record number stays chosen if it still exists, otherwise the last one: at
        // record 8 of 10, deleting 3 leaves 7 records and chooses 6.
        cbb2->setCurrentIndex(k >= 0 && k < cbb2->count() ? k : cbb2->count() - 1);
        cbb2Change();
    });
}

}  // namespace corbelle
