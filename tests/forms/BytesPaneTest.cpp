// The 字节 tab, its inspector and the value scan, on the bundled sample and on
// a small layout with a gap.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "core/LittleEndian.h"
#include "forms/BytesPane.h"
#include "forms/Main.h"
#include "forms/QtText.h"
#include "forms/ValueScanPane.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

constexpr int kPeople = 1;
constexpr int kLevel = 2;  // 等级, 2 bytes at offset 22

QString SamplePath(const char* name)
{
    return QStringLiteral(CORBELLE_BIN_DIR "/") + QLatin1String(name);
}

}  // namespace

class BytesPaneTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_w;
    QTemporaryDir m_dir;

    BytesPane& Pane() { return *m_w->findChild<BytesPane*>(); }
    BytesView& View() { return *Pane().View(); }
    ValueScanPane& Scan() { return *m_w->findChild<ValueScanPane*>(); }

    std::string RecordBytes(int t, int k)
    {
        const Document& doc = m_w->Doc();
        const auto* p = doc.TypeBlocks[t].data() + std::size_t(k) * doc.RecordSizes[t];
        return std::string(reinterpret_cast<const char*>(p), std::size_t(doc.RecordSizes[t]));
    }

private slots:
    void init()
    {
        m_prompt = std::make_unique<ScriptedPrompt>();
        for (const char* name : {"R1.GRP", "R1.IDX"})
            QFile::copy(SamplePath(name), m_dir.filePath(QLatin1String(name)));
        m_w = std::make_unique<TMainForm>(SamplePath("setting.ini"));
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        Read(*m_w,
             {m_dir.filePath(QStringLiteral("R1.GRP")), m_dir.filePath(QStringLiteral("R1.IDX"))});
        m_w->ShowType(kPeople);
        m_w->ShowRecord(0);
        m_w->ShowView(TMainForm::kBytesView);
    }
    void cleanup()
    {
        m_w.reset();
        QCOMPARE(m_prompt->unexpected, QStringList());
        m_prompt.reset();
    }

    void tintsFollowTheFieldsAndBytesNoFieldCoversAreCounted()
    {
        // A text, a number, a reference, a number of another width, and a gap.
        Document doc;
        AddType(doc, "S", {Field("a", 2)}, 1);
        AddType(doc, "T",
                {Field("name", 4, 1, 1), Field("hp", 2), Field("ref", 2, 0, 0, 0), Field("odd", 3),
                 Field("gap", 3)},
                2);
        doc.FieldTables[1].pop_back();
        m_w->Session().SetDocument(std::move(doc));
        View().ShowRecord(1, 1);
        const std::vector<ByteKind> expected = {
            ByteKind::Text,        ByteKind::Text,        ByteKind::Text,
            ByteKind::Text,        ByteKind::Number,      ByteKind::Number,
            ByteKind::Reference,   ByteKind::Reference,   ByteKind::OtherNumber,
            ByteKind::OtherNumber, ByteKind::OtherNumber, ByteKind::None,
            ByteKind::None,        ByteKind::None};
        QCOMPARE(View().Size(), 14);
        for (int i = 0; i < View().Size(); ++i)
            QCOMPARE(View().KindAt(i), expected[std::size_t(i)]);
        QCOMPARE(View().UncoveredCount(), 3);
        QCOMPARE(View().FieldAt(5), 1);
        QCOMPARE(View().FieldAt(12), -1);
        // Each kind has its own tint; uncovered bytes are grey.
        QVERIFY(BytesView::Tint(ByteKind::Text) != BytesView::Tint(ByteKind::Number));
        QVERIFY(BytesView::Tint(ByteKind::Reference) != BytesView::Tint(ByteKind::OtherNumber));
        QCOMPARE(BytesView::Tint(ByteKind::None), QColor(0xE0, 0xE0, 0xE0));
    }

    void thePaneAndTheFieldListFollowEachOther()
    {
        QCOMPARE(View().Type(), kPeople);
        m_w->SelectField(kLevel);
        const TInfo& level = m_w->Doc().FieldTables[kPeople][kLevel];
        QCOMPARE(View().Selection(), std::make_pair(level.Offset, level.Size));
        QCOMPARE(View().Cursor(), level.Offset);
        // A click on a byte of the name makes the name the current line.
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, View().ByteRect(1).center());
        QCOMPARE(View().Cursor(), 1);
        QCOMPARE(m_w->chklst1->currentRow(), 0);
        QCOMPARE(View().Selection().first, 0);
        // Another record: the pane shows it.
        m_w->ShowRecord(3);
        QCOMPARE(View().Record(), 3);

        // The pane is made when its tab is first shown, and shows then the
        // record and the field chosen before.
        TMainForm other(SamplePath("setting.ini"));
        Read(other,
             {m_dir.filePath(QStringLiteral("R1.GRP")), m_dir.filePath(QStringLiteral("R1.IDX"))});
        other.ShowType(kPeople);
        other.ShowRecord(2);
        other.SelectField(kLevel);
        QVERIFY(other.findChild<BytesPane*>() == nullptr);
        other.ShowView(TMainForm::kBytesView);
        const BytesView& made = *other.findChild<BytesPane*>()->View();
        QCOMPARE(made.Record(), 2);
        QCOMPARE(made.Selection(), std::make_pair(level.Offset, level.Size));
    }

    void hexTypedOverBytesIsOneStepOfUndo()
    {
        const std::string before = RecordBytes(kPeople, 0);
        m_w->SelectField(kLevel);
        View().setFocus();
        QTest::keyClicks(&View(), QStringLiteral("0102"));
        const int at = m_w->Doc().FieldTables[kPeople][kLevel].Offset;
        const std::string after = RecordBytes(kPeople, 0);
        QCOMPARE(std::uint8_t(after[std::size_t(at)]), std::uint8_t(0x01));
        QCOMPARE(std::uint8_t(after[std::size_t(at + 1)]), std::uint8_t(0x02));
        QCOMPARE(View().Cursor(), at + 2);
        QCOMPARE(FromGbk(m_w->Session().UndoDescription()), QStringLiteral("修改 2 个字节"));
        // The field list shows the new value at once.
        QVERIFY(m_w->chklst1->item(kLevel)->text().contains(QStringLiteral("513")));
        // Moving away ends the run: the next digits are a step of their own.
        QTest::keyClick(&View(), Qt::Key_Right);
        QTest::keyClicks(&View(), QStringLiteral("ff"));
        QVERIFY(m_w->Session().Undo());
        QVERIFY(m_w->Session().Undo());
        QCOMPARE(RecordBytes(kPeople, 0), before);
        QVERIFY(!m_w->Session().CanUndo());
    }

    void theInspectorReadsAndWritesEachIntegerKind()
    {
        const int at = m_w->Doc().FieldTables[kPeople][kLevel].Offset;
        View().SetCursor(at);
        struct Row {
            int row;
            const char* typed;
            std::vector<std::uint8_t> bytes;
        } const rows[] = {
            {0, "-2", {0xFE}},
            {1, "200", {0xC8}},
            {2, "-300", {0xD4, 0xFE}},
            {3, "65535", {0xFF, 0xFF}},
            {4, "-70000", {0x90, 0xEE, 0xFE, 0xFF}},
            {5, "4000000000", {0x00, 0x28, 0x6B, 0xEE}},
        };
        for (const Row& r : rows) {
            Pane().Inspector(r.row)->setText(QLatin1String(r.typed));
            Pane().WriteInspector(r.row);
            const std::string bytes = RecordBytes(kPeople, 0);
            for (std::size_t i = 0; i < r.bytes.size(); ++i)
                QCOMPARE(std::uint8_t(bytes[std::size_t(at) + i]), r.bytes[i]);
            QCOMPARE(Pane().Inspector(r.row)->text(), QLatin1String(r.typed));
        }
        // A value the kind cannot hold writes nothing.
        const std::string before = RecordBytes(kPeople, 0);
        Pane().Inspector(1)->setText(QStringLiteral("300"));
        Pane().WriteInspector(1);
        QCOMPARE(RecordBytes(kPeople, 0), before);
        // The name's first character as text; a reference field's target's label.
        View().SetCursor(0);
        QCOMPARE(Pane().TextInspector()->text(), QStringLiteral("艾琳"));
        View().SetCursor(38);  // 武器, a reference to the items
        QCOMPARE(Pane().ReferenceInspector()->text(), QStringLiteral("21秘银斧"));
    }

    void choosingARecordLeavesThePaneLaidOutAsItWas()
    {
        // What the inspector shows changes with every record; the pane must
        // not be laid out for it, which would lay out and repaint the window
        // around it as well.
        struct LayoutRequests : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::LayoutRequest) ++count;
                return false;
            }
        } requests;
        View().SetCursor(38);
        QCoreApplication::processEvents();
        Pane().installEventFilter(&requests);
        for (int k = 1; k < 4; ++k) {
            m_w->ShowRecord(k);
            QCoreApplication::processEvents();
            QCOMPARE(View().Record(), k);
        }
        Pane().removeEventFilter(&requests);
        QCOMPARE(requests.count, 0);
    }

    void theScanFindsNarrowsAndShowsAPlace()
    {
        m_w->findChild<QAction*>(QStringLiteral("actionValueScan"))->trigger();
        Scan().SetSliceTimes(0, 0);
        Scan().valueBox->setText(QStringLiteral("30"));
        Scan().Find();
        QVERIFY(Scan().Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!Scan().Busy(), 10000);
        // As many as corbelle-cli scan finds on the sample.
        QCOMPARE(Scan().Model()->rowCount(), 61);
        QCOMPARE(Scan().countLabel->text(), QStringLiteral("找到 61 处"));

        // 罗兰's 护甲 (record 1, offset 40) goes from 30 to 31.
        QVERIFY(m_w->Session().SetField(kPeople, 1, 11, "31"));
        Scan().ruleBox->setCurrentIndex(1);  // 变了
        Scan().Narrow();
        QTRY_VERIFY_WITH_TIMEOUT(!Scan().Busy(), 10000);
        QCOMPARE(Scan().Model()->rowCount(), 2);
        QCOMPARE(Scan().countLabel->text(), QStringLiteral("剩下 2 处"));
        Scan().GoTo(1);
        QCOMPARE(m_w->CurrentRecord(), 1);
        QCOMPARE(m_w->CurrentView(), int(TMainForm::kBytesView));
        QCOMPARE(View().Selection(), std::make_pair(40, 2));
        QCOMPARE(m_w->chklst1->currentRow(), 11);

        // 取消 in the middle of a find keeps what it found so far.
        Scan().valueBox->setText(QStringLiteral("0"));
        Scan().Find();
        QVERIFY(Scan().Busy());
        QTest::mouseClick(Scan().btnCancel, Qt::LeftButton);
        QVERIFY(!Scan().Busy());
        QVERIFY(Scan().countLabel->text().startsWith(QStringLiteral("已取消")));
        // A value the width cannot hold is refused with its range.
        Scan().widthBox->setCurrentIndex(1);
        Scan().valueBox->setText(QStringLiteral("300"));
        Scan().Find();
        QVERIFY(!Scan().Busy());
        QCOMPARE(Scan().countLabel->text(),
                 QStringLiteral("数值超出范围：1字节的字段可取 -128 ... 255"));
    }

    // The pane's controls wait for its first showing, also when the window's
    // saved state is what shows it.
    void theScanPaneShownBySavedStateHasItsControls()
    {
        m_w->findChild<QAction*>(QStringLiteral("actionValueScan"))->trigger();
        const QByteArray state = m_w->saveState();
        TMainForm other(SamplePath("setting.ini"));
        auto* pane = other.findChild<ValueScanPane*>();
        QVERIFY(pane->valueBox == nullptr);
        QVERIFY(other.restoreState(state));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(pane->valueBox != nullptr);
        QVERIFY(pane->valueBox->isVisible());
        QVERIFY(pane->list->isVisible());
    }
};

QTEST_MAIN(BytesPaneTest)
#include "BytesPaneTest.moc"
