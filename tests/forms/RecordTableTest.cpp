// The table of records on the bundled sample, beside the field list.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "core/ChineseText.h"
#include "core/FieldDisplay.h"
#include "core/Operations.h"
#include "core/TextCollation.h"
#include "forms/FindActions.h"
#include "forms/Main.h"
#include "forms/QtText.h"
#include "forms/RecordFinder.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"
#include "forms/TableEdits.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// The sample's types and some of their slots.
constexpr int kGlobals = 0, kPeople = 1, kItems = 2, kShops = 4, kScenes = 5;
// Fields of a person. A field's index is also its column in the table and its row in the field
// list, and the same index means another field in another type.
constexpr int kName = 0, kLevel = 2, kWeapon = 10;

// The folder is a string literal set at build time and joined by the compiler; the name has to be
// Latin-1.
QString SamplePath(const char* name)
{
    return QStringLiteral(CORBELLE_BIN_DIR "/") + QLatin1String(name);
}

}  // namespace

// Each test gets a new window with the sample read in, brings up a type through ShowType, works
// the table as a user would, and compares the model with the document or the field list. Answers
// for the scripted prompt are queued before the action that asks, as the question comes up during
// that action. Rows and records are kept apart throughout: after a sort or a filter, RecordAt and
// RowOf are the way from one to the other.
class RecordTableTest : public QObject {
    Q_OBJECT

private:
    // Declared before the window, so the window is destroyed first even when cleanup did not run
    // to its end.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_w;

    // A reference into the window, good from init to cleanup; the same goes for Model().
    RecordTable& Table() { return *m_w->Table(); }
    RecordTableModel& Model() { return *Table().Model(); }

    // Chooses the type, then brings the table's tab to the front.
    void ShowType(int t)
    {
        m_w->cbb1->setCurrentIndex(t);
        m_w->tab1->setCurrentIndex(1);
    }

    // The records from top to bottom as the view has them, so a test can compare order and
    // filtering in one go.
    std::vector<int> ShownRecords()
    {
        std::vector<int> records;
        for (int row = 0; row < Model().rowCount(); ++row) records.push_back(Model().RecordAt(row));
        return records;
    }

    // What ShownRecords gives when nothing is sorted or filtered: 0, 1, 2 and so on up to count -
    // 1.
    std::vector<int> FileOrder(int count)
    {
        std::vector<int> records(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) records[static_cast<std::size_t>(k)] = k;
        return records;
    }

    // Enters the text and presses Return in the box, so the filter takes the path a user's input
    // takes.
    void Filter(const QString& text)
    {
        Table().edt6->setText(text);
        QTest::keyClick(Table().edt6, Qt::Key_Return);
    }

    // Clicks one section of the header, either on its check box or on the rest of it, as the two
    // do different things: the box marks the field, the rest sorts.
    void ClickHeader(int section, bool onMark)
    {
        RecordTableHeader* header = Table().Header();
        // Scrolled first, because the positions read below are in the viewport and would be stale
        // after a scroll.
        Table().View()->scrollTo(Model().index(0, section));
        const QRect box = header->CheckBoxRect(section);
        const int x = header->sectionViewportPosition(section);
        // Off the mark, the click lands 6 pixels inside the right edge: a section at 100 that is
        // 80 wide is hit at 174, half way down.
        const QPoint at = onMark
                              ? box.center()
                              : QPoint(x + header->sectionSize(section) - 6, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    // The prompt comes before the window, so that whatever the window asks, even while it reads
    // the files, goes to the script.
    void init()
    {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_w = std::make_unique<TMainForm>(SamplePath("setting.ini"));
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        Read(*m_w, {SamplePath("R1.GRP"), SamplePath("R1.IDX")});
        QCOMPARE(m_w->cbb1->currentIndex(), 0);
    }
    // The window goes first while the prompt still listens, so a question asked on closing is
    // caught by the check that follows.
    void cleanup()
    {
        m_w.reset();
        QCOMPARE(m_prompt->unexpected, QStringList());
        m_prompt.reset();
    }

    void fieldListStaysTheFirstView()
    {
        QCOMPARE(m_w->tab1->currentIndex(), 0);
        QCOMPARE(m_w->tab1->tabText(0), QStringLiteral("字段列表"));
        QCOMPARE(m_w->tab1->tabText(1), QStringLiteral("表格"));
        // Checks that the first page is the one holding the field list, not just that its title
        // says so.
        QVERIFY(m_w->tab1->currentWidget()->isAncestorOf(m_w->chklst1));
    }

    // One record or more from several types, among them the last of the 40 people (39), to catch
    // an index that is off by one.
    void cellsShowWhatTheFieldLinesShow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("record");
        QTest::newRow("globals") << kGlobals << 0;
        QTest::newRow("first person") << kPeople << 0;
        QTest::newRow("last person") << kPeople << 39;
        QTest::newRow("an item") << kItems << 21;
        QTest::newRow("a shop") << kShops << 11;
        QTest::newRow("a scene") << kScenes << 7;
    }
    void cellsShowWhatTheFieldLinesShow()
    {
        QFETCH(int, type);
        QFETCH(int, record);
        ShowType(type);
        // Set after the type, since the number counts within that type's records.
        m_w->cbb2->setCurrentIndex(record);
        const QStringList lines = Lines(*m_w);
        // One column for each line, so f below stands for the same field in both.
        QCOMPARE(Model().columnCount(), static_cast<int>(lines.size()));
        const int row = Model().RowOf(record);
        // Without a sort or a filter the row is the record's own number.
        QCOMPARE(row, record);
        for (int f = 0; f < Model().columnCount(); ++f) {
            const QString name = FromGbk(m_w->Doc().FieldTables[type][f].Name);
            const QString cell = Model().data(Model().index(row, f)).toString();
            // An empty cell would pass the endsWith check below on any line, so it is ruled out
            // first.
            QVERIFY2(!cell.isEmpty(), qPrintable(name));
            // The line is the name padded to 16 bytes, then exactly the cell.
            const QString line = lines[f];
            QVERIFY2(line.endsWith(cell), qPrintable(line + QStringLiteral(" / ") + cell));
            // With the cell cut off the end, the name and its padding are left: 姓名 takes 4 bytes,
            // so 12 spaces go before the value.
            QCOMPARE(line.left(line.size() - cell.size()).trimmed(), name);
            QCOMPARE(Model().headerData(f, Qt::Horizontal).toString(), name);
        }
        // The row's header carries the same label as the record box, number and name together.
        QCOMPARE(Model().headerData(row, Qt::Vertical).toString(), m_w->cbb2->itemText(record));
    }

    void cellsAndHeadersOfAPerson()
    {
        ShowType(kPeople);
        QCOMPARE(Model().rowCount(), 40);
        QCOMPARE(Model().data(Model().index(0, kName)).toString(), QStringLiteral("艾琳"));
        // A reference shows the stored number, padded to seven places, and then the name of the
        // item it points to.
        QCOMPARE(Model().data(Model().index(0, kWeapon)).toString(),
                 QStringLiteral("21     秘银斧"));
        QCOMPARE(Model().data(Model().index(0, kLevel)).toString(), QStringLiteral("12"));
        QCOMPARE(Model().headerData(0, Qt::Vertical).toString(), QStringLiteral("0艾琳"));
        QCOMPARE(Model().headerData(kWeapon, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("装备的武器\n起始偏移：38"));
        // Unsorted and unfiltered, the model keeps nothing per record.
        QCOMPARE(Model().MemoryBytes(), std::size_t{0});
    }

    // Numbers and Chinese text, up and down, so that both ways of comparing are held to the same
    // rule for equal values.
    void sortsTheViewStablyAndLeavesTheFileAlone_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("level up") << kLevel << int(Qt::AscendingOrder);
        QTest::newRow("level down") << kLevel << int(Qt::DescendingOrder);
        QTest::newRow("weapon by number") << kWeapon << int(Qt::AscendingOrder);
        QTest::newRow("title as Chinese") << 1 << int(Qt::AscendingOrder);
        QTest::newRow("name as Chinese, down") << kName << int(Qt::DescendingOrder);
    }
    void sortsTheViewStablyAndLeavesTheFileAlone()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        ShowType(kPeople);
        // A copy of the bytes, to show at the end that sorting wrote nothing to them.
        const Block before = m_w->Doc().TypeBlocks[kPeople];
        Model().sort(column, Qt::SortOrder(order));
        const std::vector<int> rows = ShownRecords();
        QCOMPARE(static_cast<int>(rows.size()), 40);
        // Once sorted, the model keeps one int for each row and no copies of values.
        QCOMPARE(Model().MemoryBytes(), 40 * sizeof(int));
        const Document& doc = m_w->Doc();
        const bool text = doc.FieldTables[kPeople][column].IsText > 0;
        const ChineseCollation collation;
        // Works out the expected key apart from the model: the field's text in simplified
        // characters, then its collation key.
        const auto key = [&](int k) {
            const QString shown = FromGbk(ToSimplifiedGbk(ReadFieldText(doc, kPeople, k, column)));
            return collation.SortKey(shown.toStdU16String());
        };
        // Gives -1, 0 or 1 for numbers, and the sign of the key comparison for text. A reference
        // is compared by its number, not by the name shown after it.
        const auto compare = [&](int a, int b) {
            if (text) return key(a).compare(key(b));
            const int x = std::stoi(ReadFieldText(doc, kPeople, a, column));
            const int y = std::stoi(ReadFieldText(doc, kPeople, b, column));
            return x < y ? -1 : x > y ? 1 : 0;
        };
        int ties = 0;
        // Comparing neighbours is enough: if each pair is in order, the whole list is.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            int c = compare(rows[i - 1], rows[i]);
            // Only the comparison is turned round for a descending sort, not the rule for ties.
            if (order == Qt::DescendingOrder) c = -c;
            QVERIFY2(c <= 0, qPrintable(QString::number(i)));
            if (c == 0) {
                ++ties;
                // Equal values stay in file order in both directions, so a descending sort is not
                // the ascending one read backwards: records 3 and 8 with the same level come as 3,
                // 8 either way.
                QVERIFY(rows[i - 1] < rows[i]);
            }
        }
        if (!text) QVERIFY(ties > 0);  // the sample's numbers repeat: stability is shown
        QCOMPARE(m_w->Doc().TypeBlocks[kPeople], before);
        // The record box keeps the file's order.
        QCOMPARE(m_w->cbb2->itemText(1), QStringLiteral("1罗兰"));
    }

    void chineseTextSortsByCollation()
    {
        ShowType(kPeople);
        Model().sort(kName, Qt::AscendingOrder);
        // By pinyin: 艾德, 艾琳 and 艾薇 (ai) lead, 赛恩 (sai) comes late.
        QCOMPARE(Model().data(Model().index(0, kName)).toString().left(1), QStringLiteral("艾"));
        // Looked up by record, so the test fixes which comes first but not the exact rows.
        QVERIFY(Model().RowOf(21) < Model().RowOf(6));
    }

    void headerClicksSortAndAThirdGivesTheFileOrderBack()
    {
        ShowType(kPeople);
        RecordTableHeader* header = Table().Header();
        // A picture of this one section, to see whether the sort arrow is really painted.
        const auto section = [header] {
            return header->viewport()
                ->grab(QRect(header->sectionViewportPosition(kLevel), 0,
                             header->sectionSize(kLevel), header->height()))
                .toImage();
        };
        // Taken before the first click, while no arrow is there.
        const QImage unsorted = section();
        // The first click sorts up, the second down, and the third ends the sort.
        ClickHeader(kLevel, false);
        QCOMPARE(Model().SortColumn(), kLevel);
        QCOMPARE(Model().RecordAt(0), 36);  // 玛姬, level 5
        // The header shows the sort's arrow, and the click selects nothing.
        QVERIFY(section() != unsorted);
        QVERIFY(Table().View()->selectionModel()->selectedIndexes().isEmpty());
        ClickHeader(kLevel, false);
        QCOMPARE(Model().RecordAt(0), 13);  // 塔莉丝, level 42
        ClickHeader(kLevel, false);
        QCOMPARE(Model().SortColumn(), -1);
        QCOMPARE(ShownRecords(), FileOrder(40));
        // Back in file order the list of rows is given up, not kept filled with 0 to 39.
        QCOMPARE(Model().MemoryBytes(), std::size_t{0});
    }

    // A sort or a filter too long for one slice goes on between events: the
    // rows stay as they are until it is done, then show what doing it at once
    // shows; 取消 leaves them, and the header, as they were.
    void sortAndFilterRunInSlicesAndCanBeCancelled()
    {
        ShowType(kPeople);
        // With slice times of zero, a slice ends almost at once, so even 40 records leave work
        // over when the click returns.
        Table().SetSliceTimes(0, 0, 8);
        // Set up before the work starts, so that the signal cannot be missed.
        QSignalSpy finished(&Table(), &RecordTable::workFinished);

        ClickHeader(kLevel, false);
        QVERIFY(Table().Busy());
        QCOMPARE(ShownRecords(), FileOrder(40));
        QVERIFY(Table().WorkProgress()->isVisible());
        QVERIFY(Table().CancelButton()->isVisible());
        QTest::mouseClick(Table().CancelButton(), Qt::LeftButton);
        QVERIFY(!Table().Busy());
        QVERIFY(!Table().WorkProgress()->isVisible());
        QCOMPARE(ShownRecords(), FileOrder(40));
        QCOMPARE(Model().SortColumn(), -1);
        // The header's arrow had to be taken back too, or it would speak of a sort that never
        // happened.
        QCOMPARE(Table().Header()->sortIndicatorSection(), -1);

        // Counts as a first click again because the cancelled one left no trace. Had it been
        // remembered, this one would sort down and record 13 would lead, not 36.
        ClickHeader(kLevel, false);
        QVERIFY(finished.wait(5000));
        QVERIFY(!Table().Busy());
        QCOMPARE(Model().RecordAt(0), 36);  // 玛姬, level 5
        QCOMPARE(Table().Header()->sortIndicatorSection(), kLevel);
        // Kept to show that a cancelled filter goes back to the sorted rows and not to the file's
        // order.
        const std::vector<int> sorted = ShownRecords();

        Filter(QStringLiteral("等级 >= 30"));
        QVERIFY(Table().Busy());
        QTest::mouseClick(Table().CancelButton(), Qt::LeftButton);
        QCOMPARE(ShownRecords(), sorted);
        QVERIFY(!Model().IsFiltered());

        Filter(QStringLiteral("等级 >= 30"));
        // Lets events run while it waits, which is what the remaining slices need.
        QTRY_VERIFY_WITH_TIMEOUT(!Table().Busy(), 5000);
        const std::vector<int> sliced = ShownRecords();
        QVERIFY(Model().IsFiltered());
        // Now so long that the work is done inside the call, which gives the result to compare the
        // sliced one with.
        Table().SetSliceTimes(10000, 10000);
        // Cleared first, so that the same text is worked out again from all rows.
        Filter(QString());
        Filter(QStringLiteral("等级 >= 30"));
        QVERIFY(!Table().Busy());
        QCOMPARE(ShownRecords(), sliced);
        // The sort held through the cancelled filter, the cleared one and the new one.
        QCOMPARE(Model().SortColumn(), kLevel);
    }

    // A long copy is built in slices too: the clipboard gets the whole block
    // at the end, and 取消 leaves it as it was.
    void copyRunsInSlicesAndCanBeCancelled()
    {
        ShowType(kPeople);
        Table().SetSliceTimes(0, 0);
        QTableView* view = Table().View();
        // The whole table, all 40 rows and every column, so that the copy does not fit into one
        // slice.
        view->selectionModel()->select(
            QItemSelection(Model().index(0, 0), Model().index(39, Model().columnCount() - 1)),
            QItemSelectionModel::Select);
        // Builds the text in one go and so gives the result the sliced copy has to match.
        const QString block = Table().SelectionText();
        // Each row ends with a line break, the last one too.
        QVERIFY(block.count(QLatin1Char('\n')) == 40);
        // A known text, to tell a clipboard left alone from one that was emptied or half filled.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        Table().CopySelection();
        QVERIFY(Table().Busy());
        QTest::mouseClick(Table().CancelButton(), Qt::LeftButton);
        QVERIFY(!Table().Busy());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        Table().CopySelection();
        QTRY_VERIFY_WITH_TIMEOUT(!Table().Busy(), 5000);
        QCOMPARE(QGuiApplication::clipboard()->text(), block);
    }

    // An edit while a sort goes on starts it again, so the rows come out in
    // the order of the values after the edit.
    void anEditDuringASortSortsByTheNewValue()
    {
        ShowType(kPeople);
        Table().SetSliceTimes(0, 0, 8);
        QSignalSpy finished(&Table(), &RecordTable::workFinished);
        // The sort is now under way with the old levels.
        ClickHeader(kLevel, false);
        QVERIFY(Table().Busy());
        // 塔莉丝 (record 13, level 42) down to level 1: she sorts first.
        m_w->cbb2->setCurrentIndex(13);
        // Queued before the double click, which asks for the value before it returns.
        m_prompt->AnswerInput(QStringLiteral("1"));
        m_w->chklst1->setCurrentRow(kLevel);
        m_w->chklst1DblClick();
        QVERIFY(finished.wait(5000));
        // By her old level of 42 she would come last in this order, so a sort that went on with
        // what it had already read would fail here.
        QCOMPARE(Model().RecordAt(0), 13);
    }

    void headerCheckBoxTogglesTheFieldListMark()
    {
        ShowType(kPeople);
        QListWidgetItem* item = m_w->chklst1->item(kLevel);
        QCOMPARE(item->checkState(), Qt::Unchecked);
        // An empty rectangle would send the clicks below to a wrong place.
        QVERIFY(!Table().Header()->CheckBoxRect(kLevel).isEmpty());
        // The mark is held by the field list's item; the header's box changes that same one.
        ClickHeader(kLevel, true);
        QCOMPARE(item->checkState(), Qt::Checked);
        QCOMPARE(Model().SortColumn(), -1);  // the box does not sort
        ClickHeader(kLevel, false);
        QCOMPARE(item->checkState(), Qt::Checked);  // the text does not toggle
        QCOMPARE(Model().SortColumn(), kLevel);
        ClickHeader(kLevel, true);
        // Off once more, then set again by the next click, so the assignment below starts from a
        // mark made in the table.
        QCOMPARE(item->checkState(), Qt::Unchecked);
        // The batch assignment sees the mark set from the table.
        ClickHeader(kLevel, true);
        m_w->edt3->setText(QStringLiteral("7"));
        m_w->cbb3->setCurrentIndex(4);
        // The batch button asks before it writes, so the answer has to be there first.
        m_prompt->AnswerConfirm(true);
        QTest::mouseClick(m_w->btn8, Qt::LeftButton);
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 0, kLevel), std::string("7"));
        // The table is still sorted by level, so the row of record 0 has to be looked up.
        QCOMPARE(Model().data(Model().index(Model().RowOf(0), kLevel)).toString(),
                 QStringLiteral("7"));
    }

    void filterShowsItsRowsAndWhereItFails()
    {
        ShowType(kPeople);
        QCOMPARE(Table().lbl3->text(), QStringLiteral("显示 40 / 40"));
        // 且 joins two conditions and ~ asks whether the text is contained.
        Filter(QStringLiteral("等级 >= 30 且 武器 ~ 秘银"));
        QCOMPARE(Table().lbl3->text(), QStringLiteral("显示 3 / 40"));
        QCOMPARE(ShownRecords(), (std::vector<int>{13, 34, 38}));
        // Sorting sorts what the filter shows; the filter keeps the order.
        Model().sort(kLevel, Qt::DescendingOrder);
        // By falling level the three happen to stand in file order; the rising sort below is the
        // one that shows they really move.
        QCOMPARE(ShownRecords(), (std::vector<int>{13, 34, 38}));
        Model().sort(kLevel, Qt::AscendingOrder);
        QCOMPARE(ShownRecords(), (std::vector<int>{38, 34, 13}));
        // A new filter replaces the old one but keeps the sort by level.
        Filter(QStringLiteral("等级 >= 30"));
        QCOMPARE(Table().lbl3->text(), QStringLiteral("显示 11 / 40"));
        QCOMPARE(Model().RecordAt(0), 6);  // still by level, ties in file order

        Filter(QStringLiteral("等级 >= 30 且 (武器 = "));
        // The message counts from 1: the text is 17 characters long, so the missing value would be
        // the 18th.
        QCOMPARE(Table().lbl3->text(), QStringLiteral("第 18 个字符处：缺少要比较的值"));
        // The cursor counts from 0, so 17 is the same place, here the end of the text.
        QCOMPARE(Table().edt6->cursorPosition(), 17);
        QCOMPARE(Model().rowCount(), 11);  // what was shown stays

        Filter(QString());
        QCOMPARE(Table().lbl3->text(), QStringLiteral("显示 40 / 40"));
        // Faults in a filter are told in the label, without any dialog.
        QCOMPARE(m_prompt->calls, QStringList());
    }

    void filterAppliesAnewToAnotherType()
    {
        ShowType(kPeople);
        Filter(QStringLiteral("等级 > 40"));
        // One person is above level 40: record 13, at 42.
        QCOMPARE(ShownRecords(), std::vector<int>{13});
        ShowType(kItems);
        // The same text is read again for the new type. Items have no 等级, so it fails at its first
        // character.
        QCOMPARE(Table().lbl3->text(), QStringLiteral("第 1 个字符处：没有这个字段：等级"));
        // All 96 items are shown, as the rows of the other type cannot stay.
        QCOMPARE(Model().rowCount(), 96);
        Filter(QStringLiteral("价格 > 1000 且 名称 ~ 剑"));
        QCOMPARE(ShownRecords(), (std::vector<int>{15, 20, 25}));
        // Checked on the labels too, so the three numbers are known to be items with 剑 in their
        // names.
        for (int k : ShownRecords())
            QVERIFY(FromGbk(RecordLabel(m_w->Doc(), kItems, k)).contains(QStringLiteral("剑")));
    }

    void copiesTheSelectedBlockAsTabSeparatedText()
    {
        ShowType(kPeople);
        QTableView* view = Table().View();
        const auto select = [&](int row, int column, QItemSelectionModel::SelectionFlags how) {
            view->selectionModel()->select(Model().index(row, column), how);
        };
        // Two rows by three columns, from the name to the level.
        view->selectionModel()->select(
            QItemSelection(Model().index(0, kName), Model().index(1, kLevel)),
            QItemSelectionModel::ClearAndSelect);
        view->setFocus();
        // The key goes to the view, which was given the focus as a user would have it.
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("艾琳\t见习骑士\t12\n罗兰\t流浪剑客\t15\n"));
        // Cells outside the selection stay empty; the rows come in the view's order.
        Model().sort(kLevel, Qt::DescendingOrder);
        select(0, kName, QItemSelectionModel::ClearAndSelect);
        select(1, kWeapon, QItemSelectionModel::Select);
        // The text covers the rectangle around both cells: two rows and columns 0 to 10, so ten
        // tabs in each row. The first has its value before the tabs, the second after them.
        QCOMPARE(Table().SelectionText(),
                 QStringLiteral("塔莉丝") + QString(kWeapon - kName, QLatin1Char('\t')) +
                     QStringLiteral("\n") + QString(kWeapon - kName, QLatin1Char('\t')) +
                     QStringLiteral("28     龙骨弓\n"));
    }

    void fieldFilterNarrowsTheFieldListByName()
    {
        ShowType(kPeople);
        m_w->tab1->setCurrentIndex(0);
        QListWidget* list = m_w->chklst1;
        // Marked before narrowing, to see that hiding a line does not clear its mark.
        list->item(kLevel)->setCheckState(Qt::Checked);
        // The names of the lines not hidden. Only the part before the first space is taken, so a
        // name with a space in it would come out cut.
        const auto shown = [list] {
            QStringList names;
            for (int f = 0; f < list->count(); ++f)
                if (!list->item(f)->isHidden())
                    names << list->item(f)->text().section(QLatin1Char(' '), 0, 0);
            return names;
        };
        m_w->edt7->setText(QStringLiteral("生命"));
        QCOMPARE(shown(), QStringList({QStringLiteral("生命"), QStringLiteral("最大")}));
        // Lines are hidden, not removed, because a row's number is its field's index.
        QCOMPARE(list->count(), 27);                              // every slot keeps its row
        QCOMPARE(list->item(kLevel)->checkState(), Qt::Checked);  // and its mark
        m_w->edt7->setText(QStringLiteral("技"));
        QCOMPARE(shown().size(), 4);
        // Another type is narrowed by the same text.
        m_w->cbb1->setCurrentIndex(6);  // 怪物, with 绝技
        QCOMPARE(shown(), QStringList{QStringLiteral("绝技")});
        m_w->edt7->clear();
        QCOMPARE(shown().size(), list->count());
    }

    void goesToARecordByNumber()
    {
        ShowType(kPeople);
        // Queued first, as Ctrl+G asks at once.
        m_prompt->AnswerInput(QStringLiteral("25"));
        QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(m_w->cbb2->currentIndex(), 25);
        // Both views have to follow: the record box above, and the table's current row here.
        QCOMPARE(Model().RecordAt(Table().View()->currentIndex().row()), 25);
        // One past the last record, as 40 records are numbered 0 to 39. It gives a message and
        // leaves the choice at 25.
        m_prompt->AnswerInput(QStringLiteral("40"));
        QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(m_prompt->messages, QStringList{QStringLiteral("没有第 40 项：记录编号为 0～39")});
        QCOMPARE(m_w->cbb2->currentIndex(), 25);
    }

    void viewCommandsChooseTheTab()
    {
        auto* table = m_w->findChild<QAction*>(QStringLiteral("actionTable"));
        auto* fields = m_w->findChild<QAction*>(QStringLiteral("actionFieldList"));
        QVERIFY(table && fields);
        QVERIFY(fields->isChecked());
        // In the menu bar's places: 编辑 after 撤销 and 重做, and 视图.
        const auto texts = [this](const char* menu) {
            QStringList items;
            for (QAction* action : m_w->findChild<QMenu*>(QLatin1String(menu))->actions())
                if (!action->isSeparator()) items << action->text();
            return items;
        };
        // The first two entries are undo and redo, which mid(2) skips.
        QCOMPARE(texts("menuEdit").mid(2),
                 QStringList({QStringLiteral("查找(&F)"), QStringLiteral("转到记录(&G)…")}));
        QVERIFY(texts("menuEdit").first().startsWith(QStringLiteral("撤销")));
        QCOMPARE(texts("menuView"),
                 QStringList({QStringLiteral("字段列表(&L)"), QStringLiteral("表格(&T)"),
                              QStringLiteral("字节(&B)")}));
        table->trigger();
        QCOMPARE(m_w->tab1->currentIndex(), 1);
        // The two actions exclude each other.
        QVERIFY(table->isChecked() && !fields->isChecked());
        // The link works both ways: changing the tab by hand moves the check mark too.
        m_w->tab1->setCurrentIndex(0);
        QVERIFY(fields->isChecked());
    }

    void editsACellAsTheFieldListDoesOneUndoStepEach()
    {
        ShowType(kPeople);
        // A copy of the whole document, to compare with once all steps are undone.
        Document before = m_w->Doc();
        QTableView* view = Table().View();
        // Used up to the end of the test. That holds because nothing here sorts or filters, so
        // record 3 stays in row 3.
        const QModelIndex level = Model().index(3, kLevel);
        view->setCurrentIndex(level);
        // Set up before the edit, to count how much of the table it redraws.
        QSignalSpy redrawn(&Model(), &QAbstractItemModel::dataChanged);
        m_prompt->AnswerInput(QStringLiteral("55"));
        QTest::keyClick(view, Qt::Key_F2);
        // The field list's own input box, preset with the value.
        QCOMPARE(m_prompt->calls.last(),
                 QStringLiteral("InputBox|单项数据编辑|输入第2项的数据：\n等级：人物的等级|21"));
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 3, kLevel), std::string("55"));
        QCOMPARE(Model().data(level).toString(), QStringLiteral("55"));
        // Only the cell that changed is drawn again.
        QCOMPARE(redrawn.count(), 1);
        // Both corners of the changed area are the same cell, so the area is one cell and not a
        // row or the whole table.
        QCOMPARE(redrawn[0][0].value<QModelIndex>(), level);
        QCOMPARE(redrawn[0][1].value<QModelIndex>(), level);

        // Enter and a double-click edit too; a text goes to Big5 as typed.
        view->setCurrentIndex(Model().index(3, kName));
        m_prompt->AnswerInput(QStringLiteral("新莉亚"));
        QTest::keyClick(view, Qt::Key_Return);
        // The name is part of the record's label, so the row's header has to change with it.
        QCOMPARE(Model().headerData(3, Qt::Vertical).toString(), QStringLiteral("3新莉亚"));
        m_prompt->AnswerInput(QStringLiteral("7"));
        const QModelIndex strength = Model().index(4, 8);
        view->scrollTo(strength);
        // A view takes a double click only on the cell its press chose.
        const QPoint centre = view->visualRect(strength).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 4, 8), std::string("7"));

        // A line the name box hides in the field list edits all the same.
        m_w->edt7->setText(QStringLiteral("姓名"));
        // The narrowed list shows names with 姓名, so this field's line is hidden while its cell is
        // edited.
        view->setCurrentIndex(Model().index(6, kLevel + 1));
        m_prompt->AnswerInput(QStringLiteral("3333"));
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 6, kLevel + 1), std::string("3333"));
        m_w->edt7->clear();

        // A reference goes through the chooser.
        view->setCurrentIndex(Model().index(5, kWeapon));
        // The chooser is a dialog of its own and does not pass through the scripted prompt, so a
        // driver has to work it. It must be ready before the key is pressed.
        ModalDriver script;
        script.Then([](QWidget* w) {
            // Found below the dialog w: these are the chooser's own controls, not the main
            // window's of the same names.
            auto* box = w->findChild<QComboBox*>(QStringLiteral("cbb1"));
            box->setCurrentIndex(box->findText(QStringLiteral("10铁剑")));
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btn1")), Qt::LeftButton);
        });
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
        QCOMPARE(Model().data(Model().index(5, kWeapon)).toString(), QStringLiteral("10     铁剑"));

        // One for each edit above: level, name, column 8, the field after the level, and the
        // weapon.
        for (int step = 0; step < 5; ++step) m_w->UndoClick();
        QVERIFY(!m_w->Session().CanUndo());
        // Byte for byte as before, which also shows that undoing a name brings back the stored
        // bytes and not a new encoding of the text.
        QCOMPARE(m_w->Doc().TypeBlocks[kPeople], before.TypeBlocks[kPeople]);
        QCOMPARE(Model().data(level).toString(), QStringLiteral("21"));
        QCOMPARE(Model().headerData(3, Qt::Vertical).toString(), QStringLiteral("3莉亚娜"));
    }

    void pastesTabSeparatedTextAsOneStep()
    {
        ShowType(kPeople);
        // Kept to show that one undo takes back all the cells.
        const Block before = m_w->Doc().TypeBlocks[kPeople];
        // Sorted by level: rows 0 and 1 are 玛姬 (5) and 米拉 (6).
        Model().sort(kLevel, Qt::AscendingOrder);
        QCOMPARE(Model().RecordAt(0), 36);
        QCOMPARE(Model().RecordAt(1), 5);
        Table().View()->setCurrentIndex(Model().index(0, kLevel));
        // Lines end as Windows programs write them, and the carriage return must not become part
        // of the last cell. The block lands on rows of the view, so it goes to records 36 and 5.
        PasteIntoTable(*m_w, QStringLiteral("60\t9999\r\n61\t$10\r\n"));
        QCOMPARE(m_prompt->calls, QStringList());
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 36, kLevel), std::string("60"));
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 36, kLevel + 1), std::string("9999"));
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 5, kLevel), std::string("61"));
        // $10 is hexadecimal, so 16 is stored.
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 5, kLevel + 1), std::string("16"));
        QCOMPARE(FromGbk(m_w->Session().UndoDescription()), QStringLiteral("粘贴 4 个单元格"));
        // With level 60 record 36 no longer belongs at the top, but a paste does not sort again;
        // the rows just pasted stay under the user's eyes.
        QCOMPARE(Model().RecordAt(0), 36);  // the rows stay where they are
        m_w->UndoClick();
        // Four cells were written and one undo emptied the history, so they were one step.
        QVERIFY(!m_w->Session().CanUndo());
        QCOMPARE(m_w->Doc().TypeBlocks[kPeople], before);
        m_w->RedoClick();
        QCOMPARE(ReadFieldText(m_w->Doc(), kPeople, 5, kLevel), std::string("61"));
    }

    // Each row gives where the paste starts, what is pasted and what is said. The bad value stands
    // after good ones where possible, so that a paste that wrote as it went would be caught.
    void refusedPastesNameTheCellAndWriteNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The fault is in the second line and the second cell: record 1 and the field after the
        // level. The three cells before or beside it are valid and still must not be written.
        QTest::newRow("not a number")
            << 0 << kLevel << QStringLiteral("30\t1\n31\tabc\n")
            << QStringLiteral(
                   "没有粘贴：记录 1罗兰，字段 经验：'abc' is not a valid integer value");
        // The paste starts at record 2, so the second line belongs to record 3. Its six characters
        // take 12 bytes, more than the name holds.
        QTest::newRow("text too long")
            << 2 << kName << QStringLiteral("短\n长长长长长长")
            << QStringLiteral("没有粘贴：记录 3莉亚娜，字段 姓名：Error of string length");
        // The reason is the session's; here only where it stands.
        QTest::newRow("no such target") << 0 << kWeapon << QStringLiteral("5\n500")
                                        << QStringLiteral("没有粘贴：记录 1罗兰，字段 武器：");
        // From row 39 one row is left, and from column 2 of 27 there are 25 columns.
        QTest::newRow("past the last row")
            << 39 << kLevel << QStringLiteral("1\n2\n")
            << QStringLiteral(
                   "粘贴的内容有 2 行 1 列，从这里起放不下：表格从这里起只有 1 行 25 列");
        // From column 25 of 27 two columns are left, one fewer than the text has.
        QTest::newRow("past the last column")
            << 0 << 25 << QStringLiteral("1\t2\t3")
            << QStringLiteral(
                   "粘贴的内容有 1 行 3 列，从这里起放不下：表格从这里起只有 40 行 2 列");
    }
    void refusedPastesNameTheCellAndWriteNothing()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ShowType(kPeople);
        const Block before = m_w->Doc().TypeBlocks[kPeople];
        Table().View()->setCurrentIndex(Model().index(row, column));
        PasteIntoTable(*m_w, text);
        QCOMPARE(m_prompt->messages.size(), 1);
        // An expected text that ends in a colon gives just the beginning; the message must go on
        // after it, so that a reason is in fact given.
        if (message.endsWith(QStringLiteral("：")))
            QVERIFY2(m_prompt->messages[0].startsWith(message) &&
                         m_prompt->messages[0].size() > message.size(),
                     qPrintable(m_prompt->messages[0]));
        else
            QCOMPARE(m_prompt->messages[0], message);
        QCOMPARE(m_w->Doc().TypeBlocks[kPeople], before);
        // A refused paste leaves no undo step either, not even an empty one.
        QVERIFY(!m_w->Session().CanUndo());
    }

    void pastingWhatTheCellsShowLeavesTheirBytesAlone()
    {
        ShowType(kItems);
        // 秘银斧 is stored in the variant 祕銀斧: typed back it would be 秘銀斧.
        Table().View()->selectionModel()->select(
            QItemSelection(Model().index(20, 0), Model().index(22, 7)),
            QItemSelectionModel::ClearAndSelect);
        // What the cells show, which for such a name is not what the bytes would give if typed.
        const QString block = Table().SelectionText();
        QVERIFY(block.contains(QStringLiteral("秘银斧")));
        const Block before = m_w->Doc().TypeBlocks[kItems];
        // Back to the corner the block was copied from, so each cell receives its own text.
        Table().View()->setCurrentIndex(Model().index(20, 0));
        PasteIntoTable(*m_w, block);
        QCOMPARE(m_prompt->calls, QStringList());
        // Cells whose text equals what they show are passed over, and a paste that changes nothing
        // makes no undo step.
        QVERIFY(!m_w->Session().CanUndo());
        QCOMPARE(m_w->Doc().TypeBlocks[kItems], before);
        // A reference cell takes the number in front of a label.
        ShowType(kPeople);
        Table().View()->setCurrentIndex(Model().index(0, kWeapon));
        // The text is as a copied reference cell gives it; the number is what gets stored and the
        // name is looked up again.
        PasteIntoTable(*m_w, QStringLiteral("25     龙骨剑"));
        QCOMPARE(Model().data(Model().index(0, kWeapon)).toString(),
                 QStringLiteral("25     龙骨剑"));
    }

    void choosingARowShowsItsRecordInTheFieldList()
    {
        ShowType(kPeople);
        Model().sort(kLevel, Qt::AscendingOrder);
        // Row 0 of the sorted view is record 36, so taking the row for the record would show
        // record 0 instead.
        Table().View()->setCurrentIndex(Model().index(0, kLevel));
        QCOMPARE(m_w->cbb2->currentIndex(), 36);
        QCOMPARE(m_w->chklst1->item(kName)->text().trimmed(),
                 QStringLiteral("姓名            玛姬"));
    }
};

// The record box as a search, on the same window.
class RecordFinderTest : public QObject {
    Q_OBJECT

private:
    // The same order as in the other class, for the same reason: the window is to be destroyed
    // before the prompt.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_w;

    RecordFinder& Finder() { return *m_w->Finder(); }

    // Gives the records offered once the labels are known. Before that the answer could be based
    // on part of them.
    std::vector<int> Search(const QString& text)
    {
        Finder().Search(text);
        // The labels are built in slices as the event loop turns.
        for (QDeadlineTimer deadline(5000); !Finder().LabelsKnown() && !deadline.hasExpired();)
            QTest::qWait(1);
        // A warning and not a failed check, because QVERIFY cannot be used in a function that
        // returns a value. The caller's comparison then decides.
        if (!Finder().LabelsKnown()) qWarning("the labels were never built");
        return Finder().Offered();
    }

private slots:
    // A new window for each test, so no labels or searches are left over from the one before.
    void init()
    {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_w = std::make_unique<TMainForm>(SamplePath("setting.ini"));
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        Read(*m_w, {SamplePath("R1.GRP"), SamplePath("R1.IDX")});
    }
    void cleanup()
    {
        m_w.reset();
        QCOMPARE(m_prompt->unexpected, QStringList());
        m_prompt.reset();
    }

    // A label is the record's number followed by its name, and the text may stand anywhere in it,
    // so digits search numbers and characters search names.
    void offersTheRecordsWhoseLabelHoldsTheText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<int>>("records");
        QTest::newRow("simplified")
            << kPeople << QStringLiteral("艾") << std::vector<int>{0, 21, 28};
        QTest::newRow("inside a name")
            << kPeople << QStringLiteral("琳") << std::vector<int>{0, 17};
        // Typed in traditional characters, it still finds the labels, which are shown in
        // simplified ones.
        QTest::newRow("traditional") << kItems << QStringLiteral("秘銀")
                                     << std::vector<int>{20, 21, 22, 23, 24, 46, 47, 48, 49};
        QTest::newRow("a number") << kItems << QStringLiteral("12") << std::vector<int>{12};
        // The digit counts wherever it stands in the number: 2 and 12 as well as 20 to 29.
        QTest::newRow("a number in many")
            << kScenes << QStringLiteral("2")
            << std::vector<int>{2, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
        QTest::newRow("nothing") << kPeople << QStringLiteral("龙") << std::vector<int>{};
    }
    void offersTheRecordsWhoseLabelHoldsTheText()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(std::vector<int>, records);
        m_w->cbb1->setCurrentIndex(type);
        QCOMPARE(Search(typed), records);
        // With nothing to offer, the popup stays closed and no empty list is shown.
        QCOMPARE(Finder().Completer()->popup()->isVisible(), !records.empty());
        QCOMPARE(Finder().Completer()->model()->rowCount(), static_cast<int>(records.size()));
    }

    void typingAndChoosingShowsTheRecord()
    {
        m_w->cbb1->setCurrentIndex(kItems);
        m_w->cbb2->lineEdit()->clear();
        // Real keys, so the search starts from the edit's own signals and not from a direct call.
        QTest::keyClicks(m_w->cbb2->lineEdit(), "12");
        // Waits, because the first search may go on until the labels have been built.
        QTRY_COMPARE(Finder().Offered(), std::vector<int>{12});
        const QModelIndex first = Finder().Completer()->popup()->model()->index(0, 0);
        QCOMPARE(first.data().toString(), QStringLiteral("12铁枪"));
        // The open popup holds the keyboard, so the keys go to it. Down moves to the first entry
        // and Return takes it.
        QTest::keyClick(Finder().Completer()->popup(), Qt::Key_Down);
        QTest::keyClick(Finder().Completer()->popup(), Qt::Key_Return);
        QCOMPARE(m_w->cbb2->currentIndex(), 12);
        // The typed 12 has been replaced by the whole label.
        QCOMPARE(m_w->cbb2->lineEdit()->text(), QStringLiteral("12铁枪"));
        QVERIFY(m_w->chklst1->item(0)->text().endsWith(QStringLiteral("铁枪")));
    }

    // Enter in the record box takes the first record offered, whether the
    // text came from keys or from an input method.
    void enterTakesTheFirstMatch_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("record");
        QTest::newRow("a number") << kItems << QStringLiteral("12") << 12;
        QTest::newRow("a whole name") << kPeople << QStringLiteral("罗兰") << 1;
        QTest::newRow("part of several") << kPeople << QStringLiteral("艾") << 0;
    }
    void enterTakesTheFirstMatch()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(int, record);
        m_w->cbb1->setCurrentIndex(type);
        // Starts on the last record, so that arriving at 0, 1 or 12 is a real change.
        m_w->cbb2->setCurrentIndex(m_w->cbb2->count() - 1);
        QLineEdit* edit = m_w->cbb2->lineEdit();
        edit->setFocus();
        edit->clear();
        // Text from an input method arrives as one commit and not as key presses, so it has to
        // start the search by that way too.
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(edit, &commit);
        QTRY_VERIFY(Finder().Completer()->popup()->isVisible());
        QCOMPARE(Finder().Offered().front(), record);
        // No Down before it: Return by itself has to take the first entry.
        QTest::keyClick(Finder().Completer()->popup(), Qt::Key_Return);
        QCOMPARE(m_w->cbb2->currentIndex(), record);
        QCOMPARE(edit->text(), m_w->cbb2->itemText(record));
        QVERIFY(!Finder().Completer()->popup()->isVisible());
    }

    void aSearchThatFindsNothingSaysSo()
    {
        m_w->cbb1->setCurrentIndex(kPeople);
        QCOMPARE(Search(QStringLiteral("龙")), std::vector<int>{});
        // Said in the status bar, with the text that was searched for.
        QCOMPARE(m_w->stat1->currentMessage(), QStringLiteral("没有标签含有“龙”的项目"));
    }

    void aRenamedRecordIsFoundByItsNewName()
    {
        m_w->cbb1->setCurrentIndex(kPeople);
        // Besides finding nothing, this search builds the labels, so the later check sees them
        // being dropped.
        QCOMPARE(Search(QStringLiteral("新名")), std::vector<int>{});
        m_w->cbb2->setCurrentIndex(5);
        m_w->chklst1->setCurrentRow(kName);
        m_prompt->AnswerInput(QStringLiteral("新名字"));
        m_w->chklst1DblClick();
        QVERIFY(!Finder().LabelsKnown());  // the edit dropped the old labels
        QCOMPARE(Search(QStringLiteral("新名")), std::vector<int>{5});
        // The old name of record 5 no longer finds it.
        QCOMPARE(Search(QStringLiteral("米拉")), std::vector<int>{});
    }

    void buildsLabelsInSlicesOfTheWindowThread()
    {
        // A type of many records: the first slice returns before all are built,
        // also in an optimised build (which built 182,272 labels in its first
        // 8 ms slice under Wine).
        Document doc = m_w->Doc();
        const int t = kItems;
        const int many = 1000000;
        const int size = doc.RecordSizes[t];
        // Widened before multiplying, so that the product is worked out in size_t and not in int.
        doc.TypeBlocks[t].resize(static_cast<std::size_t>(size) * many);
        // Has to agree with the block just resized, as the records are counted from here.
        doc.RecordCounts[t] = many;
        m_w->Session().SetDocument(std::move(doc));
        m_w->cbb1->setCurrentIndex(t);
        Finder().Search(QStringLiteral("9999"));
        // No events have run since Search, so this is the state after the first slice: some
        // labels, but not all.
        QVERIFY(!Finder().LabelsKnown());
        QVERIFY(Finder().Labels().Size() > 0);
        QVERIFY(static_cast<int>(Finder().Labels().Size()) < many);
        // Its text is whole in the status bar, also at 100%.
        QProgressBar* bar = Finder().Progress();
        // The format with 100 put in for the percentage, the widest text it can come to.
        const QString widest = bar->format().replace(QLatin1String("%p"), QLatin1String("100"));
        // The bar needs room for that text and at least 8 pixels more.
        QVERIFY2(bar->minimumWidth() >= bar->fontMetrics().horizontalAdvance(widest) + 8,
                 qPrintable(QString::number(bar->minimumWidth())));
        // A long limit, as a million labels have to be built between events.
        QTRY_VERIFY_WITH_TIMEOUT(Finder().LabelsKnown(), 60000);
        QCOMPARE(static_cast<int>(Finder().Labels().Size()), many);
        // 9999 is the smallest number with four nines in a row, so it heads the list.
        QCOMPARE(Finder().Offered().front(), 9999);
        QVERIFY(Finder().Progress()->isHidden());
    }
};

// Written out because QTEST_MAIN runs a single class. The results are joined with | and not ||, so
// the second class runs even when the first has failures, and a failure in either gives a non-zero
// exit code.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RecordTableTest table;
    RecordFinderTest finder;
    return QTest::qExec(&table, argc, argv) | QTest::qExec(&finder, argc, argv);
}
#include "RecordTableTest.moc"
