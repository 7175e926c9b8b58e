// Comparing the window's pair with another: the list of differences, the
// marks on field lines and records, edits keeping them true, closing; and
// exporting and importing the current type from the 文件 menu.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/Compare.h"
#include "core/Exchange.h"
#include "core/SavePair.h"
#include "forms/ComparePane.h"
#include "forms/Main.h"
#include "forms/RecordLabelModel.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// Each test opens a real main window on pair A and compares it with pair C, which differs in
// exactly two places: one field and one extra record. The window's questions are answered by a
// ScriptedPrompt, whose answers must be queued before the action that asks. The tests then read
// three views of the same comparison, the difference table, the marks on field lines and the marks
// on records, and expect them to agree after edits, undo and redo. The last test sends one type
// out to a CSV file and takes changed files back in. init builds window, prompt and files afresh
// for every test, and cleanup fails a test whose questions and answers did not match up.
constexpr int kPerson = 1;
// The HP field's number, which is also its line in chklst1 and its column in the table view.
constexpr int kHp = 1;

// Pair A with 李四's HP 81 instead of 80 and a third item, 王五.
PairBytes PairC()
{
    // Starting from PairA keeps everything else equal, so a comparison must give two rows: HP 80
    // against 81 for record 1, and item 2 on the other side only. Most expected values below rest
    // on this.
    PairBytes pair = PairA();
    pair.blocks[1] = Person("B169A454", 100, 1, 20) + Person("A7F5A57C", 81, 0, 30) +
                     Person("A4FDA4AD", 60, -1, 40);
    pair.blocks[2] += HexText("A4FDA4AD", 10) + I16(5);
    return pair;
}

QStringList RowTexts(const QTableWidget* table, int row)
{
    QStringList cells;
    // A cell without an item reads as an empty string, so a row always gives as many texts as the
    // table has columns.
    for (int c = 0; c < table->columnCount(); ++c)
        cells << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return cells;
}

bool Marked(const QListWidgetItem* item)
{
    // A list item that was given no background returns an invalid QVariant, so the mark is
    // recognised by being there, whatever its colour.
    return item->data(Qt::BackgroundRole).isValid();
}

}  // namespace

class ComparePaneTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed from the last to the first, so even without cleanup the form goes
    // before the prompt it may ask and the folder its files are in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_form;
    // Entry 0 is the data file and entry 1 its index, in the order in which Start and LoadSavePair
    // take them.
    QStringList m_pairA;
    QStringList m_pairC;

    QAction* Action(const char* name) const
    {
        auto* action = m_form->findChild<QAction*>(QLatin1String(name));
        // A misspelt or removed action ends the run at once with its name, instead of a null
        // pointer being used in trigger().
        if (!action) qFatal("no action %s", name);
        return action;
    }
    ComparePane& Pane() const { return WindowComparePane(*m_form); }
    // The record marks are read from the model with the same roles a view would ask for, so no
    // list has to be painted.
    QVariant RecordRole(int k, int role) const
    {
        RecordLabelModel* model = m_form->RecordModel();
        return model->data(model->index(k), role);
    }

private slots:
    void init()
    {
        // A new folder for every test, because some of them leave .bak and .csv files behind that
        // would change what the next one finds.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The prompt stands before the window is made and the pair is read, so a message from
        // either is recorded and not shown as a box that waits.
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_pairA = WritePair(*m_dir, QStringLiteral("RA"), PairA());
        m_pairC = WritePair(*m_dir, QStringLiteral("RC"), PairC());
        m_form = std::make_unique<TMainForm>(FormsLayout());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        Read(*m_form, m_pairA);
    }

    void cleanup()
    {
        // The form goes first, while the prompt is still there to record anything asked on
        // closing. After that both directions are checked: no question without an answer, and no
        // answer left unused.
        m_form.reset();
        QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
        QCOMPARE(m_prompt->Unused(), 0);
        m_prompt.reset();
    }

    void listsTheDifferencesAndGoesToThem()
    {
        // Answers are used in order: choice 1 is another save, and the file question follows it.
        // Choice 0 would be the backup, and -1 cancels.
        m_prompt->AnswerChoice(1).AnswerFile(m_pairC[0]);  // the index file by the pairing rule
        Action("actionCompare")->trigger();
        QVERIFY(m_prompt->calls.first().startsWith(QStringLiteral("Choose|与哪个存档对比？")));
        ComparePane& pane = Pane();
        QVERIFY(pane.isVisible());
        // One row for the field and one for the record. The columns are type, record, field, this
        // side's value and the other side's; a record found on one side only has an empty field
        // cell.
        QCOMPARE(pane.tblDiff->rowCount(), 2);
        QCOMPARE(RowTexts(pane.tblDiff, 0), (QStringList{"人物", "1李四", "HP", "80", "81"}));
        QCOMPARE(RowTexts(pane.tblDiff, 1),
                 (QStringList{"物品", "2王五", "", "无此项目", "有此项目"}));

        // The click goes to the viewport, because that is the widget in a table view that receives
        // mouse events, and visualItemRect gives its coordinates there.
        QTest::mouseClick(pane.tblDiff->viewport(), Qt::LeftButton, {},
                          pane.tblDiff->visualItemRect(pane.tblDiff->item(0, 2)).center());
        QCOMPARE(m_form->cbb1->currentIndex(), kPerson);
        QCOMPARE(m_form->cbb2->currentIndex(), 1);
        QCOMPARE(m_form->chklst1->currentRow(), kHp);

        // The differing line and record are marked, the others not.
        QVERIFY(Marked(m_form->chklst1->item(kHp)));
        // The tooltip carries the other side's value, so the user can compare without going back
        // to the list.
        QCOMPARE(m_form->chklst1->item(kHp)->toolTip(), QStringLiteral("另一存档：81"));
        QVERIFY(!Marked(m_form->chklst1->item(0)));
        QVERIFY(RecordRole(1, Qt::BackgroundRole).isValid());
        QCOMPARE(RecordRole(1, Qt::ToolTipRole).toString(), QStringLiteral("与另一存档不同"));
        QVERIFY(!RecordRole(0, Qt::BackgroundRole).isValid());
        // Another record of the type has no marks.
        m_form->cbb2->setCurrentIndex(0);
        // Record 0 has HP 100 on both sides, so the same line must lose the mark it had for record
        // 1.
        QVERIFY(!Marked(m_form->chklst1->item(kHp)));

        // With the table shown, the row's cell is the table's current one.
        m_form->ShowView(TMainForm::kTableView);
        // Record 0 is chosen at this point, so the click has to change the record again and not
        // only the view's column.
        QTest::mouseClick(pane.tblDiff->viewport(), Qt::LeftButton, {},
                          pane.tblDiff->visualItemRect(pane.tblDiff->item(0, 1)).center());
        const QModelIndex cell = m_form->Table()->View()->currentIndex();
        // The view's row is turned into a record number through the model, while the column is
        // compared with the field number directly.
        QCOMPARE(m_form->Table()->Model()->RecordAt(cell.row()), 1);
        QCOMPARE(cell.column(), kHp);
    }

    void editsKeepTheMarksTrueAndClosingRemovesThem()
    {
        QVERIFY(Pane().Start(ToPath(m_pairC[0]), ToPath(m_pairC[1])));
        m_form->cbb1->setCurrentIndex(kPerson);
        m_form->cbb2->setCurrentIndex(1);
        QVERIFY(Marked(m_form->chklst1->item(kHp)));

        // HP made equal to the other side's: the line and the row go.
        m_form->chklst1->setCurrentRow(kHp);
        // The answer has to be queued first, because the double click asks for the new value
        // before it returns.
        m_prompt->AnswerInput(QStringLiteral("81"));
        m_form->chklst1DblClick();
        // The one row left is the extra item, which an edit of HP does not touch.
        QCOMPARE(Pane().tblDiff->rowCount(), 1);
        QVERIFY(!Marked(m_form->chklst1->item(kHp)));
        QVERIFY(!RecordRole(1, Qt::BackgroundRole).isValid());

        // And another value: back, with this side's new value.
        m_prompt->AnswerInput(QStringLiteral("7"));
        m_form->chklst1DblClick();
        QCOMPARE(Pane().tblDiff->rowCount(), 2);
        // mid(3) leaves the last two cells, this side's value and the other's: 7 is new, and 81 is
        // as it was loaded.
        QCOMPARE(RowTexts(Pane().tblDiff, 0).mid(3), (QStringList{"7", "81"}));
        QVERIFY(Marked(m_form->chklst1->item(kHp)));

        QTest::mouseClick(Pane().btnCloseCompare, Qt::LeftButton);
        QVERIFY(!Pane().isVisible());
        QVERIFY(!Pane().IsOn());
        // Closing empties the table as well as hiding the pane, so no rows of an ended comparison
        // are left to click.
        QCOMPARE(Pane().tblDiff->rowCount(), 0);
        QVERIFY(!Marked(m_form->chklst1->item(kHp)));
        QVERIFY(!RecordRole(1, Qt::BackgroundRole).isValid());
    }

    // After each edit, undo and redo the list is what comparing afresh
    // gives, and the record shown is marked as it differs.
    void editsUndoAndRedoKeepTheListTrue()
    {
        QVERIFY(Pane().Start(ToPath(m_pairC[0]), ToPath(m_pairC[1])));
        // LoadSavePair is given no layout, only the document, so the second one starts as a copy
        // of the window's and brings the same types and fields for reading pair C.
        Document other = m_form->Doc();
        RecordedMessages messages;
        QVERIFY(LoadSavePair(other, ToPath(m_pairC[0]), ToPath(m_pairC[1]), messages));
        // Compares the list the pane has kept up to date with one made from nothing. The step's
        // name is the failure message. A failed check leaves only this lambda, so the later steps
        // still run and report too.
        const auto check = [&](const char* step) {
            const Comparison fresh = CompareDocuments(m_form->Doc(), other);
            const Comparison& kept = Pane().Result();
            // The sizes must agree before the loop, which uses the fresh list's index on the kept
            // one.
            QVERIFY2(kept.fields.size() == fresh.fields.size(), step);
            for (std::size_t i = 0; i < fresh.fields.size(); ++i) {
                QVERIFY2(kept.fields[i].record == fresh.fields[i].record, step);
                QVERIFY2(kept.fields[i].field == fresh.fields[i].field, step);
                QVERIFY2(kept.fields[i].label == fresh.fields[i].label, step);
                QVERIFY2(kept.fields[i].thisValue == fresh.fields[i].thisValue, step);
            }
            QVERIFY2(kept.records.size() == fresh.records.size(), step);
            QCOMPARE(Pane().tblDiff->rowCount(),
                     static_cast<int>(fresh.fields.size() + fresh.records.size()));
            const int k = m_form->cbb2->currentIndex();
            bool differs = false;
            // Works out from the fresh list whether HP of the record on show differs, then holds
            // the line's mark against it. This needs kPerson to be the type shown, as the two
            // lines after the lambda make sure.
            for (const FieldDifference& d : fresh.fields)
                differs = differs || (d.type == kPerson && d.record == k && d.field == kHp);
            QVERIFY2(Marked(m_form->chklst1->item(kHp)) == differs, step);
        };
        m_form->cbb1->setCurrentIndex(kPerson);
        m_form->cbb2->setCurrentIndex(1);
        check("start");

        // A new name: the label of record 1's row follows it.
        m_form->chklst1->setCurrentRow(0);
        m_prompt->AnswerInput(QStringLiteral("赵二"));
        m_form->chklst1DblClick();
        QCOMPARE(RowTexts(Pane().tblDiff, 0).at(1), QStringLiteral("1赵二"));
        check("rename");
        // HP of every record raised by 5: records 0 and 2 differ now too.
        m_form->rb2->click();
        // The batch adds 5 to HP of records 0 to 2, both ends included: 100, 80 and 60 become 105,
        // 85 and 65 against 100, 81 and 60 on the other side, so all three now differ.
        m_form->chklst1->item(kHp)->setCheckState(Qt::Checked);
        m_form->edt4->setText(QStringLiteral("0"));
        m_form->edt5->setText(QStringLiteral("2"));
        m_form->cbb3->setCurrentIndex(0);  // ＋
        m_form->edt3->setText(QStringLiteral("5"));
        m_prompt->AnswerConfirm(true);
        QTest::mouseClick(m_form->btn8, Qt::LeftButton);
        // Back to the first mode, so the check reads the field list as it is when one record is
        // edited.
        m_form->rb1->click();
        check("batch");
        // The history holds the rename and then the batch. The five steps go back over both,
        // forward over both, and back over the batch, so the rename stands at the end, as the last
        // line expects.
        for (const char* name :
             {"actionUndo", "actionUndo", "actionRedo", "actionRedo", "actionUndo"}) {
            Action(name)->trigger();
            check(name);
        }
        QCOMPARE(RowTexts(Pane().tblDiff, 0).at(1), QStringLiteral("1赵二"));
    }

    void comparesWithTheBackup()
    {
        // Pair C is put in place as pair A's backup, so the same two differences must come out
        // without a file being asked for.
        QVERIFY(QFile::copy(m_pairC[0], m_pairA[0] + ".bak"));
        QVERIFY(QFile::copy(m_pairC[1], m_pairA[1] + ".bak"));
        m_prompt->AnswerChoice(0);
        Action("actionCompare")->trigger();
        QCOMPARE(Pane().tblDiff->rowCount(), 2);

        // A missing backup is said, and the comparison before stays as it was.
        QFile::remove(m_pairA[0] + ".bak");
        m_prompt->AnswerChoice(0);
        Action("actionCompare")->trigger();
        QCOMPARE(m_prompt->messages,
                 QStringList{"Failed in Opening Files\n"
                             "这个存档还没有备份（.bak）：第一次保存时才会生成"});
        QCOMPARE(Pane().tblDiff->rowCount(), 2);

        // Cancelled: nothing asked further, the comparison stays.
        m_prompt->AnswerChoice(-1);
        Action("actionCompare")->trigger();
        QCOMPARE(Pane().tblDiff->rowCount(), 2);
        QVERIFY(Pane().IsOn());
    }

    void exportsAndImportsTheCurrentType()
    {
        m_form->cbb1->setCurrentIndex(kPerson);
        const QString csv = m_dir->filePath("people.csv");
        m_prompt->AnswerFile(csv);
        Action("actionExportType")->trigger();
        // The file must hold the bytes ExportRecords gives for the same type, which leaves the
        // window nothing to add or convert on its own.
        const std::string exported = ReadBytes(csv);
        QCOMPARE(exported,
                 ExportRecords(m_form->Doc(), kPerson, ExchangeFormat::Csv, TextForm::Traditional));

        // One changed cell: one field written, the window marked modified.
        QVERIFY(WriteBytes(csv, "record,HP\n2,61\n"));
        m_prompt->AnswerFile(csv);
        Action("actionImport")->trigger();
        // A person takes 16 bytes with HP at byte 10, after the name, so record 2 has it at 2 * 16
        // + 10 = 42. The value is below 256, so the low byte alone shows it.
        QCOMPARE(m_form->Doc().TypeBlocks[kPerson][2 * 16 + 10], std::uint8_t{61});
        QVERIFY(m_form->IsModified());
        // One step of the history, which takes it back whole.
        QCOMPARE(m_form->Session().UndoDescription(), ToGbk(QStringLiteral("导入 人物")));
        QVERIFY(m_form->Session().Undo().Done());
        QCOMPARE(m_form->Doc().TypeBlocks[kPerson][2 * 16 + 10], std::uint8_t{60});
        // Nothing is left to undo after one step: reading the pair is no step of the history, and
        // the import was a single one.
        QVERIFY(!m_form->Session().CanUndo());

        // A bad cell: refused with its row, column and reason; nothing changes.
        QVERIFY(WriteBytes(csv, "record,HP\n0,1\n1,70000\n"));
        m_prompt->AnswerFile(csv);
        Action("actionImport")->trigger();
        QCOMPARE(m_form->Doc().TypeBlocks[kPerson][10], std::uint8_t{100});
        QCOMPARE(m_prompt->messages.last(),
                 QStringLiteral("第 3 行，列 HP：数值超出范围：2字节的字段可取 -32768 ... 65535"));
        QCOMPARE(m_prompt->messages.size(), 3);  // 导出完成, 导入完成, the refusal
    }
};

QTEST_MAIN(ComparePaneTest)
#include "ComparePaneTest.moc"
