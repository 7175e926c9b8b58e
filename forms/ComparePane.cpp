/*
 * Shows how the window's document differs from a second save pair, as a list in a dock and as
 * marks on the field list and the record box. Start loads the other pair and stores a Comparison,
 * from which Fill, MarkRecords and MarkFieldList draw. The window's signals keep it current: a
 * newly shown field list is marked, an edit is compared again, and another pair ends it. m_on
 * tells whether a comparison is stored, and Stop clears it with its list and marks. The menu
 * functions at the end choose the files and call Start on the one pane WindowComparePane keeps per
 * window.
 */
#include "forms/ComparePane.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Messages.h"
#include "core/PairFiles.h"
#include "core/SavePair.h"
#include "forms/AppSettings.h"
#include "forms/FileFilters.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordLabelModel.h"

namespace corbelle {

namespace {

// Stands in Row::field, so it must differ from real fields, 0 and up, and from -1, the bytes
// outside the fields.
constexpr int kLoneRecord = -2;
// With five cells a row, the list holds at most 50000 items.
constexpr std::size_t kMaxPaneRows = 10000;

// Pale amber behind what differs: readable under the field list's black text
// and apart from the selection's colour.
QColor MarkColour()
{
    return QColor(255, 228, 160);
}

const QString& OtherSide()
{
    static const QString text = QStringLiteral("另一存档：");
    return text;
}

}  // namespace

ComparePane::ComparePane(TMainForm& window) : QDockWidget(&window), m_window(window)
{
    // WindowComparePane finds the pane by this name; with another name it would make a second pane
    // on each call.
    setObjectName(QStringLiteral("ComparePane"));
    setWindowTitle(QStringLiteral("对比"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    tblDiff = new QTableWidget(0, 5, body);
    tblDiff->setObjectName(QStringLiteral("tblDiff"));
    tblDiff->setAccessibleName(QStringLiteral("差异"));
    tblDiff->setHorizontalHeaderLabels({QStringLiteral("类型"), QStringLiteral("项目"),
                                        QStringLiteral("字段"), QStringLiteral("此存档"),
                                        QStringLiteral("另一存档")});
    tblDiff->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDiff->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDiff->setSelectionMode(QAbstractItemView::SingleSelection);
    tblDiff->verticalHeader()->setVisible(false);
    tblDiff->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(tblDiff);
    btnCloseCompare = new QPushButton(QStringLiteral("关闭对比"), body);
    btnCloseCompare->setObjectName(QStringLiteral("btnCloseCompare"));
    layout->addWidget(btnCloseCompare, 0, Qt::AlignRight);
    setWidget(body);

    // The table row is used as an index into m_rows, so the table must keep the order in which
    // Fill wrote it.
    connect(tblDiff, &QTableWidget::cellClicked, this, [this](int row, int) { GoTo(row); });
    connect(btnCloseCompare, &QPushButton::clicked, this, [this] { Stop(); });
    connect(&window, &TMainForm::FieldListShown, this, &ComparePane::MarkFieldList);
    connect(&window, &TMainForm::DocumentEdited, this, &ComparePane::DocumentEdited);
    // Another pair read: the comparison was of the one before.
    connect(&window, &TMainForm::PairShown, this, [this] {
        if (m_on) Stop();
    });
    // The pane is docked once here and stays hidden until Start shows it.
    window.addDockWidget(Qt::BottomDockWidgetArea, this);
    hide();
}

bool ComparePane::Start(const std::filesystem::path& dataPath,
                        const std::filesystem::path& indexPath)
{
    return Start(dataPath, indexPath, m_window.UserMessages());
}

bool ComparePane::Start(const std::filesystem::path& dataPath,
                        const std::filesystem::path& indexPath, Messages& messages)
{
    const Document& doc = m_window.Doc();
    // The other pair is read into a document with this window's layout, so type and field numbers
    // mean the same on both sides.
    Document other = LayoutOnly(doc);
    if (!LoadSavePair(other, dataPath, indexPath, messages)) return false;
    // Loading and comparing work on locals. A pair that does not load, or an exception from the
    // comparison, leaves the comparison already on screen as it was.
    Comparison comparison = CompareDocuments(doc, other);
    m_other = std::move(other);
    m_otherData = dataPath;
    m_comparison = std::move(comparison);
    // Set before the marks are drawn, because MarkFieldList only clears while m_on is false.
    m_on = true;
    Fill();
    MarkRecords();
    MarkFieldList(m_window.CurrentType(), m_window.CurrentRecord());
    show();
    raise();
    return true;
}

void ComparePane::Stop()
{
    // Cleared first, so the MarkFieldList call below removes the highlights and adds none.
    m_on = false;
    m_comparison = {};
    m_other = {};
    m_rows.clear();
    m_markedRecords.clear();
    tblDiff->setRowCount(0);
    if (RecordLabelModel* model = m_window.RecordModel()) model->SetDecoration({});
    MarkFieldList(m_window.CurrentType(), m_window.CurrentRecord());
    m_window.RedrawRecordBox();
    hide();
}

void ComparePane::closeEvent(QCloseEvent* event)
{
    // Closing ends the comparison rather than just hiding the pane; otherwise the marks would stay
    // and each edit would still be compared.
    Stop();
    event->accept();
}

void ComparePane::Fill()
{
    const Document& doc = m_window.Doc();
    m_rows.clear();
    tblDiff->setRowCount(0);
    // A list widget holds an item per cell: the pane lists the first rows
    // only and says so, while the marks follow the whole comparison.
    const std::size_t total = m_comparison.fields.size() + m_comparison.records.size();
    const std::size_t shown = std::min(total, kMaxPaneRows);
    tblDiff->setRowCount(static_cast<int>(shown));
    int row = 0;
    // Writes one table row and moves on. Each call goes with one push to m_rows, which keeps the
    // two in step for GoTo; the table owns the items.
    const auto put = [this, &row](const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c)
            tblDiff->setItem(row, c, new QTableWidgetItem(cells[c]));
        ++row;
    };
    // The note also appears when the comparison itself was truncated, even if every difference it
    // holds is listed.
    setWindowTitle(QStringLiteral("对比：%1").arg(FromPath(m_otherData)) +
                   (shown < total || m_comparison.truncated
                        ? QStringLiteral("（差异过多，只列出了前 %1 项）").arg(shown)
                        : QString()));
    for (const FieldDifference& d : m_comparison.fields) {
        if (m_rows.size() == shown) break;
        m_rows.push_back({d.type, d.record, d.field});
        put({FromGbk(doc.TypeNames[d.type]), FromGbk(d.label),
             d.field < 0 ? QStringLiteral("(字段之外的字节)") : FromGbk(d.fieldName),
             FromGbk(d.thisValue), FromGbk(d.otherValue)});
    }
    for (const LoneRecord& r : m_comparison.records) {
        if (m_rows.size() == shown) break;
        m_rows.push_back({r.type, r.record, kLoneRecord});
        put({FromGbk(doc.TypeNames[r.type]), FromGbk(r.label), QString(),
             r.onThisSide ? QStringLiteral("有此项目") : QStringLiteral("无此项目"),
             r.onThisSide ? QStringLiteral("无此项目") : QStringLiteral("有此项目")});
    }
    tblDiff->resizeColumnsToContents();
}

void ComparePane::MarkRecords()
{
    m_markedRecords.clear();
    // A record with several differing fields gives one entry, since this is a set.
    for (const FieldDifference& d : m_comparison.fields) m_markedRecords.emplace(d.type, d.record);
    // Only records on this side are kept: one that just the other pair has is not in this document
    // to be marked. They are held apart from m_markedRecords because they get their own tooltip.
    std::set<std::pair<int, int>> lone;
    for (const LoneRecord& r : m_comparison.records)
        if (r.onThisSide) lone.emplace(r.type, r.record);
    RecordLabelModel* model = m_window.RecordModel();
    if (!model) return;
    // The model may outlive the pane while the window is taken down.
    const QPointer<ComparePane> pane(this);
    // `lone` is copied into the function, while m_markedRecords is read through the pane at each
    // call. A changed set of lone records therefore needs a new SetDecoration, which each run of
    // MarkRecords makes.
    model->SetDecoration([pane, lone](int t, int k, int role) -> QVariant {
        if (!pane) return {};
        const bool alone = lone.count({t, k}) > 0;
        if (!alone && !pane->m_markedRecords.count({t, k})) return {};
        if (role == Qt::BackgroundRole) return MarkColour();
        if (role == Qt::ToolTipRole)
            return alone ? QStringLiteral("另一存档没有此项目") : QStringLiteral("与另一存档不同");
        return {};
    });
    m_window.RedrawRecordBox();
}

void ComparePane::MarkFieldList(int t, int k)
{
    // Clearing first lets this run any number of times for the same record, and lets Stop use it
    // to take the marks away.
    m_window.ClearFieldHighlights();
    if (!m_on) return;
    const auto before = [](const FieldDifference& d, std::pair<int, int> key) {
        return std::pair{d.type, d.record} < key;
    };
    // The search needs m_comparison.fields sorted by type, then record. With entries (0,3), (1,2),
    // (1,2), (1,5) and the key (1,2), it lands on the second entry and the loop ends before the
    // fourth.
    for (auto it = std::lower_bound(m_comparison.fields.begin(), m_comparison.fields.end(),
                                    std::pair{t, k}, before);
         it != m_comparison.fields.end() && it->type == t && it->record == k; ++it) {
        // Bytes outside the fields have field -1 and no line to highlight.
        if (it->field >= 0)
            m_window.HighlightField(it->field, MarkColour(), OtherSide() + FromGbk(it->otherValue));
    }
}

void ComparePane::DocumentEdited(const EditChange& change)
{
    if (!m_on) return;
    const Document& doc = m_window.Doc();
    const int t = change.type;
    if (!doc.HasType(t)) return;
    // Past this many records one pass over the type costs less than record
    // by record.
    constexpr int kRecordsOneByOne = 1024;
    // False when the change names no range of records; then only recordCount can cause a
    // comparison below.
    const bool records = change.firstRecord >= 0 && change.lastRecord >= change.firstRecord;
    // A slot of the event loop: nothing may escape. The document no longer
    // fits the other pair (another layout): the comparison ends.
    try {
        // The whole type is compared when recordCount is set or the range is long. Records 0 to
        // 1023 differ by 1023 and go one by one; 0 to 1024 reach the limit and go as a type.
        if (change.recordCount || !records ||
            change.lastRecord - change.firstRecord >= kRecordsOneByOne) {
            if (change.recordCount || records) RecompareType(m_comparison, doc, m_other, t);
        } else {
            for (int k = change.firstRecord; k <= change.lastRecord; ++k)
                RecompareRecord(m_comparison, doc, m_other, t, k);
        }
        if (change.labels && records) {
            // Differences elsewhere that show a touched record's label: a
            // reference to it, or a record only this side has.
            std::vector<std::pair<int, int>> naming;
            // The records are gathered before any is compared again, because RecompareRecord works
            // on the same m_comparison this loop walks. Checking only the last entry is enough to
            // avoid duplicates, since the differences of one record stand together.
            for (const FieldDifference& d : m_comparison.fields) {
                if (d.field < 0 || !doc.HasField(d.type, d.field)) continue;
                const TInfo& info = doc.FieldTables[d.type][static_cast<std::size_t>(d.field)];
                if (Kind(info).IsReference() && Kind(info).target == t &&
                    (naming.empty() || naming.back() != std::pair{d.type, d.record}))
                    naming.emplace_back(d.type, d.record);
            }
            // Records of type t inside the range were already compared above and are skipped.
            for (const auto& [type, record] : naming)
                if (type != t || record < change.firstRecord || record > change.lastRecord)
                    RecompareRecord(m_comparison, doc, m_other, type, record);
            // A new label does not change which side has the record, so only the text is replaced.
            for (LoneRecord& r : m_comparison.records)
                if (r.onThisSide && r.type == t && r.record >= change.firstRecord &&
                    r.record <= change.lastRecord)
                    r.label = RecordLabel(doc, t, r.record);
        }
    } catch (const std::exception&) {
        Stop();
        // Stop has already emptied the list and the marks, so the drawing below must not run.
        return;
    }
    Fill();
    MarkRecords();
    MarkFieldList(m_window.CurrentType(), m_window.CurrentRecord());
}

void ComparePane::GoTo(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    // A copy, so the three calls below do not depend on m_rows staying unchanged while the window
    // reacts. The type goes first, then the record, then the field, as each number counts within
    // the one before.
    const Row r = m_rows[static_cast<std::size_t>(row)];
    m_window.ShowType(r.type);
    m_window.ShowRecord(r.record);
    m_window.SelectField(r.field);
}

void CompareWithPairOf(TMainForm& window, const QString& data)
{
    QString index;
    if (const std::optional<std::filesystem::path> other = OtherFileOfPair(ToPath(data)))
        index = FromPath(*other);
    else
        index = ChooseFileToOpenIn(&window, QStringLiteral("compare-index"), kIndexFileFilter,
                                   QFileInfo(data).absolutePath());
    // Empty when the user closed the dialog without choosing.
    if (index.isEmpty()) return;
    (void)WindowComparePane(window).Start(ToPath(data), ToPath(index));
}

ComparePane& WindowComparePane(TMainForm& window)
{
    if (auto* pane = window.findChild<ComparePane*>(QStringLiteral("ComparePane"))) return *pane;
    // Not a leak: the constructor passes the window as parent, so the window owns the pane and
    // findChild returns it next time.
    return *new ComparePane(window);
}

namespace {

QAction* MenuItem(QMenu* menu, QAction* before, const char* objectName, const QString& text)
{
    auto* action = new QAction(text, menu);
    action->setObjectName(QString::fromLatin1(objectName));
    // A null `before` appends the item at the end of the menu.
    menu->insertAction(before, action);
    return action;
}

void CompareWithOther(TMainForm& window)
{
    if (!RequirePair(window)) return;
    const QString dir = QFileInfo(window.ReadDataPath()).absolutePath();
    const QString data =
        ChooseFileToOpen(&window, QStringLiteral("compare-data"), kDataFileFilter, dir);
    if (data.isEmpty()) return;
    CompareWithPairOf(window, data);
}

// The pair's backup, which the first save over the pair makes: when it is
// not there yet, the reading's message says so and when it will be.
void CompareWithBackup(TMainForm& window)
{
    // The suffix goes after the whole name, R1.GRP becoming R1.GRP.bak, so both names are built
    // here and the pairing rule is not asked.
    const QString data = window.ReadDataPath() + QStringLiteral(".bak");
    const QString index = window.ReadIndexPath() + QStringLiteral(".bak");
    if (QFileInfo(data).isFile() && QFileInfo(index).isFile()) {
        (void)WindowComparePane(window).Start(ToPath(data), ToPath(index));
        return;
    }
    // The read is tried even though a file is missing. Its messages are collected instead of
    // shown, so the user gets them and the backup note in one box.
    RecordedMessages reading;
    if (WindowComparePane(window).Start(ToPath(data), ToPath(index), reading)) return;
    QStringList texts;
    for (const std::string& text : reading.texts) texts << FromGbk(text);
    texts << QStringLiteral("这个存档还没有备份（.bak）：第一次保存时才会生成");
    CurrentPrompt().Message(&window, texts.join(QLatin1Char('\n')));
}

// 对比…: with the pair's backup or with another pair, as the user answers.
void Compare(TMainForm& window)
{
    if (!RequirePair(window)) return;
    const int choice =
        CurrentPrompt().Choose(&window, QStringLiteral("与哪个存档对比？"),
                               {QStringLiteral("它的备份（.bak）"), QStringLiteral("另选存档…")});
    // Any other answer does nothing.
    if (choice == 0)
        CompareWithBackup(window);
    else if (choice == 1)
        CompareWithOther(window);
}

}  // namespace

void InstallCompareMenus(TMainForm& window)
{
    // Wraps a menu function so that it runs through Guarded. The window is held by reference,
    // which holds up because the window is also the connection's context: the connection goes when
    // it does.
    const auto guarded = [&window](auto body) {
        return [&window, body] { Guarded(&window, [&] { body(window); }); };
    };
    // 工具 stands before 帮助.
    QMenu* tools = MainMenu(window, "menuTools", QStringLiteral("工具(&T)"));
    // Taking the menu out and inserting it again moves it before help. Without a help menu it
    // stays where MainMenu put it.
    if (QMenu* help = window.menuBar()->findChild<QMenu*>(QStringLiteral("menuHelp"))) {
        window.menuBar()->removeAction(tools->menuAction());
        window.menuBar()->insertAction(help->menuAction(), tools->menuAction());
    }
    QObject::connect(MenuItem(tools, nullptr, "actionCompare", QStringLiteral("对比(&C)…")),
                     &QAction::triggered, &window, guarded(Compare));
}

}  // namespace corbelle
