// The editing commands of the main window: one field by double-click, the
// check marks, the batch assignment, adding and deleting records.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/ChineseText.h"
#include "core/Error.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/Operations.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"

namespace corbelle {

namespace {

std::int32_t ParseTyped(const QString& text)
{
    return ParseInteger(ToGbk(text));
}

// Runs a check-mark command under its own guard: whatever goes wrong, the
// user sees only the command's message.
template <typename F>
void GuardedMarks(QWidget* parent, const QString& failure, F&& body)
{
    try {
        body();
    } catch (...) {
        CurrentPrompt().Message(parent, failure);
    }
}

void SetAllMarks(QListWidget* list, Qt::CheckState (*mark)(Qt::CheckState))
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setCheckState(mark(item->checkState()));
    }
}

}  // namespace

void TMainForm::chklst1DblClick()
{
    const int f = chklst1->currentRow();
    if (f < 0) return;
    const int t = cbb1->currentIndex();
    const int k = cbb2->currentIndex();
    try {
        if (!m_doc.HasField(t, f)) throw Error("no such field");
        const TInfo d = m_doc.FieldTables[t][f];
        // Numbers of other widths are shown as their bytes, never written:
        // say so before asking for anything.
        if (d.IsText <= 0 && d.Size != 1 && d.Size != 2 && d.Size != 4) {
            CurrentPrompt().Message(
                this, QStringLiteral("第%1项是%2字节宽的数字：这种宽度的字段只显示，不能编辑")
                          .arg(f)
                          .arg(d.Size));
            return;
        }
        const std::string cur = ReadFieldText(m_doc, t, k, f);
        const QString caption = QStringLiteral("单项数据编辑");
        // The prompt's own line, then which field it is: its name and description.
        QString prompt =
            QStringLiteral("输入第%1项的数据：").arg(f) + QLatin1Char('\n') + FromGbk(d.Name);
        if (!d.Description.empty()) prompt += QStringLiteral("：") + FromGbk(d.Description);

        std::string stored;
        if (d.IsText <= 0 && d.RefType < 0) {
            const QString preset = FromGbk(cur);
            const Prompt::InputAnswer answer =
                CurrentPrompt().InputBox(this, caption, prompt, preset);
            // Cancelled or unchanged: the field keeps its bytes.
            if (!answer.accepted || answer.text == preset) return;
            stored = ToGbk(answer.text);
        } else if (d.IsText <= 0) {
            const std::int32_t value = ParseInteger(cur);
            const auto chosen =
                static_cast<std::int16_t>(ChooseReference(m_doc, d.RefType, f, value, this));
            if (chosen == static_cast<std::int16_t>(value)) return;
            stored = FormatInteger(chosen);
        } else {
            const QString preset = FromGbk(ToSimplifiedGbk(cur));
            const Prompt::InputAnswer answer =
                CurrentPrompt().InputBox(this, caption, prompt, preset);
            if (!answer.accepted || answer.text == preset) return;
            // Checked as typed, before GBK loses what it cannot hold.
            TraditionalText traditional = ToTraditionalBig5FromUtf8(answer.text.toStdString());
            if (!traditional.unheld.empty()) {
                CurrentPrompt().Message(
                    this, QString::fromStdString(Big5LacksMessage(traditional.unheld)));
                return;
            }
            const std::string gbk = ToGbk(answer.text);
            // Both forms must fit: a text can grow on its way to Big5.
            stored = std::move(traditional.big5);
            const auto size = static_cast<std::size_t>(std::max(d.Size, 0));
            if (gbk.size() > size || stored.size() > size) {
                CurrentPrompt().Message(this, QStringLiteral("Error of string length"));
                return;
            }
        }
        WriteFieldText(m_doc, t, k, stored, f);
        MarkModified();
        if (d.IsLabel > 0) InvalidateLabels();
        RefreshFieldList(t, k);
    } catch (...) {
        CurrentPrompt().Message(this, QStringLiteral("Error in DBclick"));
    }
}

void TMainForm::btn3Click()
{
    GuardedMarks(this, QStringLiteral("Error in 全选"),
                 [this] { SetAllMarks(chklst1, [](Qt::CheckState) { return Qt::Checked; }); });
}

void TMainForm::btn4Click()
{
    GuardedMarks(this, QStringLiteral("Error in 全不选"),
                 [this] { SetAllMarks(chklst1, [](Qt::CheckState) { return Qt::Unchecked; }); });
}

void TMainForm::btn5Click()
{
    GuardedMarks(this, QStringLiteral("Error in 反选"), [this] {
        SetAllMarks(chklst1, [](Qt::CheckState state) {
            return state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        });
    });
}

void TMainForm::rb1Click()
{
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
        if (LastTypeIndex < 0 || !m_doc.HasType(t)) return;
        // An operator typed rather than chosen matches no item and changes nothing.
        const int op = cbb3->findText(cbb3->currentText(), Qt::MatchExactly);
        const auto operand = static_cast<std::int16_t>(ParseTyped(edt3->text()));
        const bool range = !rb1->isChecked();
        if (range) {
            if (ParseTyped(edt4->text()) < 0 || ParseTyped(edt5->text()) >= m_doc.RecordCounts[t]) {
                CurrentPrompt().Message(this, QStringLiteral("范围错误"));
                return;
            }
        }
        if (!CurrentPrompt().Confirm(this, QStringLiteral("确认进行赋值操作吗？"),
                                     QStringLiteral("警告")))
            return;

        const int k = cbb2->currentIndex();
        if (k >= 0) {
            const int first = range ? ParseTyped(edt4->text()) : k;
            const int last = range ? ParseTyped(edt5->text()) : k;
            const auto isChecked = [this](int f) {
                const QListWidgetItem* item = chklst1->item(f);
                return item != nullptr && item->checkState() == Qt::Checked;
            };
            // Only the records in the range can change; keep them to tell
            // whether anything did, also when an error stops the run halfway.
            const std::size_t size = static_cast<std::size_t>(std::max(m_doc.RecordSizes[t], 0));
            const Block& block = m_doc.TypeBlocks[t];
            const std::size_t from = std::min(static_cast<std::size_t>(first) * size, block.size());
            const std::size_t to =
                std::min(static_cast<std::size_t>(std::max(last + 1, first)) * size, block.size());
            const Block before(block.begin() + static_cast<std::ptrdiff_t>(from),
                               block.begin() + static_cast<std::ptrdiff_t>(to));
            const auto noteChanges = [&] {
                if (!std::equal(before.begin(), before.end(),
                                block.begin() + static_cast<std::ptrdiff_t>(from))) {
                    MarkModified();
                    InvalidateLabels();
                }
            };
            try {
                AssignChecked(m_doc, t, first, last, operand, op, isChecked, UserMessages());
            } catch (...) {
                noteChanges();
                throw;
            }
            noteChanges();
        }
        RefreshFieldList(t, k);
    });
}

void TMainForm::btn11Click()
{
    Guarded(this, [this] {
        const int t = cbb1->currentIndex();
        // Type 0 is shown through its record 0 only and never gains records.
        if (t <= 0 || !m_doc.HasType(t)) return;
        if (ShowAddItem(m_doc, t, UserMessages(), this)) MarkModified();
        if (cbb2->count() == m_doc.RecordCounts[t]) return;
        FillRecordList(t);
        cbb2->setCurrentIndex(cbb2->count() - 1);
        cbb2Change();
    });
}

void TMainForm::btn12Click()
{
    Guarded(this, [this] {
        const int t = cbb1->currentIndex();
        // Type 0 never loses records.
        if (t <= 0 || !m_doc.HasType(t)) return;
        const int c = m_doc.RecordCounts[t];
        if (c <= 0) {
            CurrentPrompt().Message(this, QStringLiteral("No Items of type%1").arg(t));
            return;
        }
        const Prompt::InputAnswer answer = CurrentPrompt().InputBox(
            this, QStringLiteral("删除项目"),
            QStringLiteral("请输入欲删除的项目数(1~%1)：").arg(c - 1), QStringLiteral("0"));
        // Cancel means nothing happens, and nothing is said.
        if (!answer.accepted) return;
        const int n = ParseTyped(answer.text);
        if (n <= 0 || n > c - 1) {
            CurrentPrompt().Message(this, QStringLiteral("Wrong Number"));
            return;
        }
        DeleteLastRecords(m_doc, t, n, UserMessages());
        MarkModified();

        const int k = cbb2->currentIndex();
        if (cbb2->count() != m_doc.RecordCounts[t]) FillRecordList(t);
        cbb2->setCurrentIndex(k >= 0 && k < cbb2->count() ? k : cbb2->count() - 1);
        cbb2Change();
    });
}

}  // namespace corbelle
