// The editing commands of the main window, driven through its controls on a
// small pair written for each test.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/SavePair.h"
#include "forms/Main.h"
#include "forms/QtText.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "tests/forms/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// tests/data/edit-setting.ini describes five types:
//   0 基本  金钱(2)                                         1 record
//   1 人物  名字(text 10, label) HP(2) 武器(2, ref to 2) MP(2)  10 records
//   2 武器  编号(2) 名称(text 8, label)                       5 records
//   3 单项  数值(2) 宽数(3, shown, not editable)                1 record
//   4 空    数值(2)                                           no records
constexpr int kPerson = 1;
constexpr int kWeapon = 2;
constexpr int kSingle = 3;
constexpr int kEmpty = 4;
// A person's fields lie back to back: 10 name bytes, then three 2-byte numbers, 10 + 2 + 2 + 2 =
// 16. HP is at byte 10, the weapon at 12 and MP at 14, the offsets the tests pass to At().
constexpr int kPersonSize = 16;
// Field indexes, which are also the row numbers in chklst1. They are not byte offsets.
constexpr int kName = 0, kHp = 1, kArm = 2, kMp = 3;

QString LayoutPath()
{
    return QStringLiteral(CORBELLE_TEST_DATA "/edit-setting.ini");
}

// The cast wraps modulo 65536, so -2 is stored as FE FF. There is no bounds check: pos and pos + 1
// must both lie inside the block.
void Put16(Block& block, std::size_t pos, int value)
{
    StoreU16Le(block.data() + pos, static_cast<std::uint16_t>(value));
}

// Reads the two bytes as signed, so a field holding FF FF comes back as -1 and not as 65535.
// Expected values in the tests have to be written in this signed form.
int Get16(const Block& block, std::size_t pos)
{
    return LoadI16Le(block.data() + pos);
}

// Copies the bytes without a terminator or padding. The rest of the field ends in zeros because
// FixtureDocument fills its blocks with zeros first. The caller must make sure the text fits its
// field.
void PutText(Block& block, std::size_t pos, const std::string& bytes)
{
    std::memcpy(block.data() + pos, bytes.data(), bytes.size());
}

const char8_t* const kWeaponNames[] = {u8"长剑", u8"短刀", u8"弓箭", u8"长枪", u8"战斧"};

// The pair of the fixture layout: person k has HP 100+k, MP 50+k and weapon
// k % 5, except person 9, whose weapon 99 lies past the last weapon. Person 0's
// name is Big5 髮 with a stray byte behind its terminator, so that any write
// of it would show.
Document FixtureDocument()
{
    Document doc;
    RecordedMessages messages;
    // The layout has to be loaded first, because the record sizes and tables used below come from
    // it. A failure ends the whole run through qFatal: QVERIFY leaves with a bare return, which a
    // function returning a Document cannot use.
    LoadLayout(doc, ToPath(LayoutPath()), messages);
    if (!messages.texts.empty() || doc.TypeCount() != 5) qFatal("fixture layout not read");

    // Sets a type's bytes and its record count together so that the two agree. The returned
    // reference points into doc.TypeBlocks and stays good as long as that container itself is not
    // resized.
    const auto block = [&](int t, int count) -> Block& {
        doc.TypeBlocks[t] = Block(static_cast<std::size_t>(doc.RecordSizes[t] * count), 0);
        doc.RecordCounts[t] = count;
        return doc.TypeBlocks[t];
    };
    Put16(block(0, 1), 0, 1000);
    Put16(block(kSingle, 1), 0, 5);
    block(kEmpty, 0);
    Block& people = block(kPerson, 10);
    for (int k = 0; k < 10; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * kPersonSize;
        // Person 0's field starts with the two bytes of the character, a zero at offset 2 and the
        // Z at offset 3. The others read hero1 to hero9.
        PutText(people, at, k == 0 ? Big5(u8"髮") + '\0' + 'Z' : "hero" + std::to_string(k));
        Put16(people, at + 10, 100 + k);
        Put16(people, at + 12, k == 9 ? 99 : k % 5);
        Put16(people, at + 14, 50 + k);
    }
    Block& weapons = block(kWeapon, 5);
    for (int k = 0; k < 5; ++k) {
        // A weapon's number field equals its record index, so a copied record shows whether it was
        // renumbered.
        Put16(weapons, static_cast<std::size_t>(k) * 10, k);
        PutText(weapons, static_cast<std::size_t>(k) * 10 + 2, Big5(kWeaponNames[k]));
    }
    return doc;
}

QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Formats the lines with the core's own FieldLine, so a comparison with it proves that the list
// shows the document's present content, not that the format is right. The format is pinned by the
// literal strings in other tests.
QStringList ExpectedLines(const Document& doc, int t, int k)
{
    QStringList lines;
    for (int f = 0; f < static_cast<int>(doc.FieldTables[t].size()); ++f)
        lines << FromGbk(FieldLine(doc, t, k, f));
    return lines;
}

QList<bool> Marks(const QListWidget* list)
{
    QList<bool> marks;
    for (int i = 0; i < list->count(); ++i) marks << (list->item(i)->checkState() == Qt::Checked);
    return marks;
}

// Sets the first marks.size() lines and leaves later ones alone. There must be at least that many
// lines, since item() returns null past the end.
void SetMarks(QListWidget* list, const QList<bool>& marks)
{
    for (int i = 0; i < marks.size(); ++i)
        list->item(i)->setCheckState(marks[i] ? Qt::Checked : Qt::Unchecked);
}

// As the user's click: nothing happens to a disabled button.
void Click(QAbstractButton* button)
{
    // click() runs the connected slots before it returns. If they open a modal dialog, the call
    // comes back after that dialog closes, so answers and dialog steps must be queued beforehand.
    button->click();
}

}  // namespace

// Qt Test calls init() before and cleanup() after every test function, and again for each row of a
// _data function, so each case starts from a fresh pair, window and prompt. A test normally calls
// Show(), queues the answers, triggers the command, then compares bytes, messages and the modified
// flag.
class EditMainTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numericEdit_data();
    void numericEdit();
    void numericEditNotANumber();
    void numericEditRefusesWhatTheWidthCannotHold();
    void textEdit_data();
    void textEdit();
    void cancelledOrUnchangedEditsKeepBytes_data();
    void cancelledOrUnchangedEditsKeepBytes();
    void textEditRefusesWhatBig5CannotHold_data();
    void textEditRefusesWhatBig5CannotHold();
    void wideNumberSaysAtOnceItCannotBeEdited();
    void keyboardEditsTheCurrentLine();
    void referenceChosenByLabel();
    void referencePastLastRecord();

    void checkMarkButtons();

    void batchCurrentRecord();
    void batchRange();
    void batchRefused_data();
    void batchRefused();
    void batchDivisionByZero();
    void batchTypedOperators_data();
    void batchTypedOperators();
    void batchBeforeAnyRead();

    void deleteFromTypeOfOneRecord();
    void deleteKeepsChosenRecordWhenPossible_data();
    void deleteKeepsChosenRecordWhenPossible();
    void deleteFromTypeWithoutRecords();

    void addFromRecordZero();
    void addFromChosenTemplateNumbered();
    void addCountZero();
    void addCountNotANumber();

private:
    // Reads the fixture pair and shows type t, record k.
    void Show(int t, int k = 0);
    void DoubleClickLine(int f);
    // A reference to the window's live bytes. Tests that compare before and after must take a copy
    // first, as in "const Block before = People()".
    const Block& People() const { return m_form->Doc().TypeBlocks[kPerson]; }
    // The arguments of every question of one kind ("InputBox", "Confirm").
    QStringList Asked(const QString& kind) const
    {
        QStringList asked;
        // The separator is part of the prefix, so one kind cannot match another that merely begins
        // with the same letters. What remains is the rest of the call, such as title, text and
        // preset joined by '|'.
        const QString prefix = kind + '|';
        for (const QString& call : m_prompt->calls)
            if (call.startsWith(prefix)) asked << call.mid(prefix.size());
        return asked;
    }
    // Byte offset of a field inside the people block: At(4, 10) is 4 * 16 + 10 = 74, person 4's
    // HP.
    std::size_t At(int k, int offset) const
    {
        return static_cast<std::size_t>(k) * kPersonSize + static_cast<std::size_t>(offset);
    }

    // Members are destroyed in reverse order, so the window goes before the directory its files
    // are in and before the prompt.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMainForm> m_form;
};

void EditMainTest::init()
{
    m_prompt.reset();  // before the next one installs itself
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The pair goes to disk here, but the window does not read it until Show() presses btn9. Tests
    // that skip Show() therefore see a window without data.
    WritePair(ToPath(m_dir->path()), "R1", FixtureDocument());
    m_form = std::make_unique<TMainForm>(LayoutPath());
    m_form->show();
    // The mouse events of DoubleClickLine need a window that is really on screen, with its list
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void EditMainTest::cleanup()
{
    // The window must be destroyed before the two pointer checks, which hold once its dialogs are
    // gone. The prompt outlives it, so anything recorded during destruction is still seen below.
    m_form.reset();
    // The dialogs belong to the window and go with it.
    QVERIFY(FormSelectRef == nullptr);
    QVERIFY(FormAdditem == nullptr);
    QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
    // A failed check above returns early and skips this line. The old prompt then lives on until
    // init() drops it.
    m_prompt.reset();
}

// A failed check in here ends this helper and marks the test as failed, but the calling test
// carries on. Call it before the command under test, since it expects no messages so far.
void EditMainTest::Show(int t, int k)
{
    m_form->edt1->setText(m_dir->filePath("R1.GRP"));
    m_form->edt2->setText(m_dir->filePath("R1.IDX"));
    Click(m_form->btn9);
    QVERIFY(m_prompt->messages.isEmpty());
    // The type comes first because choosing it refills the record box, and k has to be an entry of
    // that new list. Setting an index that is already current emits no change signal, so for k = 0
    // the type change alone must have shown the record; the comparisons below confirm it.
    m_form->cbb1->setCurrentIndex(t);
    m_form->cbb2->setCurrentIndex(k);
    QCOMPARE(m_form->LastTypeIndex, t);
    QCOMPARE(m_form->LastRecordIndex, k);
    // Reading and browsing must leave the pair unmodified, or the later checks of the flag would
    // prove nothing.
    QVERIFY(!m_form->IsModified());
}

// Returns after the edit is over, including any dialog it opened, so queue the answer first. Its
// checks end this helper only, not the calling test.
void EditMainTest::DoubleClickLine(int f)
{
    QListWidget* list = m_form->chklst1;
    QListWidgetItem* item = list->item(f);
    QVERIFY(item != nullptr);
    // The click goes to a point in the viewport, so the line has to be scrolled into view before
    // its rectangle is taken.
    list->scrollToItem(item);
    // A view takes a double click only on the item its press chose.
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(list->currentRow(), f);
}

void EditMainTest::numericEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("plain") << "300" << 300;
    // 65535 is accepted as the unsigned maximum and stored as FF FF, which Get16 reads back as -1.
    // The line in the list shows the signed value too.
    QTest::newRow("unsigned maximum") << "65535" << -1;
    QTest::newRow("negative") << "-2" << -2;
    QTest::newRow("hexadecimal") << "$7FFF" << 32767;
}

void EditMainTest::numericEdit()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    Show(kPerson, 4);
    const Block before = People();
    m_prompt->AnswerInput(typed);
    DoubleClickLine(kHp);

    // The prompt's text, then the field's name and description on a line of their own.
    QCOMPARE(Asked("InputBox"), QStringList{"单项数据编辑|输入第1项的数据：\nHP：生命|104"});
    QCOMPARE(Get16(People(), At(4, 10)), stored);
    // The whole block is compared, not just the two bytes, so a write that spilled into the weapon
    // field or another person would fail.
    Block expected = before;
    Put16(expected, At(4, 10), stored);
    QVERIFY(People() == expected);
    QCOMPARE(m_form->chklst1->item(kHp)->text(),
             QStringLiteral("HP              ") + QString::number(stored));
    QVERIFY(m_form->IsModified());
    QVERIFY(m_prompt->messages.isEmpty());
}

void EditMainTest::numericEditRefusesWhatTheWidthCannotHold()
{
    Show(kPerson, 4);
    const Block before = People();
    // 70000 is above 65535, the largest value two bytes can hold. Accepting it with a cut would
    // have stored 70000 - 65536 = 4464.
    m_prompt->AnswerInput(QStringLiteral("70000"));
    DoubleClickLine(kHp);
    QCOMPARE(m_prompt->messages,
             QStringList{QStringLiteral("数值超出范围：2字节的字段可取 -32768 ... 65535")});
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::numericEditNotANumber()
{
    Show(kPerson, 4);
    const Block before = People();
    m_prompt->AnswerInput(QStringLiteral("12a"));
    DoubleClickLine(kMp);
    // The edit's own guard: its message only, not the integer error.
    QCOMPARE(m_prompt->messages, QStringList{"Error in DBclick"});
    QVERIFY(m_prompt->errors.isEmpty());
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::textEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fits");
    QTest::newRow("Chinese, stored as Big5") << QStringLiteral("张三丰") << true;
    // Five characters take all 10 bytes and leave no room for a terminator, which is allowed.
    QTest::newRow("five characters fill the field") << QStringLiteral("一二三四五") << true;
    QTest::newRow("six characters are 12 bytes") << QStringLiteral("一二三四五六") << false;
    // "€" is one byte in GBK and two in Big5.
    QTest::newRow("fits in Big5 after growing") << QStringLiteral("ABCDEFGH€") << true;
    // Nine letters and the sign make 9 + 1 = 10 bytes in GBK but 9 + 2 = 11 in Big5. The length
    // must be measured on the bytes that will be stored, not on the typed text's GBK form.
    QTest::newRow("fits in GBK, not in Big5") << QStringLiteral("ABCDEFGHI€") << false;
}

void EditMainTest::textEdit()
{
    QFETCH(QString, typed);
    QFETCH(bool, fits);
    Show(kPerson, 3);
    const Block before = People();
    m_prompt->AnswerInput(typed);
    DoubleClickLine(kName);
    QCOMPARE(Asked("InputBox"),
             QStringList{"单项数据编辑|输入第0项的数据：\n名字：人物的名字|hero3"});

    if (!fits) {
        // The refusal's own text, then what the field holds.
        QCOMPARE(m_prompt->messages,
                 QStringList{"Error of string length\n这个字段最多 10 字节（一个汉字占 2 字节）"});
        QVERIFY(People() == before);
        QVERIFY(!m_form->IsModified());
        return;
    }
    QVERIFY(m_prompt->messages.isEmpty());
    std::string expected = ToTraditionalBig5(ToGbk(typed));
    // Guards the resize below, which would otherwise cut an overlong expectation and hide the
    // mistake.
    QVERIFY(expected.size() <= 10);
    // The rest of the field must be zeros. For the three-character name that is 6 bytes and 4
    // zeros, so nothing of the previous hero3 remains.
    expected.resize(10, '\0');
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(People().data() + At(3, 0)), 10),
             QByteArray(expected.data(), 10));
    // Shown back in simplified form, in the line and in the record box.
    QCOMPARE(m_form->chklst1->item(kName)->text(), QStringLiteral("名字            ") + typed);
    // The name is the label of its type, so an edit has to refresh the record box as well. An
    // entry is the record number directly followed by the label.
    QCOMPARE(m_form->cbb2->itemText(3), QStringLiteral("3") + typed);
    QVERIFY(m_form->IsModified());
}

void EditMainTest::cancelledOrUnchangedEditsKeepBytes_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("preset");
    // Person 0's name would come back as different Big5 bytes after a round
    // trip, and without the byte behind its terminator.
    QTest::newRow("text cancelled") << kName << false << QStringLiteral("发");
    QTest::newRow("text accepted unchanged") << kName << true << QStringLiteral("发");
    QTest::newRow("number cancelled") << kMp << false << QStringLiteral("50");
    QTest::newRow("number accepted unchanged") << kMp << true << QStringLiteral("50");
}

void EditMainTest::cancelledOrUnchangedEditsKeepBytes()
{
    QFETCH(int, field);
    QFETCH(bool, accept);
    QFETCH(QString, preset);
    Show(kPerson, 0);
    const Block before = People();
    const QStringList lines = Lines(m_form->chklst1);
    if (accept)
        m_prompt->AnswerInput(preset);
    else
        m_prompt->CancelInput();
    DoubleClickLine(field);

    // This comparison also protects the next line: first() must not be called on an empty list.
    QCOMPARE(Asked("InputBox").size(), 1);
    QVERIFY(Asked("InputBox").first().endsWith('|' + preset));
    QVERIFY(People() == before);
    QCOMPARE(Lines(m_form->chklst1), lines);
    QVERIFY(!m_form->IsModified());
    QVERIFY(m_prompt->messages.isEmpty());
}

void EditMainTest::referenceChosenByLabel()
{
    Show(kPerson, 6);  // weapon 1, 短刀
    QCOMPARE(m_form->chklst1->item(kArm)->text(), QStringLiteral("武器            1      短刀"));
    const Block before = People();
    QString preselected;
    // The double click below blocks inside the dialog, so the steps to run in it are queued
    // before. A failed check in a step returns from that step only; values needed later are
    // carried out through captured variables.
    ModalDriver script;
    script.Then([&](QWidget* w) {
        QCOMPARE(Child<QLabel>(w, "lbl1")->text(), QStringLiteral("选择第2项的引用项："));
        auto* box = Child<QComboBox>(w, "cbb1");
        preselected = box->currentText();
        const int entry = box->findText(QStringLiteral("3长枪"));
        // Weapon 3 sits at position 4, because the box has one entry ahead of the records. The
        // value to store is therefore the record number, not the position in the box.
        QCOMPARE(entry, 4);
        box->setCurrentIndex(entry);
        Click(Child<QPushButton>(w, "btn1"));
    });
    DoubleClickLine(kArm);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));

    QCOMPARE(preselected, QStringLiteral("1短刀"));
    Block expected = before;
    Put16(expected, At(6, 12), 3);
    QVERIFY(People() == expected);
    QCOMPARE(m_form->chklst1->item(kArm)->text(), QStringLiteral("武器            3      长枪"));
    QVERIFY(m_form->IsModified());
    QVERIFY(Asked("InputBox").isEmpty());
}

void EditMainTest::referencePastLastRecord()
{
    Show(kPerson, 9);  // weapon 99 of 5
    const Block before = People();
    // -2 is a value currentIndex() cannot return, so a later -1 proves that the step ran and found
    // nothing selected.
    int preselected = -2;
    ModalDriver script;
    const auto accept = [&](QWidget* w) {
        preselected = Child<QComboBox>(w, "cbb1")->currentIndex();
        Click(Child<QPushButton>(w, "btn1"));
    };
    // One step for each double click: the first accepts the dialog with nothing selected, the
    // second leaves it through btn2. Both must keep the stored 99.
    script.Then(accept).Then([](QWidget* w) { Click(Child<QPushButton>(w, "btn2")); });
    DoubleClickLine(kArm);
    QCOMPARE(preselected, -1);
    DoubleClickLine(kArm);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::checkMarkButtons()
{
    Show(kPerson, 0);
    QListWidget* list = m_form->chklst1;
    QCOMPARE(list->count(), 4);
    const QStringList lines = Lines(list);

    // A mixed pattern tells inverting apart from setting or clearing all. Starting from equal
    // marks, btn5 could not be told from btn3 or btn4.
    SetMarks(list, {true, false, true, false});
    Click(m_form->btn5);
    QCOMPARE(Marks(list), (QList<bool>{false, true, false, true}));
    Click(m_form->btn3);
    QCOMPARE(Marks(list), (QList<bool>{true, true, true, true}));
    Click(m_form->btn5);
    QCOMPARE(Marks(list), (QList<bool>{false, false, false, false}));
    SetMarks(list, {false, true, true, false});
    Click(m_form->btn4);
    QCOMPARE(Marks(list), (QList<bool>{false, false, false, false}));

    // Marks stay with the lines when another record is shown.
    Click(m_form->btn3);
    m_form->cbb2->setCurrentIndex(2);
    QCOMPARE(Marks(list), (QList<bool>{true, true, true, true}));
    QCOMPARE(Lines(list), ExpectedLines(m_form->Doc(), kPerson, 2));
    // Makes sure the record really changed; otherwise the marks would have survived for lack of
    // any refresh.
    QVERIFY(lines != Lines(list));
    QVERIFY(m_prompt->messages.isEmpty());
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::batchCurrentRecord()
{
    Show(kPerson, 2);
    const Block before = People();
    Click(m_form->btn3);               // the text and the reference are checked too
    m_form->cbb3->setCurrentIndex(2);  // ×
    m_form->edt3->setText(QStringLiteral("2"));
    m_prompt->AnswerConfirm(true);
    Click(m_form->btn8);

    QCOMPARE(Asked("Confirm"), QStringList{"确认进行赋值操作吗？|警告"});
    QCOMPARE(m_prompt->messages, QStringList{"赋值完成"});
    // With the factor 2, HP goes from 102 to 204 and MP from 52 to 104. The name and the weapon,
    // which is 2, stay as they are although their lines are marked: arithmetic applies to plain
    // numbers only.
    Block expected = before;
    Put16(expected, At(2, 10), 204);
    Put16(expected, At(2, 14), 104);
    QVERIFY(People() == expected);
    QCOMPARE(Lines(m_form->chklst1), ExpectedLines(m_form->Doc(), kPerson, 2));
    QCOMPARE(m_form->chklst1->item(kHp)->text(), QStringLiteral("HP              204"));
    QVERIFY(m_form->IsModified());
}

void EditMainTest::batchRange()
{
    Show(kPerson, 0);
    QVERIFY(!m_form->edt4->isEnabled());
    Click(m_form->rb2);
    QVERIFY(m_form->edt4->isEnabled() && m_form->edt5->isEnabled());
    // MP is left unmarked to show that a batch touches marked lines only.
    SetMarks(m_form->chklst1, {false, true, true, false});
    m_form->cbb3->setCurrentIndex(4);  // =, which sets references as well
    m_form->edt3->setText(QStringLiteral("3"));
    m_form->edt4->setText(QStringLiteral("7"));
    m_form->edt5->setText(QStringLiteral("9"));
    const Block before = People();
    m_prompt->AnswerConfirm(true);
    Click(m_form->btn8);

    QCOMPARE(m_prompt->messages, QStringList{"赋值完成"});
    Block expected = before;
    // Both bounds belong to the range. Person 7 goes from HP 107 and weapon 2 to 3 and 3, and
    // person 9 loses its weapon 99 in the same way.
    for (int k = 7; k <= 9; ++k) {
        Put16(expected, At(k, 10), 3);
        Put16(expected, At(k, 12), 3);
    }
    QVERIFY(People() == expected);
    QVERIFY(m_form->IsModified());

    Click(m_form->rb1);
    QVERIFY(!m_form->edt4->isEnabled() && !m_form->edt5->isEnabled());
}

// The asked column tells whether the run gets as far as the confirmation. Where it is false, the
// confirm column has no effect.
void EditMainTest::batchRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("asked");
    // The refusal's own text, then the records the range may name.
    const QStringList range{"范围错误\nFrom 和 To 是记录编号，在 0～9 之间，From 不大于 To"};
    QTest::newRow("From below 0") << "-1"
                                  << "3" << true << range << false;
    // Ten records are numbered 0 to 9, so 10 is the first number past the end.
    QTest::newRow("To at the record count") << "0"
                                            << "10" << true << range << false;
    // The range itself is valid here, so the refused question is all that stops the batch.
    QTest::newRow("confirmation refused") << "0"
                                          << "9" << false << QStringList{} << true;
    // Refused as a bound outside the records is, never "赋值完成" for nothing.
    QTest::newRow("reversed range") << "5"
                                    << "2" << true << range << false;
}

void EditMainTest::batchRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, confirm);
    QFETCH(QStringList, messages);
    QFETCH(bool, asked);
    Show(kPerson, 0);
    Click(m_form->btn3);
    Click(m_form->rb2);
    m_form->edt3->setText(QStringLiteral("9"));
    m_form->edt4->setText(from);
    m_form->edt5->setText(to);
    const Block before = People();
    // An answer is queued only where a question is expected, so none is left over in the rows
    // refused earlier.
    if (asked) m_prompt->AnswerConfirm(confirm);
    Click(m_form->btn8);

    QCOMPARE(Asked("Confirm").size(), asked ? 1 : 0);
    QCOMPARE(m_prompt->messages, messages);
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::batchDivisionByZero()
{
    Show(kPerson, 1);
    Click(m_form->btn3);
    m_form->cbb3->setCurrentIndex(3);  // ÷
    m_form->edt3->setText(QStringLiteral("0"));
    const Block before = People();
    Click(m_form->btn8);
    // Refused before the question, not after the user confirmed.
    QCOMPARE(m_prompt->messages, QStringList{"Division by zero"});
    QVERIFY(Asked("Confirm").isEmpty());
    QVERIFY(m_prompt->errors.isEmpty());
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());

    // An operand that does not parse stops before the question.
    m_form->edt3->setText(QStringLiteral("two"));
    Click(m_form->btn8);
    // A parse failure arrives in errors, not in messages. The messages list still holds the text
    // of the first half, which is why it is not compared again.
    QCOMPARE(m_prompt->errors.last(), QStringLiteral("'two' is not a valid integer value."));
    QVERIFY(Asked("Confirm").isEmpty());
}

void EditMainTest::batchTypedOperators_data()
{
    QTest::addColumn<QString>("typed");
    // 0 can stand for a refusal because no accepted row gives 0 as its result.
    QTest::addColumn<int>("hp");  // person 1's HP (101) after the batch with operand 5; 0: refused
    QTest::newRow("+") << "+" << 106;
    QTest::newRow("-") << "-" << 96;
    QTest::newRow("*") << "*" << 505;
    QTest::newRow("x") << "x" << 505;
    // Integer division drops the remainder: 101 / 5 is stored as 20.
    QTest::newRow("/") << "/" << 20;
    QTest::newRow("=") << "=" << 5;
    QTest::newRow("full-width typed") << "×" << 505;
    QTest::newRow("blanks around") << " + " << 106;
    QTest::newRow("unknown") << "%" << 0;
    QTest::newRow("empty") << "" << 0;
}

// The operator box takes the forms the CLI takes, typed as well as chosen;
// anything else is refused before the confirmation.
void EditMainTest::batchTypedOperators()
{
    QFETCH(QString, typed);
    QFETCH(int, hp);
    Show(kPerson, 1);
    m_form->chklst1->item(kHp)->setCheckState(Qt::Checked);
    // setEditText changes the text but not the current index, so the batch must take its operator
    // from the text for these rows to pass.
    m_form->cbb3->setEditText(typed);
    m_form->edt3->setText(QStringLiteral("5"));
    const Block before = People();
    if (hp != 0) m_prompt->AnswerConfirm(true);
    Click(m_form->btn8);
    if (hp == 0) {
        QCOMPARE(m_prompt->messages,
                 QStringList{QStringLiteral("运算符错误：只能是 ＋ － × ÷ =，或 + - x * /")});
        QVERIFY(Asked("Confirm").isEmpty());
        QVERIFY(People() == before);
        QVERIFY(!m_form->IsModified());
        return;
    }
    QCOMPARE(m_prompt->messages, QStringList{"赋值完成"});
    QCOMPARE(Get16(People(), At(1, 10)), hp);
}

// Show() is deliberately not called, so there is no type, record or marked line for the batch to
// work on. Both modes have to end silently.
void EditMainTest::batchBeforeAnyRead()
{
    for (QAbstractButton* mode :
         {static_cast<QAbstractButton*>(m_form->rb1), static_cast<QAbstractButton*>(m_form->rb2)}) {
        Click(mode);
        // Calls the handler directly, because click() would do nothing on a disabled button and
        // would leave the handler untested.
        m_form->btn8Click();
    }
    QVERIFY(Asked("Confirm").isEmpty());
    QVERIFY(m_prompt->messages.isEmpty());
    QVERIFY(m_prompt->errors.isEmpty());
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::textEditRefusesWhatBig5CannotHold_data()
{
    QTest::addColumn<QString>("typed");
    // The characters the refusal must name. Those that Big5 can hold, such as the a and the 人 of
    // the rows below, are not listed.
    QTest::addColumn<QList<char32_t>>("named");
    // The emoji is two UTF-16 units in a QString but must be reported as one character, 0x1F600.
    QTest::newRow("emoji, which GBK cannot carry either")
        << QStringLiteral("a😀") << QList<char32_t>{0x1F600};
    QTest::newRow("kana") << QStringLiteral("の") << QList<char32_t>{0x306E};
    // GBK holds 叁; neither it nor its traditional form 叄 is in Big5.
    QTest::newRow("both forms missing") << QStringLiteral("叁人") << QList<char32_t>{0x53C1};
}

void EditMainTest::textEditRefusesWhatBig5CannotHold()
{
    QFETCH(QString, typed);
    QFETCH(QList<char32_t>, named);
    Show(kPerson, 3);
    const Block before = People();
    m_prompt->AnswerInput(typed);
    DoubleClickLine(kName);
    const std::vector<char32_t> characters(named.begin(), named.end());
    // The expected text is built with the core's own function, so this checks which characters are
    // named, not the wording.
    QCOMPARE(m_prompt->messages, QStringList{QString::fromStdString(Big5LacksMessage(characters))});
    QVERIFY(People() == before);
    QVERIFY(!m_form->IsModified());
}

// tests/data/edit-setting.ini gives type 3 a 3-byte number after its 2-byte one.
void EditMainTest::wideNumberSaysAtOnceItCannotBeEdited()
{
    Show(kSingle, 0);
    // Copies the whole document, so that the comparison below covers the blocks of all types.
    const Document before = m_form->Doc();
    DoubleClickLine(1);
    QCOMPARE(m_prompt->messages,
             QStringList{QStringLiteral("第1项是3字节宽的数字：这种宽度的字段只显示，不能编辑")});
    QVERIFY(Asked("InputBox").isEmpty());
    QVERIFY(m_form->Doc().TypeBlocks == before.TypeBlocks);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::keyboardEditsTheCurrentLine()
{
    Show(kPerson, 4);
    QListWidget* list = m_form->chklst1;
    list->setFocus();
    list->setCurrentRow(kHp);
    // Three different values, taken in order, so that each check shows its own key press made the
    // edit. Key_Return is the main key and Key_Enter the one on the keypad.
    m_prompt->AnswerInput(QStringLiteral("300"))
        .AnswerInput(QStringLiteral("301"))
        .AnswerInput(QStringLiteral("302"));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(Get16(People(), At(4, 10)), 300);
    QTest::keyClick(list, Qt::Key_F2);
    QCOMPARE(Get16(People(), At(4, 10)), 301);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Get16(People(), At(4, 10)), 302);
    QCOMPARE(Asked("InputBox").size(), 3);
    QCOMPARE(list->item(kHp)->text(), QStringLiteral("HP              302"));

    // With no current line the keys do nothing.
    list->setCurrentRow(-1);
    QTest::keyClick(list, Qt::Key_F2);
    QCOMPARE(Asked("InputBox").size(), 3);
}

void EditMainTest::deleteFromTypeOfOneRecord()
{
    Show(kSingle, 0);
    const Document before = m_form->Doc();
    // One record has to stay, so the upper limit is 1 - 1 = 0 and the prompt offers the empty
    // range 1~0. Every number is then wrong, including 1, which would remove the last record.
    for (const char* typed : {"1", "0", "-1"}) m_prompt->AnswerInput(QString::fromLatin1(typed));
    m_prompt->CancelInput();
    for (int i = 0; i < 4; ++i) Click(m_form->btn12);

    QCOMPARE(Asked("InputBox").size(), 4);
    QCOMPARE(Asked("InputBox").first(), QStringLiteral("删除项目|请输入欲删除的项目数(1~0)：|0"));
    // The cancelled fourth box says nothing.
    QCOMPARE(m_prompt->messages, QStringList(3, QStringLiteral("Wrong Number")));
    QVERIFY(m_form->Doc().TypeBlocks == before.TypeBlocks);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::deleteKeepsChosenRecordWhenPossible_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("shown");
    // Deleting 3 of 10 leaves records 0 to 6. Record 8 is gone, so 6 is shown instead, while
    // record 2 keeps its place.
    QTest::newRow("chosen record cut off: the new last one") << 8 << 6;
    QTest::newRow("chosen record stays") << 2 << 2;
}

void EditMainTest::deleteKeepsChosenRecordWhenPossible()
{
    QFETCH(int, chosen);
    QFETCH(int, shown);
    Show(kPerson, chosen);
    const Block before = People();
    m_prompt->AnswerInput(QStringLiteral("3"));
    Click(m_form->btn12);

    QCOMPARE(Asked("InputBox"), QStringList{"删除项目|请输入欲删除的项目数(1~9)：|0"});
    QCOMPARE(m_prompt->messages, QStringList{"类：人物删除项目：3"});
    QCOMPARE(m_form->Doc().RecordCounts[kPerson], 7);
    // Records are cut from the end whichever one is chosen. The first 7 * 16 = 112 bytes must stay
    // exactly as they were.
    QVERIFY(People() == Block(before.begin(), before.begin() + 7 * kPersonSize));
    QCOMPARE(m_form->cbb2->count(), 7);
    QCOMPARE(m_form->cbb2->currentIndex(), shown);
    QCOMPARE(m_form->LastRecordIndex, shown);
    QCOMPARE(Lines(m_form->chklst1), ExpectedLines(m_form->Doc(), kPerson, shown));
    QVERIFY(m_form->IsModified());
}

void EditMainTest::deleteFromTypeWithoutRecords()
{
    // Show() also sets and checks a record, which the empty type does not have, so that type is
    // chosen by hand afterwards.
    Show(kPerson, 0);
    m_form->cbb1->setCurrentIndex(kEmpty);
    QCOMPARE(m_form->cbb2->count(), 0);
    m_form->btn12Click();
    QCOMPARE(m_prompt->messages, QStringList{"No Items of type4"});
    QVERIFY(Asked("InputBox").isEmpty());

    // Type 0 never loses records, even when its button is pressed in code:
    // the session's refusal is shown.
    m_form->cbb1->setCurrentIndex(0);
    QVERIFY(!m_form->btn12->isEnabled() && !m_form->btn11->isEnabled());
    m_form->btn12Click();
    m_form->btn11Click();
    QCOMPARE(m_prompt->messages,
             (QStringList{"No Items of type4", "第0类的项目不能增加，也不能删除",
                          "第0类的项目不能增加，也不能删除"}));
    QCOMPARE(m_form->Doc().RecordCounts[0], 1);
}

void EditMainTest::addFromRecordZero()
{
    // Record 3 is shown on purpose: the copies must come from record 0, the dialog's default
    // template, not from the record on screen.
    Show(kPerson, 3);
    const Block before = People();
    ModalDriver script;
    script.Then([](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("FormAdditem"));
        QCOMPARE(Child<QComboBox>(w, "cbb1")->itemText(1), QStringLiteral("1hero1"));
        Child<QLineEdit>(w, "edt1")->setText(QStringLiteral("2"));
        Click(Child<QPushButton>(w, "btn1"));
    });
    Click(m_form->btn11);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));

    QCOMPARE(m_prompt->messages, QStringList{"类：人物增加项目：2"});
    QCOMPARE(m_form->Doc().RecordCounts[kPerson], 12);
    Block expected = before;
    // A new record is a byte-for-byte copy, so even the stray byte in person 0's name is repeated.
    // With two copies the count goes from 10 to 12, and the last one, 11, is shown.
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), before.begin(), before.begin() + kPersonSize);
    QVERIFY(People() == expected);
    QCOMPARE(m_form->cbb2->count(), 12);
    QCOMPARE(m_form->cbb2->currentIndex(), 11);
    QCOMPARE(m_form->LastRecordIndex, 11);
    QCOMPARE(Lines(m_form->chklst1), ExpectedLines(m_form->Doc(), kPerson, 11));
    QVERIFY(m_form->IsModified());
}

void EditMainTest::addFromChosenTemplateNumbered()
{
    Show(kWeapon, 0);
    ModalDriver script;
    script.Then([](QWidget* w) {
        // rb2 switches from the default template to the one chosen in cbb1, and chk1 asks for the
        // new records to be numbered.
        Click(Child<QRadioButton>(w, "rb2"));
        auto* box = Child<QComboBox>(w, "cbb1");
        box->setCurrentIndex(box->findText(QStringLiteral("3长枪")));
        Child<QCheckBox>(w, "chk1")->setChecked(true);
        Child<QLineEdit>(w, "edt1")->setText(QStringLiteral("2"));
        Click(Child<QPushButton>(w, "btn1"));
    });
    Click(m_form->btn11);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));

    const Document& doc = m_form->Doc();
    QCOMPARE(doc.RecordCounts[kWeapon], 7);
    QCOMPARE(m_form->cbb2->itemText(5), QStringLiteral("5长枪"));
    QCOMPARE(m_form->cbb2->itemText(6), QStringLiteral("6长枪"));
    QCOMPARE(m_form->cbb2->currentIndex(), 6);
    // The template's number is 3, so the 6 shows that the copy was given its own index. The name
    // is copied unchanged.
    QCOMPARE(Lines(m_form->chklst1), (QStringList{"编号            6", "名称            长枪"}));
}

void EditMainTest::addCountZero()
{
    Show(kPerson, 4);
    const Block before = People();
    const QStringList lines = Lines(m_form->chklst1);
    ModalDriver script;
    script.Then([](QWidget* w) { Click(Child<QPushButton>(w, "btn1")); });  // edt1 holds "0"
    Click(m_form->btn11);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QCOMPARE(m_prompt->messages, QStringList{"Wrong Number"});
    // The dialog object still exists after closing, because the window owns it, so its visibility
    // can be asked here.
    QVERIFY(!FormAdditem->isVisible());
    QVERIFY(People() == before);
    QCOMPARE(m_form->cbb2->count(), 10);
    QCOMPARE(m_form->cbb2->currentIndex(), 4);
    QCOMPARE(Lines(m_form->chklst1), lines);
    QVERIFY(!m_form->IsModified());
}

void EditMainTest::addCountNotANumber()
{
    Show(kPerson, 4);
    const Block before = People();
    // Recorded inside the step, because the dialog is closed by the time the test could look at
    // it. Unlike a count of 0, text that is no number leaves the dialog open for another try.
    bool stayedOpen = false;
    ModalDriver script;
    script.Then([&](QWidget* w) {
        Child<QLineEdit>(w, "edt1")->setText(QStringLiteral("ten"));
        Click(Child<QPushButton>(w, "btn1"));
        stayedOpen = w->isVisible();
        // Needed to end the dialog: while it is open, the click on btn11 below does not return.
        Click(Child<QPushButton>(w, "btn2"));
    });
    Click(m_form->btn11);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QVERIFY(stayedOpen);
    QCOMPARE(m_prompt->errors, QStringList{"'ten' is not a valid integer value."});
    QVERIFY(m_prompt->messages.isEmpty());
    QVERIFY(People() == before);
    QCOMPARE(m_form->cbb2->currentIndex(), 4);
    QVERIFY(!m_form->IsModified());
}

// Creates the QApplication that widgets need and runs the tests. The moc file is included because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(EditMainTest)
#include "EditMainTest.moc"
