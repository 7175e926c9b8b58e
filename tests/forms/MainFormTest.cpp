// The main window driven by objectName: start-up, reading, browsing.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <tuple>

#include "core/Encoding.h"
#include "forms/ComparePane.h"
#include "forms/FileIcon.h"
#include "forms/Main.h"
#include "forms/Platform.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

// Works the main window as a user would, through its named controls. Each test opens its own
// window, mostly reads PairA or PairB from files in m_dir, acts on the boxes, buttons and list,
// and compares what they then show. Message boxes and file pickers are replaced by m_prompt, whose
// records the tests compare and whose leftovers cleanup checks. The expected lines and offsets
// follow from the bytes written out in FormsFixture.h.
class MainFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Has to exist before Open, because the window may already report a missing or bad layout
    // while it starts.
    std::unique_ptr<ScriptedPrompt> m_prompt;

    // The default is the shared layout, which these tests read and do not write. A test about
    // start-up faults passes a path of its own.
    std::unique_ptr<TMainForm> Open(const QString& layout = FormsLayout())
    {
        auto w = std::make_unique<TMainForm>(layout);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was never shown");
        return w;
    }

    // Nothing read: every control that needs a pair is off.
    static void VerifyNothingRead(const TMainForm& w)
    {
        // The same list serves after start-up, after a bad layout and after a failed first read,
        // so none of these may leave a control half switched on.
        QVERIFY(!w.cbb1->isEnabled());
        QVERIFY(!w.cbb2->isEnabled());
        QVERIFY(!w.btn10->isEnabled());
        QVERIFY(!w.btn11->isEnabled());
        QVERIFY(!w.btn12->isEnabled());
        QVERIFY(!w.edt1->isEnabled());
        QVERIFY(!w.edt2->isEnabled());
        // 当前项目 is the choice at the start, and it keeps the two range boxes, edt4 and edt5,
        // switched off.
        QVERIFY(w.rb1->isChecked());
        QVERIFY(!w.edt4->isEnabled());
        QVERIFY(!w.edt5->isEnabled());
        QCOMPARE(w.chklst1->count(), 0);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompt = std::make_unique<ScriptedPrompt>();
    }
    void cleanup()
    {
        // Both results are copied out before the prompt goes, since a failing QCOMPARE returns at
        // once and would skip a reset placed after it.
        const QStringList unexpected = m_prompt->unexpected;
        const int unused = m_prompt->Unused();
        m_prompt.reset();
        QCOMPARE(unexpected, QStringList());
        QCOMPARE(unused, 0);
    }

    void controlsCarryTheirNamesAndCaptions()
    {
        auto w = Open();
        QCOMPARE(w->objectName(), QStringLiteral("MainForm"));
        // [*] is Qt's placeholder for the modified mark. windowTitle returns it as written,
        // whether or not the mark is being shown.
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavinor[*]"));
        const std::pair<const char*, QString> buttons[] = {
            {"btn1", QStringLiteral("R*.GRP")},    {"btn2", QStringLiteral("R*.IDX")},
            {"btn9", QStringLiteral("读取文件")},  {"btn10", QStringLiteral("保存修改")},
            {"btn11", QStringLiteral("增加项目")}, {"btn12", QStringLiteral("删除项目")},
            {"btn3", QStringLiteral("全选")},      {"btn4", QStringLiteral("全不选")},
            {"btn5", QStringLiteral("反选")},      {"btn8", QStringLiteral("赋值选中")},
        };
        for (const auto& [name, caption] : buttons)
            QCOMPARE(Child<QPushButton>(w.get(), name)->text(), caption);
        QCOMPARE(Child<QRadioButton>(w.get(), "rb1")->text(), QStringLiteral("当前项目"));
        QCOMPARE(Child<QRadioButton>(w.get(), "rb2")->text(), QStringLiteral("指定范围"));
        QCOMPARE(Child<QLabel>(w.get(), "lbl1")->text(), QStringLiteral("From"));
        QCOMPARE(Child<QLabel>(w.get(), "lbl2")->text(), QStringLiteral("To"));
        for (const char* name : {"edt3", "edt4", "edt5"})
            QCOMPARE(Child<QLineEdit>(w.get(), name)->text(), QStringLiteral("0"));
        auto* operators = Child<QComboBox>(w.get(), "cbb3");
        QVERIFY(operators->isEditable());
        // The signs are the full-width ones except for the plain "=", and their order counts,
        // because index 0 is the one chosen at the start.
        QCOMPARE(ItemTexts(operators),
                 QStringList({QStringLiteral("＋"), QStringLiteral("－"), QStringLiteral("×"),
                              QStringLiteral("÷"), QStringLiteral("=")}));
        QCOMPARE(operators->currentIndex(), 0);
        QCOMPARE(Child<QLabel>(w.get(), "statPanel0")->text(), QStringLiteral("起始偏移："));
        QCOMPARE(Child<QLabel>(w.get(), "statPanel1")->text(), QStringLiteral("描述"));
        // These have no fixed caption to compare, so it is enough that a widget of that name
        // exists. The name doubles as the failure message.
        for (const char* name :
             {"edt1", "edt2", "cbb1", "cbb2", "chklst1", "stat1", "spl1", "spl2"})
            QVERIFY2(w->findChild<QWidget*>(QLatin1String(name)), name);

        // The type box lists the layout's types but shows none until a pair is read.
        QCOMPARE(ItemTexts(w->cbb1), QStringList({QStringLiteral("基本"), QStringLiteral("人物"),
                                                  QStringLiteral("物品"), QStringLiteral("空类"),
                                                  QStringLiteral("多项")}));
        VerifyNothingRead(*w);
        QCOMPARE(m_prompt->calls, QStringList());
    }

    // Commands that have nothing to do say why in the status bar, and ask nothing.
    void idleCommandsSayWhyInTheStatusBar_data()
    {
        // Type -1 goes with the rows that read nothing, where no type is chosen. Type 0 has one
        // record and type 3 has none, the two cases in which there is nowhere to go.
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("status");
        const QString unread = QStringLiteral("还没有读取存档");
        const QString one = QStringLiteral("这个类只有一个项目");
        QTest::newRow("查找, nothing read") << false << -1 << "actionFind" << unread;
        QTest::newRow("转到记录, nothing read") << false << -1 << "actionGoToRecord" << unread;
        QTest::newRow("赋值选中, nothing read") << false << -1 << "btn8" << unread;
        QTest::newRow("查找, one record") << true << 0 << "actionFind" << one;
        QTest::newRow("转到记录, one record") << true << 0 << "actionGoToRecord" << one;
        QTest::newRow("转到记录, no records")
            << true << 3 << "actionGoToRecord" << QStringLiteral("这个类没有项目");
    }
    void idleCommandsSayWhyInTheStatusBar()
    {
        QFETCH(bool, read);
        QFETCH(int, type);
        QFETCH(QString, command);
        QFETCH(QString, status);
        auto w = Open();
        if (read) {
            Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
            // For type 0 this changes nothing, as a read already shows that type.
            w->cbb1->setCurrentIndex(type);
        }
        // A command is the object name of either a menu action or a button. The actions are tried
        // first; btn8 is not among them and gets a click. It has to be enabled with nothing read,
        // or the click would never reach the code that sets the message.
        if (auto* action = w->findChild<QAction*>(command))
            action->trigger();
        else
            QTest::mouseClick(Child<QPushButton>(w.get(), qPrintable(command)), Qt::LeftButton);
        QCOMPARE(w->stat1->currentMessage(), status);
        QCOMPARE(m_prompt->calls, QStringList());
    }

    void startsWithoutLayout()
    {
        // The directory is new and nothing writes this file, so the path is valid but leads
        // nowhere.
        const QString path = m_dir->filePath(QStringLiteral("setting.ini"));
        auto w = Open(path);
        // The system's text, then the file that could not be read.
        QCOMPARE(
            m_prompt->messages,
            QStringList{QStringLiteral("No match of Types????\n没有可以读取的布局文件。找过：\n") +
                        path});
        // The window still opens without a layout, with an empty type box and every control that
        // needs a pair switched off.
        QCOMPARE(w->cbb1->count(), 0);
        QCOMPARE(Child<QLabel>(w.get(), "statLayout")->text(), QStringLiteral("布局：未找到"));
        VerifyNothingRead(*w);
    }

    void layoutErrorGoesToTheErrorBox()
    {
        // The message for a bad value arrives in `errors`, while a missing layout arrives in
        // `messages`: the two go through different boxes.
        auto w = Open(QStringLiteral(CORBELLE_TEST_DATA "/forms-bad-setting.ini"));
        QCOMPARE(m_prompt->errors,
                 QStringList{QStringLiteral("'abc' is not a valid integer value.")});
        QCOMPARE(w->cbb1->count(), 0);
        VerifyNothingRead(*w);
    }

    void readingFailuresChangeNothing_data()
    {
        // An empty dataName means that both paths are empty. Otherwise the name is taken inside
        // m_dir and paired with the good index file, so the data file alone is at fault; "." gives
        // the directory itself.
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QString>("dataName");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("Failed in Opening Files");
        QTest::newRow("empty paths") << false << QString() << missing;
        QTest::newRow("a directory") << false << QStringLiteral(".") << missing;
        QTest::newRow("after a read") << true << QString() << missing;
        QTest::newRow("short data file")
            << true << QStringLiteral("short.GRP") << QStringLiteral("Invalid length of GRP file");
    }
    void readingFailuresChangeNothing()
    {
        QFETCH(bool, readFirst);
        QFETCH(QString, dataName);
        QFETCH(QString, message);
        const QStringList a = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        // One byte less than the data R1.IDX was written for, so the index is fine and the length
        // check has to catch the difference.
        std::string shortData = PairA().Data();
        shortData.pop_back();
        QVERIFY(WriteBytes(m_dir->filePath(QStringLiteral("short.GRP")), shortData));

        auto w = Open();
        if (readFirst) {
            Read(*w, a);
            // Type 1 and record 2 are away from the place a read starts at. If the failed read
            // reset the window to type 0, record 0, the checks below would notice.
            w->cbb1->setCurrentIndex(1);
            w->cbb2->setCurrentIndex(2);
        }
        // With nothing read this is an empty list, so the same comparison serves both cases.
        const QStringList linesBefore = Lines(*w);
        const QString path = dataName.isEmpty() ? QString() : m_dir->filePath(dataName);
        // Read writes the rejected paths into the boxes before it clicks, so the window has to put
        // the old ones back.
        Read(*w, {path, dataName.isEmpty() ? QString() : a[1]});

        QCOMPARE(m_prompt->messages, QStringList{message});
        QCOMPARE(Lines(*w), linesBefore);
        // The path boxes show the files the document came from, not the rejected ones.
        QCOMPARE(w->edt1->text(), readFirst ? a[0] : QString());
        QCOMPARE(w->edt2->text(), readFirst ? a[1] : QString());
        if (readFirst) {
            QCOMPARE(w->cbb1->currentIndex(), 1);
            QCOMPARE(w->cbb2->currentIndex(), 2);
            QVERIFY(w->cbb2->isEnabled());
            QCOMPARE(w->ReadDataPath(), a[0]);
        } else {
            VerifyNothingRead(*w);
            QCOMPARE(w->ReadDataPath(), QString());
        }
    }

    void readShowsTypeZeroRecordZero()
    {
        const QStringList a = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        auto w = Open();
        Read(*w, a);

        QCOMPARE(m_prompt->calls, QStringList());
        QVERIFY(w->cbb1->isEnabled());
        QCOMPARE(w->cbb1->currentText(), QStringLiteral("基本"));
        QVERIFY(w->btn10->isEnabled());
        // Type 0 has its record box and the add and delete buttons off even with a pair read; the
        // other types have them on.
        QVERIFY(!w->cbb2->isEnabled());
        QVERIFY(!w->btn11->isEnabled());
        QVERIFY(!w->btn12->isEnabled());
        // The path boxes are off after a read as well as before it. The file buttons fill them.
        QVERIFY(!w->edt1->isEnabled());
        QVERIFY(!w->edt2->isEnabled());
        QCOMPARE(ItemTexts(w->cbb2), QStringList{QStringLiteral("0")});
        QCOMPARE(w->cbb2->currentIndex(), 0);
        QCOMPARE(w->LastTypeIndex, 0);
        QCOMPARE(w->LastRecordIndex, 0);
        // The value starts at cell 16: 金钱 takes four cells and gets 12 blanks. A reference has its
        // number padded to seven cells, here "0" and six blanks, followed by the label of the
        // record it points to, person 0.
        QCOMPARE(Lines(*w),
                 QStringList({Padded(QStringLiteral("金钱"), 12) + "1000",
                              Padded(QStringLiteral("主角"), 12) + Padded(QStringLiteral("0"), 6) +
                                  QStringLiteral("张三")}));
        for (int f = 0; f < w->chklst1->count(); ++f) {
            // The check boxes mark fields for the batch commands, so every line needs one and a
            // new read starts with none ticked.
            QVERIFY(w->chklst1->item(f)->flags() & Qt::ItemIsUserCheckable);
            QCOMPARE(w->chklst1->item(f)->checkState(), Qt::Unchecked);
        }
        QCOMPARE(w->ReadDataPath(), a[0]);
        QCOMPARE(w->ReadIndexPath(), a[1]);
        QVERIFY(!w->isWindowModified());
    }

    void typesShowTheirRecords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("recordsEditable");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("type 0 again")
            << 0 << false << QStringList{"0"}
            << QStringList{Padded("金钱", 12) + "1000", Padded("主角", 12) + "0      张三"};
        // Person 0 holds weapon 1, and record 1 of type 2 is 短刀. HP and MP take two cells, so they
        // get 14 blanks where a name of two Chinese characters gets 12; either way the value
        // starts at cell 16.
        QTest::newRow("labelled type")
            << 1 << true << QStringList{"0张三", "1李四", "2王五"}
            << QStringList{Padded("姓名", 12) + "张三", Padded("HP", 14) + "100",
                           Padded("武器", 12) + "1      短刀", Padded("MP", 14) + "20"};
        QTest::newRow("referenced type")
            << 2 << true << QStringList{"0长剑", "1短刀"}
            << QStringList{Padded("名称", 12) + "长剑", Padded("价格", 12) + "500"};
        // A type without records still has its record controls switched on, unlike type 0.
        QTest::newRow("empty type") << 3 << true << QStringList() << QStringList();
    }
    void typesShowTheirRecords()
    {
        QFETCH(int, type);
        QFETCH(bool, recordsEditable);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, lines);
        auto w = Open();
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
        // Type 4 comes first so that each row is a real change of type. After a read type 0 is
        // already shown, and choosing it again would change nothing.
        w->cbb1->setCurrentIndex(4);
        w->cbb1->setCurrentIndex(type);

        QCOMPARE(w->LastTypeIndex, type);
        QCOMPARE(w->cbb2->isEnabled(), recordsEditable);
        QCOMPARE(w->btn11->isEnabled(), recordsEditable);
        QCOMPARE(w->btn12->isEnabled(), recordsEditable);
        QVERIFY(w->btn10->isEnabled());
        QCOMPARE(ItemTexts(w->cbb2), labels);
        // No records means index -1, in the box and in LastRecordIndex alike.
        QCOMPARE(w->cbb2->currentIndex(), labels.isEmpty() ? -1 : 0);
        QCOMPARE(w->LastRecordIndex, labels.isEmpty() ? -1 : 0);
        QCOMPARE(Lines(*w), lines);
        QCOMPARE(m_prompt->calls, QStringList());
    }

    void secondReadRebuildsFromTheNewPair_data()
    {
        // With type 0 shown the index is 0 before and after the second read, so a window that
        // relied on a change of index alone would keep the old lines.
        QTest::addColumn<int>("typeShown");
        QTest::newRow("type 0 shown") << 0;
        QTest::newRow("another type shown") << 1;
    }
    void secondReadRebuildsFromTheNewPair()
    {
        QFETCH(int, typeShown);
        const QStringList a = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        const QStringList b = WritePair(*m_dir, QStringLiteral("R2"), PairB());
        auto w = Open();
        Read(*w, a);
        w->cbb1->setCurrentIndex(typeShown);
        // A mark left from the first pair, which the second read has to clear.
        w->chklst1->item(0)->setCheckState(Qt::Checked);
        Read(*w, b);

        QCOMPARE(w->cbb1->currentIndex(), 0);
        QVERIFY(!w->cbb2->isEnabled());
        QVERIFY(!w->btn11->isEnabled());
        QCOMPARE(ItemTexts(w->cbb2), QStringList{"0"});
        // In PairB 主角 is 1, so the label comes from the new pair's person 1. A label kept from
        // PairA would read 李四.
        QCOMPARE(Lines(*w),
                 QStringList({Padded("金钱", 12) + "7", Padded("主角", 12) + "1      钱七"}));
        QCOMPARE(w->chklst1->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(w->ReadDataPath(), b[0]);
        QCOMPARE(w->ReadIndexPath(), b[1]);
        // The record labels of a type not shown during the read have to come from the new pair
        // too.
        w->cbb1->setCurrentIndex(1);
        QCOMPARE(ItemTexts(w->cbb2), QStringList({"0赵六", "1钱七"}));
        QCOMPARE(m_prompt->calls, QStringList());
    }

    void checkMarksStayAcrossRecordsNotTypes()
    {
        auto w = Open();
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
        w->cbb1->setCurrentIndex(1);
        w->chklst1->item(1)->setCheckState(Qt::Checked);
        w->chklst1->item(3)->setCheckState(Qt::Checked);
        // The current row is set apart from the marks, on a line without one, so that keeping the
        // marks cannot pass for keeping the row.
        w->chklst1->setCurrentRow(2);
        const auto marks = [&] {
            QList<int> checked;
            for (int f = 0; f < w->chklst1->count(); ++f)
                if (w->chklst1->item(f)->checkState() == Qt::Checked) checked << f;
            return checked;
        };

        w->cbb2->setCurrentIndex(2);
        QCOMPARE(w->LastRecordIndex, 2);
        // Weapon -1 points to no record, so the line ends after the number, with neither padding
        // nor label.
        QCOMPARE(Lines(*w), QStringList({Padded("姓名", 12) + "王五", Padded("HP", 14) + "60",
                                         Padded("武器", 12) + "-1", Padded("MP", 14) + "40"}));
        QCOMPARE(marks(), QList<int>({1, 3}));
        QCOMPARE(w->chklst1->currentRow(), 2);
        QVERIFY(w->chklst1->item(2)->isSelected());

        // Choosing the type that is shown changes nothing.
        w->cbb1Change();
        // cbb1Change is called by hand because the box signals nothing when its index stays the
        // same. Had the handler rebuilt the page, the record would be back at 0 and the marks
        // gone.
        QCOMPARE(w->cbb2->currentIndex(), 2);
        QCOMPARE(marks(), QList<int>({1, 3}));
        QCOMPARE(w->chklst1->item(0)->text(), Padded("姓名", 12) + "王五");

        // Marks belong to the fields of one type. Leaving the type drops them, and coming back
        // starts at record 0 with none set; nothing is remembered for each type.
        w->cbb1->setCurrentIndex(2);
        QCOMPARE(marks(), QList<int>());
        w->cbb1->setCurrentIndex(1);
        QCOMPARE(marks(), QList<int>());
        QCOMPARE(w->cbb2->currentIndex(), 0);
        QCOMPARE(w->chklst1->item(0)->text(), Padded("姓名", 12) + "张三");
    }

    void clickShowsOffsetAndDescription()
    {
        auto w = Open();
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
        w->cbb1->setCurrentIndex(1);
        // A real click on the viewport, since setCurrentRow would move the row without the click
        // this test is about.
        const auto click = [&](int f) {
            QListWidgetItem* item = w->chklst1->item(f);
            QTest::mouseClick(w->chklst1->viewport(), Qt::LeftButton, {},
                              w->chklst1->visualItemRect(item).center());
        };

        click(2);
        QCOMPARE(w->chklst1->currentRow(), 2);
        // Field 2 follows a 10-byte name and a 2-byte HP: 10 + 2 = 12.
        QCOMPARE(w->statPanel0->text(), QStringLiteral("起始偏移：12"));
        QCOMPARE(w->statPanel1->text(), QStringLiteral("装备的武器"));
        click(0);
        QCOMPARE(w->statPanel0->text(), QStringLiteral("起始偏移：0"));
        QCOMPARE(w->statPanel1->text(), QStringLiteral("人物的名字"));
        // The offset is inside the record, whichever record is shown.
        w->cbb2->setCurrentIndex(1);
        click(3);
        // 10 + 2 + 2 = 14, with record 1 shown. Counted from the start of the type's data it would
        // be 16 + 14 = 30.
        QCOMPARE(w->statPanel0->text(), QStringLiteral("起始偏移：14"));
        QCOMPARE(w->statPanel1->text(), QStringLiteral("魔力"));

        // A description that looks like markup is shown as it stands.
        Document marked = w->Doc();
        // The document is changed as a copy and handed back whole through the session. Its texts
        // are GBK, so the literal is converted first.
        marked.FieldTables[1][1].Description = Utf8ToGbk("<b>生命</b>&lt;");
        w->Session().SetDocument(std::move(marked));
        click(1);
        QCOMPARE(w->statPanel1->text(), QStringLiteral("<b>生命</b>&lt;"));
        // A QLabel guesses the format by default and would take these tags for rich text.
        QCOMPARE(w->statPanel1->textFormat(), Qt::PlainText);

        w->cbb1->setCurrentIndex(2);
        // The clicked field belonged to the type just left, so both panels go back to their
        // start-up texts.
        QCOMPARE(w->statPanel0->text(), QStringLiteral("起始偏移："));
        QCOMPARE(w->statPanel1->text(), QStringLiteral("描述"));
    }

    void fileButtonsFillInTheOtherFileOfThePair()
    {
        const QStringList a = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        // A base name in lower case, so that finding the partner is tried with both spellings.
        const QStringList b = WritePair(*m_dir, QStringLiteral("r2"), PairB());
        const QString lone = m_dir->filePath(QStringLiteral("R3.GRP"));
        // A data file with no index file beside it.
        QVERIFY(WriteBytes(lone, PairA().Data()));
        auto w = Open();

        // The other box is empty: filled by the rule, either way round.
        m_prompt->AnswerFile(a[0]);
        // The file picker opens inside the click, so its answer is already queued by then. One
        // click takes one answer, in the order they were queued.
        QTest::mouseClick(w->btn1, Qt::LeftButton);
        QCOMPARE(w->edt1->text(), a[0]);
        QCOMPARE(w->edt2->text(), a[1]);
        // Filled by the rule, so it follows the next pick; R3 has no index file.
        m_prompt->AnswerFile(b[0]).AnswerFile(lone);
        QTest::mouseClick(w->btn1, Qt::LeftButton);
        QCOMPARE(w->edt2->text(), b[1]);
        QTest::mouseClick(w->btn1, Qt::LeftButton);
        QCOMPARE(w->edt1->text(), lone);
        // The box is emptied when no partner exists. The old path would otherwise stay and join R3
        // to the index file of another pair.
        QCOMPARE(w->edt2->text(), QString());
        // An index file the user chose stays.
        m_prompt->AnswerFile(a[1]).AnswerFile(b[0]);
        QTest::mouseClick(w->btn2, Qt::LeftButton);
        // Picking the index file leaves the data path alone, because the user chose that one as
        // well.
        QCOMPARE(w->edt1->text(), lone);
        QTest::mouseClick(w->btn1, Qt::LeftButton);
        QCOMPARE(w->edt1->text(), b[0]);
        // The boxes now name files of two different pairs. The rule does not overrule a path
        // picked by hand, even when a matching file exists.
        QCOMPARE(w->edt2->text(), a[1]);
    }

    void recordDropDownScrollsThroughManyRecords()
    {
        PairBytes pair = PairA();
        // Only the block of type 2 is replaced. Forty records are more than the 30 the drop-down
        // shows, so it has to scroll.
        pair.blocks[2].clear();
        for (int k = 0; k < 40; ++k) pair.blocks[2] += HexText("AAF8BC43", 10) + I16(k);
        auto w = Open();
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), pair));
        w->cbb1->setCurrentIndex(2);
        QCOMPARE(w->cbb2->count(), 40);
        QCOMPARE(w->cbb2->maxVisibleItems(), 30);

        w->cbb2->showPopup();
        QAbstractItemView* view = w->cbb2->view();
        // The popup may appear with a delay, and its row heights and viewport mean nothing before
        // it is visible.
        QTRY_VERIFY(view->isVisible());
        const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
        QVERIFY(rowHeight > 0);
        // Whole rows; a partly shown row is cut off by the integer division.
        const int rows = view->viewport()->height() / rowHeight;
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(view->window()->height() <= screen.height(),
                 qPrintable(
                     QStringLiteral("%1 > %2").arg(view->window()->height()).arg(screen.height())));
        // Thirty rows where the screen has room for them, fewer on a small one.
        const int fit = (screen.height() - 2 * view->frameWidth()) / rowHeight;
        // One row fewer than fits is accepted. With rows of 20 px, a frame of 1 px and a screen
        // 600 px high, (600 - 2) / 20 gives 29, so 28 to 30 rows pass.
        QVERIFY2(rows >= std::min(30, fit) - 1 && rows <= 30,
                 qPrintable(
                     QStringLiteral("%1 rows of %2 px, %3 fit").arg(rows).arg(rowHeight).arg(fit)));
        QVERIFY(view->verticalScrollBar()->isVisible());
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        w->cbb2->hidePopup();
    }

    // Tab walks the three areas in the order they are used: the type and
    // record boxes and the field list, the command column, the file row.
    void tabWalksTheAreasInOrder()
    {
        auto w = Open();
        // Without an active window there is no focus widget, and the key presses below would have
        // no target.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
        // Type 1 switches on the record box and the add and delete buttons. Tab passes over
        // disabled controls, so type 0 would give a shorter walk.
        w->cbb1->setCurrentIndex(1);
        w->cbb1->setFocus(Qt::TabFocusReason);
        QStringList walked;
        // Eighteen stops and the return to cbb1. rb2 is not among them, since Tab enters a group
        // of exclusive radio buttons at the checked one.
        for (int i = 0; i < 19; ++i) {
            // The focus can sit on an inner widget without a name, so the nearest named parent is
            // recorded. This happens before Tab is pressed, which makes the starting widget the
            // first entry.
            QWidget* focus = QApplication::focusWidget();
            while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
            walked << (focus ? focus->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The tabs (字段列表, 表格) come before the page they show; edt4 and
        // edt5 are off while 当前项目 is chosen, and the table's controls are
        // on the tab not shown. From the file row Tab starts again.
        QCOMPARE(walked, (QStringList{"cbb1", "cbb2", "qt_tabwidget_tabbar", "edt7", "chklst1",
                                      "btn3", "btn4", "btn5", "rb1", "cbb3", "edt3", "btn8", "btn1",
                                      "btn2", "btn9", "btn10", "btn11", "btn12", "cbb1"}));
        // The table, made when its tab is first shown, takes the field list's
        // place (Tab then moves between its cells).
        w->ShowView(TMainForm::kTableView);
        // Starting at the record box skips the part of the walk already checked. Four steps reach
        // the table, and the list is cleared so that the first walk does not count.
        w->cbb2->setFocus(Qt::TabFocusReason);
        walked.clear();
        for (int i = 0; i < 4; ++i) {
            QWidget* focus = QApplication::focusWidget();
            while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
            walked << (focus ? focus->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(walked, (QStringList{"cbb2", "qt_tabwidget_tabbar", "edt6", "tbl1"}));
    }

    // The window icon reads its pictures when one is first asked for, not
    // when it is made: a file written after it was made is what it shows.
    void theIconReadsItsPicturesWhenOneIsAskedFor()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath(QStringLiteral("16.png"));
        const QString large = dir.filePath(QStringLiteral("32.png"));
        // Neither file exists yet, so an icon that read its pictures here would stay empty.
        const QIcon icon = IconOfFiles({{QSize(16, 16), small}, {QSize(32, 32), large}});
        // The sizes come from the list given to the icon, so asking for them does not need the
        // files.
        QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        // A colour for each size tells which file a pixmap was read from. A 16-pixel picture
        // scaled up would be red where blue is expected.
        for (const auto& [path, side, colour] :
             {std::tuple{small, 16, Qt::red}, std::tuple{large, 32, Qt::blue}}) {
            QImage picture(side, side, QImage::Format_ARGB32);
            picture.fill(colour);
            QVERIFY(picture.save(path));
        }
        const QImage shown = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(shown.size(), QSize(32, 32));
        QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::blue));
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixelColor(5, 5), QColor(Qt::red));
    }

    // The window fits the available screen at its first start (the offscreen
    // screen is 800 × 600, narrower than the size the field list asks for),
    // and the compare pane takes its room from the panes, not from the screen.
    void theWindowFitsTheScreen()
    {
        auto w = Open();
        const QRect screen = w->screen()->availableGeometry();
        // Builds the text for a failed check. It measures the window when it is called, so one
        // lambda serves before and after the pane opens.
        const auto fits = [&screen](const QWidget& window) {
            return QStringLiteral("%1×%2 in %3×%4")
                .arg(window.frameGeometry().width())
                .arg(window.frameGeometry().height())
                .arg(screen.width())
                .arg(screen.height());
        };
        QVERIFY2(w->frameGeometry().width() <= screen.width() &&
                     w->frameGeometry().height() <= screen.height(),
                 qPrintable(fits(*w)));
        const QStringList pair = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        Read(*w, pair);
        // Maximized, the window has no spare room on the screen, so a pane that added its own
        // height would push it past the edge.
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        // The pair is compared with its own files, which is enough to open the pane.
        QVERIFY(WindowComparePane(*w).Start(ToPath(pair[0]), ToPath(pair[1])));
        // The layout is worked out in the event loop; before that the frame would still have its
        // old size.
        QCoreApplication::processEvents();
        QVERIFY(WindowComparePane(*w).isVisible());
        QVERIFY2(w->frameGeometry().height() <= screen.height(), qPrintable(fits(*w)));
        // Even on 1920 × 1080 at a scale factor of 2 (960 × 540 available).
        QVERIFY2(w->minimumSizeHint().height() <= 540,
                 qPrintable(QString::number(w->minimumSizeHint().height())));
    }

    void fieldListFlowsInThreeColumns()
    {
        auto w = Open();
        Read(*w, WritePair(*m_dir, QStringLiteral("R1"), PairA()));
        // Type 4 has 60 fields, enough to fill more than one column at both sizes tried below.
        w->cbb1->setCurrentIndex(4);
        QListWidget* list = w->chklst1;
        QCOMPARE(list->count(), 60);
        // Fields 9 and 10 lie on either side of the step to two digits: 3 + 13 and 4 + 12 cells
        // both put the value at cell 16. The values equal the field numbers because PairA fills
        // this type with Slots(0).
        for (int f : {0, 9, 10, 59})
            QCOMPARE(list->item(f)->text(),
                     Padded(QStringLiteral("项%1").arg(f), f < 10 ? 13 : 12) + QString::number(f));

        const QFont font = list->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pixelSize(), 13);
        // The system's own (宋体 on Windows) where it has it.
        if (QFontDatabase::hasFamily(FieldListFontFamily()))
            QCOMPARE(font.family(), FieldListFontFamily());

        // The second size shows that the columns are worked out again on a resize and not fixed
        // when the list is first shown.
        for (const QSize size : {QSize(859, 557), QSize(1200, 700)}) {
            w->resize(size);
            QCoreApplication::processEvents();
            // Integer division, so up to two pixels can stay unused at the right edge.
            const int column = list->viewport()->width() / 3;
            QCOMPARE(list->gridSize().width(), column);
            // Rows run down the first column, then start again at the top of the next.
            const QRect first = list->visualItemRect(list->item(0));
            // Counts the items that share the first one's x. The bound of 60 keeps `item` from
            // being asked for a row that does not exist.
            int perColumn = 1;
            while (perColumn < 60 && list->visualItemRect(list->item(perColumn)).x() == first.x())
                ++perColumn;
            // A count of 1 would mean that the items run across instead of down, and 60 that they
            // all stand in a single column.
            QVERIFY2(perColumn > 1 && perColumn < 60, qPrintable(QString::number(perColumn)));
            QCOMPARE(list->visualItemRect(list->item(1)).y(),
                     first.y() + list->gridSize().height());
            const QRect second = list->visualItemRect(list->item(perColumn));
            QCOMPARE(second.y(), first.y());
            QCOMPARE(second.x(), first.x() + column);
        }
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
