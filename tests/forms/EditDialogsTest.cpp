// The reference chooser and the add-records dialog, driven by objectName on
// documents built in memory.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "core/Encoding.h"
#include "core/LittleEndian.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "tests/forms/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// Type 0 "Item": an 8-byte label "itemN" and a 2-byte number (10 records);
// type 1 "Plain": two numbers, no label (3 records); type 2 "Empty": no records.
Document MakeDocument()
{
    Document doc;
    // The three fields make a record of 2 + 8 + 2 = 12 bytes, a size the offsets in the tests
    // below use as a plain number.
    AddType(doc, Utf8ToGbk("Item"), {Field("Id", 2), Field("Name", 8, 1, 1), Field("Value", 2)},
            10);
    AddType(doc, Utf8ToGbk("Plain"), {Field("Id", 2), Field("B", 2)}, 3);
    AddType(doc, Utf8ToGbk("Empty"), {Field("Id", 2)}, 0);
    for (int k = 0; k < 10; ++k) {
        std::uint8_t* record = doc.TypeBlocks[0].data() + 12 * k;
        // The first field is 100 + k and not k, so a copied number (100 for record 0) can be told
        // from one set by the numbering option.
        record[0] = static_cast<std::uint8_t>(100 + k);
        const std::string label = "item" + std::to_string(k);
        // Five characters are copied into a field of eight, with no terminator; the other three
        // bytes stay as AddType left them.
        std::memcpy(record + 2, label.data(), label.size());
        record[10] = static_cast<std::uint8_t>(k);
    }
    // Twelve bytes of value 7, which are three records of 4 bytes.
    doc.TypeBlocks[1] = Block(12, 7);
    return doc;
}

// The same types after a type 0, which keeps its records: the add dialog
// appends to types 1 and on.
Document AddingDocument()
{
    Document doc = MakeDocument();
    Document zero;
    AddType(zero, "Save", {Field("Id", 2)}, 1);
    // A type is spread over five parallel lists, so each gets its new first entry. Leaving one out
    // would pair every later type with the wrong fields, size, count or bytes.
    doc.TypeNames.insert(doc.TypeNames.begin(), zero.TypeNames[0]);
    doc.FieldTables.insert(doc.FieldTables.begin(), zero.FieldTables[0]);
    doc.RecordSizes.insert(doc.RecordSizes.begin(), zero.RecordSizes[0]);
    doc.RecordCounts.insert(doc.RecordCounts.begin(), zero.RecordCounts[0]);
    doc.TypeBlocks.insert(doc.TypeBlocks.begin(), zero.TypeBlocks[0]);
    return doc;
}
// Item and Plain as numbered in AddingDocument. The chooser tests use MakeDocument, where the same
// types are 0 and 1.
constexpr int kItem = 1;
constexpr int kPlain = 2;

int Int16At(const Block& block, std::size_t pos)
{
    return LoadI16Le(block.data() + pos);
}

}  // namespace

// Both dialogs are modal, so a test first hands a ModalDriver the steps to carry out in the open
// dialog and then calls ChooseReference or ShowAddItem, which returns once a step has closed it.
// The dialogs are kept in FormSelectRef and FormAdditem between calls, and several tests check
// what is remembered from one opening to the next. Failures inside a step are looked for in
// script.Problem() after the call. Results are read from the value returned, the record bytes and
// the session's state.
class EditDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // An assignment from make_unique alone would build the new prompt while the old one is
        // still alive.
        m_prompt.reset();  // before the next one installs itself
        m_prompt = std::make_unique<ScriptedPrompt>();
    }
    void cleanup()
    {
        QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
        m_prompt.reset();
        // The dialogs outlive a single call, so they are deleted here to keep a caption or a
        // ticked box from reaching the next test. Deleting a null pointer does nothing, so a test
        // may have used only one. The checks after it hold the dialogs to clearing their pointers,
        // on which the next opening relies.
        delete FormSelectRef;
        delete FormAdditem;
        QVERIFY(FormSelectRef == nullptr);
        QVERIFY(FormAdditem == nullptr);
    }

    void chooserAnswers_data();
    void chooserAnswers();
    void chooserListsLabelsAndNumbers();
    void chooserCaptionFollowsLastAnswer();
    void chooserFindsARecordByPartOfItsLabel();

    void addFromRecordZero();
    void addFromTemplateNumbered();
    void addTemplateModeWithoutChoiceUsesRecordZero();
    void addRefusedCounts();
    void addCountNotANumberKeepsDialogOpen();
    void addCancelAndReopenState();
    void addNumberFirstFollowsTheFirstFieldsKind();

private:
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

// How the user leaves the chooser: pick entry `entry` (-2 leaves the choice
// alone), then press 确定, press 取消 or close the window; or move two
// entries down with the arrow keys and press Escape.
enum class Leave { Ok, Cancel, Close, Escape };
// Lets QTest keep a Leave in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(Leave)

void EditDialogsTest::chooserAnswers_data()
{
    // Entry 0 of the box is 未选择 and record n is entry n + 1, so value 5 is preselected as 6 and
    // picking entry 3 answers 2. A preselected -1 means that the box has no current entry.
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("entry");
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<int>("answer");

    QTest::newRow("current target kept") << 5 << -2 << Leave::Ok << 6 << 5;
    QTest::newRow("another target") << 5 << 3 << Leave::Ok << 6 << 2;
    QTest::newRow("none chosen") << 5 << 0 << Leave::Ok << 6 << -1;
    QTest::newRow("cancel after a change") << 5 << 9 << Leave::Cancel << 6 << 5;
    // Closing the window is not the same as 取消: entry 9 was picked, and its record 8 is the
    // answer, where the cancelled row above gives back 5.
    QTest::newRow("window closed keeps the change") << 5 << 9 << Leave::Close << 6 << 8;
    QTest::newRow("negative value preselects 未选择") << -1 << -2 << Leave::Ok << 0 << -1;
    // Every negative value is shown as 未选择, but cancelling gives back the very number that came
    // in, -7 and not -1.
    QTest::newRow("negative value cancelled") << -7 << 4 << Leave::Cancel << 0 << -7;
    // The records are 0 to 9, so 10 has no entry. 确定 without a choice must then keep the 10, and
    // not make it "none" or the nearest record.
    QTest::newRow("past the last record: nothing chosen") << 10 << -2 << Leave::Ok << -1 << 10;
    QTest::newRow("past the last record, cancelled") << 300 << 2 << Leave::Cancel << -1 << 300;
    QTest::newRow("past the last record, then chosen") << 300 << 2 << Leave::Ok << -1 << 1;
    // Only the low 16 bits count: 65540 is 65536 + 4, so record 4 is preselected at entry 5 and
    // comes back as 4.
    QTest::newRow("value kept to 16 bits") << 65536 + 4 << -2 << Leave::Ok << 5 << 4;
    QTest::newRow("Escape is 取消") << 5 << -2 << Leave::Escape << 6 << 5;
    QTest::newRow("Escape from 未选择") << -1 << -2 << Leave::Escape << 0 << -1;
}

void EditDialogsTest::chooserAnswers()
{
    QFETCH(int, value);
    QFETCH(int, entry);
    QFETCH(Leave, leave);
    QFETCH(int, preselected);
    QFETCH(int, answer);

    const Document doc = MakeDocument();
    // A number the box cannot give, so a step that never ran fails the comparison and is not taken
    // for "no entry".
    int seenPreselected = -99;
    ModalDriver script;
    script.Then([&](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("FormSelectRef"));
        auto* box = Child<QComboBox>(w, "cbb1");
        // Read before the step changes anything, since the row's entry would overwrite it.
        seenPreselected = box->currentIndex();
        if (entry != -2) box->setCurrentIndex(entry);
        if (leave == Leave::Ok) QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
        if (leave == Leave::Cancel)
            QTest::mouseClick(Child<QPushButton>(w, "btn2"), Qt::LeftButton);
        if (leave == Leave::Close) w->close();
        if (leave == Leave::Escape) {
            // The keys are meant for the box itself, which also handles Escape. Checking that it
            // moved two entries (from 6 to 8 for value 5) proves that there was a change for
            // Escape to drop.
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Down);
            QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->currentIndex(), seenPreselected + 2);
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    // Blocks until the step has closed the dialog. The 3 is the item number for the prompt text
    // and has no part in the answer.
    const int got = ChooseReference(doc, 0, 3, value);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QCOMPARE(seenPreselected, preselected);
    QCOMPARE(got, answer);
}

void EditDialogsTest::chooserListsLabelsAndNumbers()
{
    const Document doc = MakeDocument();
    QStringList entries;
    QString prompt;
    QString title;
    ModalDriver script;
    // One reader serves all three openings. It clears its list first, so each comparison sees only
    // the latest entries.
    const auto read = [&](QWidget* w) {
        auto* box = Child<QComboBox>(w, "cbb1");
        entries.clear();
        for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
        prompt = Child<QLabel>(w, "lbl1")->text();
        title = w->windowTitle();
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
    };
    script.Then(read).Then(read).Then(read);

    // The dialog is made by the first call that needs it and stays afterwards.
    QVERIFY(FormSelectRef == nullptr);
    (void)ChooseReference(doc, 0, 12, 1);
    QVERIFY(FormSelectRef != nullptr);
    QCOMPARE(prompt, QStringLiteral("选择第12项的引用项："));
    // Ten records and the entry for none.
    QCOMPARE(entries.size(), 11);
    QCOMPARE(entries.first(), QStringLiteral("-1未选择"));
    QCOMPARE(entries.at(1), QStringLiteral("0item0"));
    QCOMPARE(entries.last(), QStringLiteral("9item9"));

    (void)ChooseReference(doc, 1, 0, 1);
    // Plain has no label field, so its records are listed by number alone.
    QCOMPARE(entries, (QStringList{"-1未选择", "0", "1", "2"}));
    QCOMPARE(prompt, QStringLiteral("选择第0项的引用项："));

    (void)ChooseReference(doc, 2, 0, 0);
    // A type with no records still offers 未选择, so the user can always answer "none".
    QCOMPARE(entries, QStringList{"-1未选择"});
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
}

void EditDialogsTest::chooserCaptionFollowsLastAnswer()
{
    const Document doc = MakeDocument();
    // Made by hand to see the caption before any opening. Putting it in FormSelectRef makes the
    // calls below use this one, as the last check confirms.
    auto* dialog = new TFormSelectRef;
    FormSelectRef = dialog;
    QCOMPARE(dialog->windowTitle(), QStringLiteral("FormSelectRef"));

    QStringList titles;
    ModalDriver script;
    const auto choose = [&](int entry) {
        // The entry is copied into the step, because the parameter of choose is gone by the time
        // the dialog opens. The title list is taken by reference to gather all three.
        return [&titles, entry](QWidget* w) {
            titles << w->windowTitle();
            Child<QComboBox>(w, "cbb1")->setCurrentIndex(entry);
            QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
        };
    };
    // Entries 4, 0 and 2 stand for records 3, none and 1, the answers expected below.
    script.Then(choose(4)).Then(choose(0)).Then(choose(2));
    QCOMPARE(ChooseReference(doc, 0, 1, 0), 3);
    QCOMPARE(ChooseReference(doc, 0, 1, 0), -1);
    QCOMPARE(ChooseReference(doc, 1, 1, 0), 1);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    // Each title is read before the step chooses, so it names the answer of the opening before:
    // nothing yet, then 3item3, then 未选择. The third dialog lists another type and still carries
    // the second one's answer.
    QCOMPARE(titles, (QStringList{"编辑", "3item3编辑", "-1未选择编辑"}));
    QCOMPARE(FormSelectRef, dialog);
}

void EditDialogsTest::chooserFindsARecordByPartOfItsLabel()
{
    const Document doc = MakeDocument();
    QStringList titles;
    QList<int> offered;
    ModalDriver script;
    const auto typeAndTake = [&](const char* typed, Qt::Key leave) {
        return [&, typed, leave](QWidget* w) {
            titles << w->windowTitle();
            auto* box = Child<QComboBox>(w, "cbb1");
            QVERIFY(box->isEditable());
            // The preselected entry's text is removed first, or the typed letters would be added
            // to it and match nothing.
            box->lineEdit()->clear();
            QTest::keyClicks(box->lineEdit(), typed);
            // The matches appear in the completer's own popup, not in the box's list, and not at
            // once, so the test waits until it is visible.
            QAbstractItemView* popup = box->lineEdit()->completer()->popup();
            QTRY_VERIFY(popup->isVisible());
            // Counts what the filter lets through. Both "tem7" and "m3" begin inside a label, so
            // finding exactly one record shows that any part of the text is searched and not only
            // its start.
            offered << popup->model()->rowCount();
            // Enter takes the first record offered, then a second Enter is 确定.
            QTest::keyClick(popup, Qt::Key_Return);
            QTest::keyClick(box->lineEdit(), leave);
        };
    };
    script.Then(typeAndTake("tem7", Qt::Key_Return)).Then(typeAndTake("m3", Qt::Key_Return));
    QCOMPARE(ChooseReference(doc, 0, 1, 0), 7);
    QCOMPARE(ChooseReference(doc, 0, 1, 0), 3);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QCOMPARE(offered, (QList<int>{1, 1}));
    // The caption names the entry chosen, never the text typed to find it.
    QCOMPARE(titles, (QStringList{"编辑", "7item7编辑"}));
}

void EditDialogsTest::addFromRecordZero()
{
    EditSession session;
    session.SetDocument(AddingDocument());
    // A reference, so it shows the records added later; the bytes to compare with are copied on
    // the next line.
    const Document& doc = session.Doc();
    const Block before = doc.TypeBlocks[kItem];
    ModalDriver script;
    script.Then([](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("FormAdditem"));
        QCOMPARE(w->windowTitle(), QStringLiteral("增加项目"));
        QVERIFY(Child<QRadioButton>(w, "rb1")->isChecked());
        QVERIFY(!Child<QComboBox>(w, "cbb1")->isEnabled());
        // Unlike the reference chooser this box has no entry for "none", so entry 7 is record 7.
        QCOMPARE(Child<QComboBox>(w, "cbb1")->count(), 10);
        QCOMPARE(Child<QComboBox>(w, "cbb1")->itemText(7), QStringLiteral("7item7"));
        QCOMPARE(Child<QLineEdit>(w, "edt1")->text(), QStringLiteral("0"));
        Child<QLineEdit>(w, "edt1")->setText("2");
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
    });
    const EditOutcome outcome = ShowAddItem(session, kItem);
    QVERIFY(outcome.changed);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));

    QCOMPARE(doc.RecordCounts[kItem], 12);
    // The ten old records are 120 bytes. They must be unchanged, and bytes 120 to 131 and 132 to
    // the end must each equal record 0. The last range runs to the end of the block, so bytes too
    // many would fail it as well.
    const Block record0(before.begin(), before.begin() + 12);
    QVERIFY(Block(doc.TypeBlocks[kItem].begin(), doc.TypeBlocks[kItem].begin() + 120) == before);
    QVERIFY(Block(doc.TypeBlocks[kItem].begin() + 120, doc.TypeBlocks[kItem].begin() + 132) ==
            record0);
    QVERIFY(Block(doc.TypeBlocks[kItem].begin() + 132, doc.TypeBlocks[kItem].end()) == record0);
    QCOMPARE(outcome.message, Utf8ToGbk("类：Item增加项目：2"));
    QVERIFY(m_prompt->errors.isEmpty());
}

void EditDialogsTest::addFromTemplateNumbered()
{
    EditSession session;
    session.SetDocument(AddingDocument());
    const Document& doc = session.Doc();
    // Twenty records: the ten of the fixture twice.
    {
        Document twenty = AddingDocument();
        twenty.TypeBlocks[kItem].insert(twenty.TypeBlocks[kItem].end(),
                                        twenty.TypeBlocks[kItem].begin(),
                                        twenty.TypeBlocks[kItem].end());
        twenty.RecordCounts[kItem] = 20;
        session.SetDocument(std::move(twenty));
    }
    ModalDriver script;
    script.Then([](QWidget* w) {
        auto* box = Child<QComboBox>(w, "cbb1");
        QTest::mouseClick(Child<QRadioButton>(w, "rb2"), Qt::LeftButton);
        QVERIFY(box->isEnabled());
        // Record 7 is neither the default nor the last, so a copy made from the wrong template is
        // noticed.
        box->setCurrentIndex(7);
        Child<QCheckBox>(w, "chk1")->setChecked(true);
        Child<QLineEdit>(w, "edt1")->setText("3");
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
    });
    const EditOutcome outcome = ShowAddItem(session, kItem);
    QVERIFY(outcome.changed);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));

    QCOMPARE(doc.RecordCounts[kItem], 23);
    const Block& block = doc.TypeBlocks[kItem];
    for (int i = 0; i < 3; ++i) {
        // The new records are 20, 21 and 22 and start at bytes 240, 252 and 264. With the box
        // ticked each first field holds the record's own number, and the ten bytes after it are
        // those of record 7.
        const std::size_t start = static_cast<std::size_t>(20 + i) * 12;
        QCOMPARE(Int16At(block, start), 20 + i);
        QVERIFY(std::equal(block.begin() + start + 2, block.begin() + start + 12,
                           block.begin() + 7 * 12 + 2));
    }
    QCOMPARE(outcome.message, Utf8ToGbk("类：Item增加项目：3"));
}

void EditDialogsTest::addTemplateModeWithoutChoiceUsesRecordZero()
{
    EditSession session;
    session.SetDocument(AddingDocument());
    const Document& doc = session.Doc();
    ModalDriver script;
    script.Then([](QWidget* w) {
        QTest::mouseClick(Child<QRadioButton>(w, "rb2"), Qt::LeftButton);
        // Switching to the template mode chooses nothing by itself, so 确定 is pressed here with no
        // template picked.
        QCOMPARE(Child<QComboBox>(w, "cbb1")->currentIndex(), -1);
        Child<QLineEdit>(w, "edt1")->setText("1");
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
    });
    const EditOutcome outcome = ShowAddItem(session, kItem);
    QVERIFY(outcome.changed);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QCOMPARE(doc.RecordCounts[kItem], 11);
    // The whole record is compared, with its first field: the box is not ticked, so the copy keeps
    // record 0's number 100.
    QVERIFY(std::equal(doc.TypeBlocks[kItem].begin() + 120, doc.TypeBlocks[kItem].end(),
                       doc.TypeBlocks[kItem].begin()));
}

void EditDialogsTest::addRefusedCounts()
{
    // Zero and a negative number are both valid integers, so they get past the check for a number
    // and are refused as counts. Each has a session of its own, while the dialog from the first
    // round is used again.
    for (const char* count : {"0", "-3"}) {
        EditSession session;
        session.SetDocument(AddingDocument());
        const Document& doc = session.Doc();
        const Document before = doc;
        ModalDriver script;
        script.Then([&](QWidget* w) {
            Child<QLineEdit>(w, "edt1")->setText(count);
            QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
        });
        const EditOutcome outcome = ShowAddItem(session, kItem);
        QVERIFY(!outcome.changed);
        QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
        QCOMPARE(outcome.status, EditStatus::Refused);
        QCOMPARE(outcome.message, std::string("Wrong Number"));
        QVERIFY(doc.TypeBlocks == before.TypeBlocks);
        QCOMPARE(doc.RecordCounts, before.RecordCounts);
        // A refused count closes the dialog, unlike a text that is no number, which leaves it
        // open.
        QVERIFY(!FormAdditem->isVisible());
    }
}

void EditDialogsTest::addCountNotANumberKeepsDialogOpen()
{
    EditSession session;
    session.SetDocument(AddingDocument());
    const Document& doc = session.Doc();
    ModalDriver script;
    script.Then([&](QWidget* w) {
        Child<QLineEdit>(w, "edt1")->setText("ab");
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
        // The error is recorded during the click, so it can be checked while the dialog is still
        // running.
        QCOMPARE(m_prompt->errors, QStringList{"'ab' is not a valid integer value."});
        QVERIFY(w->isVisible());
        // A failed attempt must add nothing, or the accepted one after it would give more than 11
        // records.
        QCOMPARE(doc.RecordCounts[kItem], 10);
        // Mended and accepted, the same opening goes on.
        Child<QLineEdit>(w, "edt1")->setText("1");
        QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
    });
    const EditOutcome outcome = ShowAddItem(session, kItem);
    QVERIFY(outcome.changed);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QCOMPARE(doc.RecordCounts[kItem], 11);
    // The accepted second try must raise no error of its own.
    QCOMPARE(m_prompt->errors.size(), 1);
}

// A type whose first field is a text cannot be numbered: the check box is off
// with the reason, counts as unchecked, and the user's choice comes back for
// a type that can be numbered.
void EditDialogsTest::addNumberFirstFollowsTheFirstFieldsKind()
{
    Document doc = AddingDocument();
    doc.TypeNames.push_back(Utf8ToGbk("Named"));
    // A text of 4 bytes at offset 0 and a number of 2 bytes at offset 4, which make the record
    // size of 6. The order matters: the text has to come first for the numbering to be refused.
    doc.FieldTables.push_back({TInfo{4, 1, 1, -1, "Name", "", 0}, TInfo{2, 0, 0, -1, "N", "", 4}});
    doc.RecordSizes.push_back(6);
    doc.RecordCounts.push_back(1);
    doc.TypeBlocks.push_back(Block{'a', 'b', 'c', 'd', 9, 0});
    EditSession session;
    session.SetDocument(std::move(doc));
    // Named goes behind Save, Item, Plain and Empty, so it is type 4.
    constexpr int kNamed = 4;
    const QString reason = QStringLiteral("第一个字段是文本，不能自动设置第一条目值");
    ModalDriver script;
    // One step for each of the three openings below, in the same order: Item, Named, Plain.
    script
        .Then([](QWidget* w) {
            auto* box = Child<QCheckBox>(w, "chk1");
            QVERIFY(box->isEnabled());
            QCOMPARE(box->toolTip(), QString());
            // Ticked and then left with 取消: the choice has to be remembered even though nothing
            // was added.
            box->setChecked(true);
            QTest::mouseClick(Child<QPushButton>(w, "btn2"), Qt::LeftButton);
        })
        .Then([&](QWidget* w) {
            auto* box = Child<QCheckBox>(w, "chk1");
            QVERIFY(!box->isEnabled());
            // The tick from the first opening does not show here. If it still counted, a number
            // would be written over the first two letters of the copy.
            QVERIFY(!box->isChecked());
            QCOMPARE(box->toolTip(), reason);
            Child<QLineEdit>(w, "edt1")->setText("1");
            QTest::mouseClick(Child<QPushButton>(w, "btn1"), Qt::LeftButton);
        })
        .Then([](QWidget* w) {
            auto* box = Child<QCheckBox>(w, "chk1");
            QVERIFY(box->isEnabled());
            // The tick is back although the dialog was last closed with the box unticked, so the
            // user's choice is kept apart from what the box shows for a text type.
            QVERIFY(box->isChecked());
            QCOMPARE(box->toolTip(), QString());
            QTest::mouseClick(Child<QPushButton>(w, "btn2"), Qt::LeftButton);
        });
    QVERIFY(!ShowAddItem(session, kItem).changed);
    const EditOutcome added = ShowAddItem(session, kNamed);
    QVERIFY(!ShowAddItem(session, kItem + 1).changed);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    // The new record is a plain copy: its text holds no number.
    QVERIFY(added.changed);
    QCOMPARE(added.message, Utf8ToGbk("类：Named增加项目：1"));
    QCOMPARE(session.Doc().RecordCounts[kNamed], 2);
    // The second six bytes repeat the first six exactly, with "ab" still at the start.
    QVERIFY((session.Doc().TypeBlocks[kNamed] ==
             Block{'a', 'b', 'c', 'd', 9, 0, 'a', 'b', 'c', 'd', 9, 0}));
}

void EditDialogsTest::addCancelAndReopenState()
{
    EditSession session;
    session.SetDocument(AddingDocument());
    const Document& doc = session.Doc();
    const Document before = doc;
    ModalDriver script;
    script
        .Then([](QWidget* w) {
            QTest::mouseClick(Child<QRadioButton>(w, "rb2"), Qt::LeftButton);
            // All three settings are changed before cancelling, so the next step can tell which
            // are reset and which is kept.
            Child<QCheckBox>(w, "chk1")->setChecked(true);
            Child<QLineEdit>(w, "edt1")->setText("4");
            QTest::mouseClick(Child<QPushButton>(w, "btn2"), Qt::LeftButton);
        })
        .Then([](QWidget* w) {
            // Mode and count start afresh; the numbering choice stays.
            QVERIFY(Child<QRadioButton>(w, "rb1")->isChecked());
            QVERIFY(!Child<QComboBox>(w, "cbb1")->isEnabled());
            // Plain's three records: the template list is filled again for the type of each
            // opening.
            QCOMPARE(Child<QComboBox>(w, "cbb1")->count(), 3);
            QCOMPARE(Child<QLineEdit>(w, "edt1")->text(), QStringLiteral("0"));
            QVERIFY(Child<QCheckBox>(w, "chk1")->isChecked());
            w->close();
        });
    const EditOutcome outcome = ShowAddItem(session, kItem);
    QVERIFY(!outcome.changed);
    // Closing the window counts as cancelling here. In the reference chooser it keeps the choice.
    QCOMPARE(ShowAddItem(session, kPlain).status, EditStatus::Cancelled);
    QVERIFY2(script.Problem().isEmpty(), qPrintable(script.Problem()));
    QVERIFY(doc.TypeBlocks == before.TypeBlocks);
    // A cancelled dialog leaves no step in the history, so the user has nothing empty to undo.
    QVERIFY(!session.CanUndo());
}

QTEST_MAIN(EditDialogsTest)
#include "EditDialogsTest.moc"
