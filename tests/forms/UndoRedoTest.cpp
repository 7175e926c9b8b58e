// 撤销 and 重做 in the main window: every kind of edit taken back and brought
// again from the menu and the shortcuts, what the window shows then, and the
// modified mark following the history.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "forms/Main.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// Edits a document through the main window's own controls, undoes and redoes the edit, and
// compares the blocks and record counts with states taken before and after. init() installs a
// fresh scripted prompt, writes two file pairs and opens a window that reads the first; cleanup()
// destroys the window and then fails the test if a question came unannounced or an answer was left
// over. The edit helpers therefore queue exactly the answers their edit will ask for, and do so
// before the click that raises the question.
constexpr int kPeople = 1;
constexpr int kItems = 2;
// Rows of chklst1, counted from 0, while kPeople is the type shown.
constexpr int kHp = 1, kMp = 3;

// A state owns its vectors, so one taken before an edit can be compared after it. Counts are
// compared as well as blocks, so an undo that brought back only one of the two would be caught.
struct State {
    std::vector<Block> blocks;
    std::vector<std::int32_t> counts;
    bool operator==(const State&) const = default;
};

State StateOf(const TMainForm& w)
{
    return {w.Doc().TypeBlocks, w.Doc().RecordCounts};
}

// Ends the whole run when the action is missing, so callers use the result without a null check.
QAction* Action(const TMainForm& w, const char* name)
{
    auto* action = w.findChild<QAction*>(QLatin1String(name));
    if (action == nullptr) qFatal("no action %s", name);
    return action;
}

}  // namespace

class UndoRedoTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_w;
    QStringList m_pairA;
    QStringList m_pairB;

    // The type goes first, because cbb2 lists the records of the type chosen in cbb1. For type 0
    // no record is selected and k is ignored.
    void Show(int t, int k)
    {
        m_w->cbb1->setCurrentIndex(t);
        if (t != 0) m_w->cbb2->setCurrentIndex(k);
    }
    // Clears every mark before setting the given ones, so marks left by an earlier edit don't
    // widen the next batch.
    void SetMarks(std::initializer_list<int> checked)
    {
        for (int f = 0; f < m_w->chklst1->count(); ++f)
            m_w->chklst1->item(f)->setCheckState(Qt::Unchecked);
        for (int f : checked) m_w->chklst1->item(f)->setCheckState(Qt::Checked);
    }
    QList<int> Marks() const
    {
        QList<int> marks;
        for (int f = 0; f < m_w->chklst1->count(); ++f)
            if (m_w->chklst1->item(f)->checkState() == Qt::Checked) marks << f;
        return marks;
    }
    void Take(bool undo, bool shortcut)
    {
        if (shortcut) {
            // A shortcut goes to the active window, which a dialog just closed may not have left.
            m_w->activateWindow();
            // When the window doesn't become active, this records the failure and returns before
            // the keys are sent.
            QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
            QTest::keySequence(m_w.get(), undo ? QKeySequence::Undo : QKeySequence::Redo);
        } else
            Action(*m_w, undo ? "actionUndo" : "actionRedo")->trigger();
    }

    // The edits, each made through the window's own controls.
    void EditField()
    {
        Show(kPeople, 1);
        // Queued before the handler runs: an InputBox call that finds no answer is treated as
        // cancelled and makes cleanup() fail.
        m_prompt->AnswerInput(QStringLiteral("300"));
        // The handler is called directly, without a mouse event, so the row it edits has to be
        // made current here.
        m_w->chklst1->setCurrentRow(kHp);
        m_w->chklst1DblClick();
    }
    // With `bound`, the answer to the question about a step past the history's bound.
    void Batch(std::optional<bool> bound = {})
    {
        Show(kPeople, 0);
        SetMarks({kHp, kMp});
        m_w->rb2->click();
        // Records 0 to 2 are three records; with HP and MP marked that makes 2 × 3 = 6 fields, the
        // number in the step name "赋值 6 个字段".
        m_w->edt4->setText(QStringLiteral("0"));
        m_w->edt5->setText(QStringLiteral("2"));
        m_w->cbb3->setCurrentIndex(0);  // ＋
        m_w->edt3->setText(QStringLiteral("5"));
        m_prompt->AnswerConfirm(true);
        // This tests whether an answer was given, not its value: Batch(false) still queues a
        // refusal, while Batch() queues nothing. The prompt hands answers out in order, so the
        // batch's own question gets the first and the bound's question the second.
        if (bound) m_prompt->AnswerConfirm(*bound);
        QTest::mouseClick(m_w->btn8, Qt::LeftButton);
        // Takes the choice off rb2 again, so the range doesn't carry over into a later edit.
        m_w->rb1->click();
    }
    void Append()
    {
        Show(kItems, 0);
        // The step must be in place before the click, which doesn't return until the dialog has
        // closed.
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("edt1"))->setText(QStringLiteral("2"));
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btn1")), Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn11, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
    }
    void Delete()
    {
        // The people go from three records to one here, so the selected record 2 no longer exists
        // afterwards and the window has to choose another.
        Show(kPeople, 2);
        m_prompt->AnswerInput(QStringLiteral("2"));
        QTest::mouseClick(m_w->btn12, Qt::LeftButton);
    }
    void Save()
    {
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            QTest::mouseClick(qobject_cast<TFormSaveFile*>(w)->btn3, Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
    }

private slots:
    void init()
    {
        // A failed check in cleanup() returns before the prompt is dropped, so one may be left
        // over from the previous test.
        m_prompt.reset();
        // Installed before the window is made, so that questions raised from its construction
        // onwards go to the script.
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_pairA = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        m_pairB = WritePair(*m_dir, QStringLiteral("R2"), PairB());
        m_w = std::make_unique<TMainForm>(FormsLayout());
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        Read(*m_w, m_pairA);
    }
    void cleanup()
    {
        // The window goes while the prompt is still installed, so a question asked during its
        // destruction is also recorded before the checks below.
        m_w.reset();
        QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
        QCOMPARE(m_prompt->Unused(), 0);
        m_prompt.reset();
    }

    void editMenuHoldsUndoAndRedo()
    {
        QStringList menus;
        for (QAction* action : m_w->menuBar()->actions())
            if (action->menu() != nullptr) menus << action->menu()->objectName();
        // 编辑 stands after 文件 and before 帮助, whoever made them first.
        QCOMPARE(menus.indexOf("menuEdit"), menus.indexOf("menuFile") + 1);
        // A missing menuHelp gives -1 and fails here too.
        QVERIFY(menus.indexOf("menuEdit") < menus.indexOf("menuHelp"));
        QAction* undo = Action(*m_w, "actionUndo");
        QAction* redo = Action(*m_w, "actionRedo");
        QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        QCOMPARE(redo->shortcut(), QKeySequence(QKeySequence::Redo));
        // Reading a pair is not a step of the history, so there is nothing to take back yet.
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("撤销"));
    }

    void eachKindOfEditGoesBackAndComesAgain_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shortcut");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("undoneRecord");
        QTest::addColumn<int>("redoneRecord");
        // The last two numbers are the record selected after the undo and after the redo. With two
        // items read, records 0 and 1, an append of two adds 2 and 3: the redo selects 2, and the
        // undo falls back to 1.
        const struct {
            const char* name;
            const char* step;
            int type, undone, redone;
        } kinds[] = {
            {"field", "修改 HP", kPeople, 1, 1},
            {"batch", "赋值 6 个字段", kPeople, 0, 0},
            // The first appended record; after the undo it is gone, so the last that stays.
            {"append", "增加 2 个项目", kItems, 1, 2},
            // The new last record.
            {"delete", "删除 2 个项目", kPeople, 0, 0},
        };
        // Four kinds, each by menu and by shortcut, give eight rows.
        for (int kind = 0; kind < 4; ++kind)
            for (bool shortcut : {false, true})
                QTest::addRow("%s, %s", kinds[kind].name, shortcut ? "shortcut" : "menu")
                    << kind << shortcut << QString::fromUtf8(kinds[kind].step) << kinds[kind].type
                    << kinds[kind].undone << kinds[kind].redone;
    }

    void eachKindOfEditGoesBackAndComesAgain()
    {
        QFETCH(int, kind);
        QFETCH(bool, shortcut);
        QFETCH(QString, step);
        QFETCH(int, type);
        QFETCH(int, undoneRecord);
        QFETCH(int, redoneRecord);
        const State read = StateOf(*m_w);
        // The order must match the rows of kinds in the data function, since kind is the index
        // into both: 2 is the append in each.
        const std::function<void()> edits[] = {[this] { EditField(); }, [this] { Batch(); },
                                               [this] { Append(); }, [this] { Delete(); }};
        edits[kind]();
        const State edited = StateOf(*m_w);
        QVERIFY(!(edited == read));
        QVERIFY(m_w->isWindowModified());
        QCOMPARE(Action(*m_w, "actionUndo")->text(), QStringLiteral("撤销 ") + step);
        QVERIFY(!Action(*m_w, "actionRedo")->isEnabled());

        // Elsewhere when the step is undone: the window goes back to its type.
        m_w->cbb1->setCurrentIndex(4);
        Take(true, shortcut);
        QVERIFY(StateOf(*m_w) == read);
        QVERIFY(!m_w->isWindowModified());
        // cbb1 stood at 4, which is neither type edited here, so this holds only if the undo
        // itself switched the type.
        QCOMPARE(m_w->cbb1->currentIndex(), type);
        QCOMPARE(m_w->cbb2->count(), read.counts[type]);
        QCOMPARE(m_w->cbb2->currentIndex(), undoneRecord);
        QCOMPARE(Lines(*m_w).size(), m_w->Doc().FieldTables[type].size());
        QCOMPARE(m_w->statusBar()->currentMessage(), QStringLiteral("已撤销 ") + step);
        // One undo empties the history, so even the batch's six field changes form a single step.
        QVERIFY(!Action(*m_w, "actionUndo")->isEnabled());
        QCOMPARE(Action(*m_w, "actionRedo")->text(), QStringLiteral("重做 ") + step);

        Take(false, shortcut);
        // The redo must give exactly the state the edit made, not merely one that differs from the
        // state read.
        QVERIFY(StateOf(*m_w) == edited);
        QVERIFY(m_w->isWindowModified());
        QCOMPARE(m_w->cbb2->count(), edited.counts[type]);
        QCOMPARE(m_w->cbb2->currentIndex(), redoneRecord);
        QCOMPARE(m_w->statusBar()->currentMessage(), QStringLiteral("已重做 ") + step);
        m_prompt->messages.clear();
    }

    void undoKeepsMarksAndRedrawsTheLines()
    {
        Show(kPeople, 1);
        const QStringList before = Lines(*m_w);
        // Rows 0 and 3 are marked while row 1 is edited, so marks that followed the edited row
        // would show up below.
        SetMarks({0, kMp});
        m_prompt->AnswerInput(QStringLiteral("300"));
        m_w->chklst1->setCurrentRow(kHp);
        m_w->chklst1DblClick();
        QCOMPARE(m_w->chklst1->item(kHp)->text(), Padded(QStringLiteral("HP"), 14) + "300");
        Take(true, false);
        QCOMPARE(Lines(*m_w), before);
        QCOMPARE(Marks(), (QList<int>{0, kMp}));
        // The label in the record box follows a text undone.
        m_prompt->AnswerInput(QStringLiteral("赵"));
        m_w->chklst1->setCurrentRow(0);
        m_w->chklst1DblClick();
        QVERIFY(m_w->cbb2->itemText(1).endsWith(QStringLiteral("赵")));
        Take(true, false);
        // The label is the record's index followed by the text in row 0, so record 1 reads "1李四"
        // again.
        QCOMPARE(m_w->cbb2->itemText(1), QStringLiteral("1李四"));
    }

    void backAtTheSavedStateNoQuestionIsAsked()
    {
        EditField();
        Take(true, false);
        QVERIFY(!m_w->IsModified());
        // No unsaved-changes question: the scripted prompt has no answer for one.
        Read(*m_w, m_pairB);
        // The path changes only if the second pair was really read, not held back by a question.
        QCOMPARE(m_w->ReadDataPath(), m_pairB[0]);
        QVERIFY(!Action(*m_w, "actionUndo")->isEnabled());  // a new pair, a new history
    }

    void theSaveMovesTheSavedState()
    {
        Batch();
        Save();
        QVERIFY(!m_w->isWindowModified());
        EditField();
        QVERIFY(m_w->isWindowModified());
        // The save was made with one step in the history and the edit added a second. This undo
        // goes from two steps to one, the saved state; the next goes to none, which differs from
        // the disk again.
        Take(true, false);
        QVERIFY(!m_w->isWindowModified());  // as saved
        Take(true, false);
        QVERIFY(m_w->isWindowModified());  // as read, which is no longer on disk
        // Leaving now asks.
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Cancel);
        // The Cancel answer makes the window refuse to close, so close() returns false.
        QVERIFY(!m_w->close());
        m_prompt->messages.clear();
    }

    void aStepPastTheBoundIsAskedAbout()
    {
        (void)m_w->Session().SetHistoryBound(64);
        Batch(false);  // the batch's own confirmation, then the bound's: stopped
        // Counted before the second batch, which asks both questions again and would raise the
        // total to four.
        QCOMPARE(m_prompt->calls.filter("Confirm").size(), 2);
        QVERIFY(m_prompt->calls.last().startsWith(QStringLiteral("Confirm|这项修改要")));
        QVERIFY(!m_w->IsModified());
        // Agreeing makes the change but leaves no step to undo: the window is modified while 撤销
        // stays disabled, and the status bar says so.
        Batch(true);
        QVERIFY(m_w->IsModified());
        QVERIFY(!Action(*m_w, "actionUndo")->isEnabled());
        QVERIFY(m_w->statusBar()->currentMessage().contains(QStringLiteral("不能撤销")));
        m_prompt->messages.clear();
    }
};

QTEST_MAIN(UndoRedoTest)
#include "UndoRedoTest.moc"
