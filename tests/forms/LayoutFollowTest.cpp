// The window checking its layout and following the layout file as it is written.
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Encoding.h"
#include "core/Operations.h"
#include "forms/FieldMarks.h"
#include "forms/LayoutCheckWindow.h"
#include "forms/Main.h"
#include "forms/QtText.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// The window suites' layout as GBK text, with `from` replaced by `to` (UTF-8).
std::string LayoutWith(const QString& from = {}, const QString& to = {})
{
    // The replacement runs on decoded text, so `from` can be written in UTF-8 while the file on
    // disk stays GBK.
    QString text = FromGbk(ReadBytes(FormsLayout()));
    // An empty `from` gives the layout unchanged. A `from` that is missing ends the program,
    // because the test would otherwise write an unaltered layout and wait for a change that never
    // shows. With a match, `replace` changes every occurrence, so `from` has to be long enough to
    // name one line.
    if (!from.isEmpty()) {
        if (!text.contains(from)) qFatal("no %s in the layout", qPrintable(from));
        text.replace(from, to);
    }
    return ToGbk(text);
}

// As an editor saves: a new file renamed over the old one.
void WriteRenamed(const QString& path, const std::string& bytes)
{
    // The new file lies beside the old one, so the rename stays within one directory and replaces
    // the target in a single step. A rename that fails throws.
    const QString next = path + QStringLiteral(".new");
    if (!WriteBytes(next, bytes)) qFatal("cannot write %s", qPrintable(next));
    std::filesystem::rename(ToPath(next), ToPath(path));
}

}  // namespace

// Drives the main window against a private copy of the layout, which the tests rewrite while the
// window is open. The usual path is Open, Read, GoToPlace, a write to m_layout, a wait on the
// event loop, then ExpectPlace to see that the user's position survived. The follower reacts
// through a timer, so a check made straight after the write would prove nothing.
class LayoutFollowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Made before a window opens and dropped after the test's window is gone, since the windows
    // are locals of the test functions. Answers have to be queued before the click that asks for
    // them.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // A copy in m_dir, so rewriting it leaves the shared layout in tests/data alone.
    QString m_layout;
    QStringList m_pair;

    std::unique_ptr<TMainForm> Open()
    {
        // qFatal stands where a test would use QVERIFY, because QVERIFY leaves with a bare
        // `return`, which a function with a result cannot do.
        auto w = std::make_unique<TMainForm>(m_layout);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was never shown");
        return w;
    }
    static LayoutFollower& Follower(TMainForm& w)
    {
        // The follower is a child of the window, found by object name, so the reference is good
        // for as long as the window lives.
        auto* follower = w.findChild<LayoutFollower*>(QStringLiteral("LayoutFollower"));
        if (!follower) qFatal("no follower");
        return *follower;
    }
    // Type 1, record 2, fields 1 and 3 marked, the table sorted by HP downwards.
    static void GoToPlace(TMainForm& w)
    {
        // The order matters: the record belongs to the type, a change of type clears the marks,
        // and the table is made when its view is first shown, so the header can be reached after
        // ShowView and not before.
        w.ShowType(1);
        w.ShowRecord(2);
        w.Marks().Set(1, true);
        w.Marks().Set(3, true);
        w.ShowView(TMainForm::kTableView);
        w.Table()->Header()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(w.Table()->Model()->SortColumn(), 1);
    }
    static void ExpectPlace(TMainForm& w)
    {
        QCOMPARE(w.CurrentType(), 1);
        QCOMPARE(w.CurrentRecord(), 2);
        QCOMPARE(w.Marks().Marked(), (std::vector<int>{1, 3}));
        QCOMPARE(w.CurrentView(), TMainForm::kTableView);
        // The header's arrow and the model's sort column are checked apart, since a reload could
        // restore one and lose the other.
        QCOMPARE(w.Table()->Header()->sortIndicatorSection(), 1);
        QCOMPARE(w.Table()->Header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(w.Table()->Model()->SortColumn(), 1);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_layout = m_dir->filePath(QStringLiteral("setting.ini"));
        QVERIFY(WriteBytes(m_layout, LayoutWith()));
        m_pair = WritePair(*m_dir, QStringLiteral("RA"), PairA());
    }

    void cleanup()
    {
        QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
        QCOMPARE(m_prompt->Unused(), 0);
        m_prompt.reset();
    }

    // Written in place and renamed over: read again 300 ms after the last
    // change, the place kept, the history started afresh, the pair still read.
    void reloadKeepsThePlace_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("written in place") << false;
        QTest::newRow("renamed over") << true;
    }
    void reloadKeepsThePlace()
    {
        QFETCH(bool, renamed);
        auto w = Open();
        Read(*w, m_pair);
        GoToPlace(*w);
        // Sets HP of record 2, which gives the history a step to lose. MarkSaved then leaves the
        // window unmodified; without it the follower would hold back and offer the reload, as in
        // unsavedEditsAsk.
        QVERIFY(w->Session().SetField(1, 2, 1, "77").changed);
        w->MarkSaved();  // an edit that was saved: the history has a step
        QVERIFY(w->Session().CanUndo());

        const std::string changed =
            LayoutWith(QStringLiteral("HP 生命"), QStringLiteral("体力 当前的体力"));
        // Two writes in a row make a burst of changes. Both carry the same bytes, so the result is
        // the same whichever of them the reload sees.
        for (int i = 0; i < 2; ++i) {
            if (renamed)
                WriteRenamed(m_layout, changed);
            else
                QVERIFY(WriteBytes(m_layout, changed));
        }
        QTRY_COMPARE_WITH_TIMEOUT(FromGbk(w->Doc().FieldTables[1][1].Name), QStringLiteral("体力"),
                                  5000);
        ExpectPlace(*w);
        QCOMPARE(w->ReadDataPath(), m_pair[0]);
        QCOMPARE(w->Doc().RecordCounts[1], 3);
        QVERIFY(!w->Session().CanUndo());
        QVERIFY(!w->isWindowModified());
        QVERIFY(w->stat1->currentMessage().contains(QStringLiteral("已重新读取")));

        // The watch goes on after the rename: a second change is followed too.
        WriteRenamed(m_layout,
                     LayoutWith(QStringLiteral("MP 魔力"), QStringLiteral("法力 当前的法力")));
        // This layout is built from the unchanged one again, so field 1 is back to HP and field 3
        // alone has a new name. A watch tied to the replaced file would miss the write and run out
        // the 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(FromGbk(w->Doc().FieldTables[1][3].Name), QStringLiteral("法力"),
                                  5000);
        ExpectPlace(*w);
    }

    // With unsaved edits nothing is read by itself; 重新读取 asks first.
    void unsavedEditsAsk()
    {
        auto w = Open();
        Read(*w, m_pair);
        GoToPlace(*w);
        // SetField works on the session; ShowEdit hands its outcome to the window before the
        // modified state is checked.
        const EditOutcome edit = w->Session().SetField(1, 2, 1, "77");
        QVERIFY(edit.changed);
        w->ShowEdit(edit);
        QVERIFY(w->IsModified());

        // The spy is set up before the write, so the timeout cannot be missed. Waiting for it
        // shows that the follower has had its turn; an unchanged name before that would mean
        // nothing.
        QSignalSpy timeouts(Follower(*w).Timer(), &QTimer::timeout);
        QVERIFY(WriteBytes(
            m_layout, LayoutWith(QStringLiteral("HP 生命"), QStringLiteral("体力 当前的体力"))));
        QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, 5000);
        QCOMPARE(FromGbk(w->Doc().FieldTables[1][1].Name), QStringLiteral("HP"));
        QVERIFY(w->IsModified());
        QVERIFY(Follower(*w).ReloadButton()->isVisible());
        QVERIFY(w->stat1->currentMessage().contains(QStringLiteral("未保存")));

        // Cancelled: nothing changes, the offer stays.
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Cancel);
        QTest::mouseClick(Follower(*w).ReloadButton(), Qt::LeftButton);
        QCOMPARE(FromGbk(w->Doc().FieldTables[1][1].Name), QStringLiteral("HP"));
        QVERIFY(w->IsModified());

        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Discard);
        QTest::mouseClick(Follower(*w).ReloadButton(), Qt::LeftButton);
        // No waiting here: the reload runs inside the click, once the scripted prompt has
        // answered.
        QCOMPARE(FromGbk(w->Doc().FieldTables[1][1].Name), QStringLiteral("体力"));
        QVERIFY(!w->IsModified());
        QCOMPARE(ReadFieldText(w->Doc(), 1, 2, 1), std::string("60"));  // the edit read away
        QVERIFY(!Follower(*w).ReloadButton()->isVisible());
        ExpectPlace(*w);
    }

    // A layout that no longer reads, or that the pair no longer fits: the
    // old layout and the pair stay, and the status bar says why.
    void aBadChangeKeepsTheOldLayout_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("said");
        QTest::newRow("no types") << QStringLiteral("TypeNumber=5")
                                  << QStringLiteral("TypeNumber=0") << QStringLiteral("读不进来");
        QTest::newRow("a bad token")
            << QStringLiteral("1 1 2 0 0 -1 HP") << QStringLiteral("1 1 x 0 0 -1 HP")
            << QStringLiteral("读不进来");
        // This layout reads without an error; it is the open pair that disagrees with it, hence
        // the different message.
        QTest::newRow("the pair does not fit")
            << QStringLiteral("1 1 2 0 0 -1 HP") << QStringLiteral("1 1 4 0 0 -1 HP")
            << QStringLiteral("存档与它不合");
    }
    void aBadChangeKeepsTheOldLayout()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, said);
        auto w = Open();
        Read(*w, m_pair);
        GoToPlace(*w);
        QSignalSpy timeouts(Follower(*w).Timer(), &QTimer::timeout);
        QVERIFY(WriteBytes(m_layout, LayoutWith(from, to)));
        QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, 5000);
        QVERIFY2(w->stat1->currentMessage().contains(said), qPrintable(w->stat1->currentMessage()));
        QCOMPARE(w->Doc().TypeCount(), 5);
        // Still 10 + 2 + 2 + 2 bytes, so the 48 bytes PairA has for type 1 still make three
        // records.
        QCOMPARE(w->Doc().RecordSizes[1], 16);
        QCOMPARE(w->ReadDataPath(), m_pair[0]);
        QCOMPARE(w->Doc().RecordCounts[1], 3);
        ExpectPlace(*w);
        // A bad layout met while following stays in the status bar. At start-up the same kind of
        // fault goes to the error box, as MainFormTest shows.
        QVERIFY(m_prompt->messages.isEmpty());
        QVERIFY(m_prompt->errors.isEmpty());
    }

    // 工具 → 检查布局… and the status bar: the findings listed; a click on
    // one shows its type and selects its field.
    void findingsList()
    {
        // Written before the window opens, so the finding has to come from the first reading and
        // not from the follower. One changed digit in the MP line is enough for the warning.
        QVERIFY(WriteBytes(m_layout, LayoutWith(QStringLiteral("1 1 2 0 0 -1 MP"),
                                                QStringLiteral("1 1 2 0 1 -1 MP"))));
        auto w = Open();
        Read(*w, m_pair);
        LayoutFollower& follower = Follower(*w);
        QVERIFY(follower.FindingsButton()->isVisible());
        QCOMPARE(follower.FindingsButton()->text(), QStringLiteral("布局有 1 处问题"));

        auto* check = w->findChild<QAction*>(QStringLiteral("actionCheckLayout"));
        QVERIFY(check);
        check->trigger();
        auto* list = w->findChild<TFormLayoutCheck*>();
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->lst1->topLevelItemCount(), 1);
        QTreeWidgetItem* item = list->lst1->topLevelItem(0);
        QCOMPARE(item->text(0), QStringLiteral("警告"));
        QCOMPARE(item->text(1), QStringLiteral("14:19"));
        QCOMPARE(item->text(2), QStringLiteral("1 人物"));
        QCOMPARE(item->text(3), QStringLiteral("3 MP"));
        QVERIFY(item->text(4).endsWith(QStringLiteral("[label-not-text]")));
        list->hide();

        // With the list hidden and type 2 shown, the clicks below have to bring back both the list
        // and type 1.
        w->ShowType(2);
        QTest::mouseClick(follower.FindingsButton(), Qt::LeftButton);
        QVERIFY(list->isVisible());
        const QRect rect = list->lst1->visualItemRect(list->lst1->topLevelItem(0));
        // An item view takes its mouse events on the viewport, and visualItemRect answers in the
        // viewport's coordinates.
        QTest::mouseClick(list->lst1->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(w->CurrentType(), 1);
        QCOMPARE(w->chklst1->currentRow(), 3);

        // Mended on disk: read again, and the count goes.
        QVERIFY(WriteBytes(m_layout, LayoutWith()));
        // Nothing was edited, so the follower reads the mended layout without asking. The list is
        // open meanwhile and must empty itself too.
        QTRY_VERIFY_WITH_TIMEOUT(!follower.FindingsButton()->isVisible(), 5000);
        QCOMPARE(list->lst1->topLevelItemCount(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(LayoutFollowTest)
#include "LayoutFollowTest.moc"
