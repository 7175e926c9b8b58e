/*
 * Searches the records of the document for a value and narrows the hits found by how the values
 * have changed since. Find and Narrow set up a job and run its first slice at once; a
 * zero-interval timer runs the rest in short slices on the same thread, so the window stays
 * usable. The position of the job lives in members between slices, and the document is looked up
 * afresh in each. A job ends in Done or Cancel, and both emit finished. Hits are places in the
 * document, whose text the table model reads when it is shown.
 */
#include "forms/ValueScanPane.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/FieldDisplay.h"
#include "forms/BytesPane.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/PromptGuard.inl"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// Records looked at between looks at the clock: about 256 KiB of them.
int RecordsPerLook(std::int32_t recordSize)
{
    // Records of 1000 bytes give 262144 / 1000 = 262 per look. A record larger than 256 KiB still
    // gives 1, so a scan moves on, and a size of 0 is taken as 1 to keep the division valid.
    return std::max(1, (256 << 10) / std::max(recordSize, 1));
}
// Hits checked between two looks at the clock while narrowing.
constexpr int kHitsPerLook = 4096;

// The start of record k inside its type's block, or null when the record does not exist or the
// block ends before it does. With 100-byte records, record 3 starts at 300 and needs a block of at
// least 400 bytes. The pointer leads into the document's own storage, so it is fetched again for
// each use and not kept.
const std::uint8_t* RecordBytes(const Document& doc, int t, int k)
{
    if (!doc.HasRecord(t, k)) return nullptr;
    const std::size_t size = static_cast<std::size_t>(doc.RecordSizes[t]);
    const std::size_t at = static_cast<std::size_t>(k) * size;
    if (at + size > doc.TypeBlocks[t].size()) return nullptr;
    return doc.TypeBlocks[t].data() + at;
}

}  // namespace

ScanHitModel::ScanHitModel(const TMainForm& window, QObject* parent)
    : QAbstractTableModel(parent), m_window(window)
{
}

void ScanHitModel::Reset(std::vector<ScanHit> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

// Adds rows at the end without resetting the view, so selection and scrolling survive while a find
// is running. The row range given to Qt includes its last row: 3 hits added to 5 are rows 5 to 7.
// With no hits that range would end before it starts, hence the early return. The hits must not
// lie in m_hits itself, which may move as it grows.
void ScanHitModel::Append(const ScanHit* hits, std::size_t count)
{
    if (count == 0) return;
    const int first = static_cast<int>(m_hits.size());
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    m_hits.insert(m_hits.end(), hits, hits + count);
    endInsertRows();
}

int ScanHitModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell, so a valid parent answers 0. Qt counts rows in int, which
    // is why a longer list is cut off at the largest one.
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(m_hits.size(), INT32_MAX));
}

int ScanHitModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

// Builds the text of a cell from the document as it is now, not as it was when the hit was found.
// After an edit or another read the same row can show a new value, and its type or record may be
// gone, so each column copes with that.
QVariant ScanHitModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const ScanHit& h = m_hits[static_cast<std::size_t>(index.row())];
    const Document& doc = m_window.Doc();
    const std::uint8_t* record = RecordBytes(doc, h.type, h.record);
    try {
        switch (index.column()) {
            case 0:
                return doc.HasType(h.type) ? FromGbk(doc.TypeNames[h.type]) : QString();
            case 1:
                return record ? FromGbk(RecordLabel(doc, h.type, h.record))
                              : QString::number(h.record) + QStringLiteral("（已不存在）");
            case 2:
                return h.offset;
            case 3:
                return h.width;
            case 4: {
                if (!doc.HasType(h.type)) return {};
                // Looked up by offset, because a hit need not start where a field starts or lie in
                // any field.
                const int f = FieldCovering(doc, h.type, h.offset);
                return f < 0 ? QStringLiteral("（无字段）")
                             : FromGbk(doc.FieldTables[h.type][f].Name);
            }
            case 5:
                return record ? FromGbk(HitValueText(h, record)) : QString();
        }
    } catch (const std::exception&) {
        // Built while Qt paints: a converter that cannot be opened shows nothing.
    }
    return {};
}

QVariant ScanHitModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // The names are UTF-8 bytes and are decoded on return; the range check keeps section inside
    // the six entries.
    static const char* const names[] = {"类", "项目", "偏移", "字节", "字段", "值"};
    return section >= 0 && section < 6 ? QString::fromUtf8(names[section]) : QVariant();
}

// Creates just the model and the timer; the widgets wait for Build. Until the pane is first shown,
// its box and button pointers must not be used.
ValueScanPane::ValueScanPane(TMainForm& window)
    : QDockWidget(QStringLiteral("查找数值"), &window),
      m_window(window),
      m_model(new ScanHitModel(window, this))
{
    setObjectName(QStringLiteral("ValueScanPane"));
    // Single shot with no delay: the next slice runs once the event loop has dealt with what is
    // waiting, such as painting or a click on 取消. Each slice starts the timer again itself if work
    // is left.
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, [this] { Guarded(this, [&] { Slice(); }); });
    window.addDockWidget(Qt::BottomDockWidgetArea, this);
    hide();
}

// show() and hide() both come through here, so the widgets exist before the pane first appears,
// whichever way it is opened.
void ValueScanPane::setVisible(bool visible)
{
    if (visible) Build();
    QDockWidget::setVisible(visible);
}

void ValueScanPane::Build()
{
    // The content widget doubles as the mark that everything is built, so later calls do nothing.
    if (widget() != nullptr) return;
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* grid = new QGridLayout;
    valueBox = new QLineEdit(body);
    valueBox->setObjectName(QStringLiteral("scanValue"));
    valueBox->setPlaceholderText(QStringLiteral("要找的数值或文本，例如 12345"));
    widthBox = new QComboBox(body);
    widthBox->setObjectName(QStringLiteral("scanWidth"));
    // QueryFrom goes by the position of these entries: 0 is any width, 1 to 3 are the byte widths
    // and 4 is text. Reordering them means changing it too.
    widthBox->addItems({QStringLiteral("任意字节数"), QStringLiteral("1 字节"),
                        QStringLiteral("2 字节"), QStringLiteral("4 字节"),
                        QStringLiteral("文本")});
    btnFind = new QPushButton(QStringLiteral("查找"), body);
    btnFind->setObjectName(QStringLiteral("btnScanFind"));
    grid->addWidget(new QLabel(QStringLiteral("数值"), body), 0, 0);
    grid->addWidget(valueBox, 0, 1);
    grid->addWidget(widthBox, 0, 2);
    grid->addWidget(btnFind, 0, 3);
    ruleBox = new QComboBox(body);
    ruleBox->setObjectName(QStringLiteral("scanRule"));
    // The order must match the values of NarrowRule, since Narrow casts the index straight to it.
    ruleBox->addItems({QStringLiteral("现在是新值"), QStringLiteral("变了"), QStringLiteral("没变"),
                       QStringLiteral("变大了"), QStringLiteral("变小了")});
    newValueBox = new QLineEdit(body);
    newValueBox->setObjectName(QStringLiteral("scanNewValue"));
    newValueBox->setPlaceholderText(QStringLiteral("新值（重新读取存档之后）"));
    btnNarrow = new QPushButton(QStringLiteral("筛选"), body);
    btnNarrow->setObjectName(QStringLiteral("btnScanNarrow"));
    grid->addWidget(new QLabel(QStringLiteral("留下"), body), 1, 0);
    grid->addWidget(ruleBox, 1, 1);
    grid->addWidget(newValueBox, 1, 2);
    grid->addWidget(btnNarrow, 1, 3);
    layout->addLayout(grid);
    auto* status = new QHBoxLayout;
    countLabel = new QLabel(body);
    countLabel->setObjectName(QStringLiteral("scanCount"));
    progress = new QProgressBar(body);
    // Counted in thousandths, as the slices compute it.
    progress->setRange(0, 1000);
    progress->hide();
    btnCancel = new QPushButton(QStringLiteral("取消"), body);
    btnCancel->setObjectName(QStringLiteral("btnScanCancel"));
    btnCancel->hide();
    status->addWidget(countLabel, 1);
    status->addWidget(progress);
    status->addWidget(btnCancel);
    layout->addLayout(status);
    list = new QTableView(body);
    list->setObjectName(QStringLiteral("scanHits"));
    list->setModel(m_model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Equal, fixed row heights spare the view from measuring rows in a long list of hits.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->verticalHeader()->hide();
    layout->addWidget(list, 1);
    setWidget(body);

    connect(btnFind, &QPushButton::clicked, this, [this] { Guarded(this, [&] { Find(); }); });
    connect(valueBox, &QLineEdit::returnPressed, this, [this] { Guarded(this, [&] { Find(); }); });
    connect(btnNarrow, &QPushButton::clicked, this, [this] { Guarded(this, [&] { Narrow(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &ValueScanPane::Cancel);
    connect(list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Guarded(this, [&] { GoTo(index.row()); }); });
    ruleBox->setCurrentIndex(0);
    connect(ruleBox, &QComboBox::currentIndexChanged, this,
            [this](int rule) { newValueBox->setEnabled(rule == 0); });
}

void ValueScanPane::SetSliceTimes(int firstMs, int sliceMs)
{
    m_firstSliceMs = firstMs;
    m_sliceMs = sliceMs;
}

// Turns typed text into a query, or shows the error and answers nothing. A find takes text or
// number from the width box; narrowing follows the last find through m_text, whatever the box says
// by now, and sets no width. Numbers are trimmed first, while blanks in text are part of what is
// searched for.
std::optional<ScanQuery> ValueScanPane::QueryFrom(const QString& text, bool forNarrowing)
{
    std::string error;
    std::optional<ScanQuery> query;
    const bool asText = forNarrowing ? m_text : widthBox->currentIndex() == 4;
    if (asText) {
        query = ScanQuery::Text(ToGbk(text), error);
    } else {
        std::optional<int> width;
        if (!forNarrowing && widthBox->currentIndex() >= 1 && widthBox->currentIndex() <= 3)
            width = widthBox->currentIndex() == 3 ? 4 : widthBox->currentIndex();
        query = ScanQuery::Number(ToGbk(text.trimmed()), width, error);
    }
    if (!query) m_window.ShowStatus(FromGbk(error));
    if (!query) countLabel->setText(FromGbk(error));
    return query;
}

void ValueScanPane::Find()
{
    // Ends any job still running before its members are set up anew, which also emits finished for
    // that job.
    Cancel();
    if (m_window.ReadDataPath().isEmpty()) {
        m_window.ShowStatus(QStringLiteral("还没有读取存档"));
        return;
    }
    // Checked before the model is reset, so a value that cannot be read leaves the old hits in the
    // list.
    m_query = QueryFrom(valueBox->text(), false);
    if (!m_query) return;
    m_text = m_query->IsText();
    m_layout = std::make_unique<ScanLayout>(m_window.Doc());
    m_model->Reset({});
    m_type = 0;
    m_record = 0;
    m_recordsDone = 0;
    m_recordsTotal = 0;
    // The total is used for the progress bar alone; a negative count adds nothing to it.
    for (const std::int32_t n : m_window.Doc().RecordCounts) m_recordsTotal += std::max(n, 0);
    m_job = Job::Find;
    // The first slice has its own time limit and runs inside the click. A search that ends within
    // it shows its result without the progress bar appearing.
    m_firstSlice = true;
    Slice();
}

void ValueScanPane::Narrow()
{
    // A find stopped here keeps its hits so far, and those are what gets narrowed.
    Cancel();
    if (m_model->Hits().empty()) {
        countLabel->setText(QStringLiteral("还没有可筛选的位置：先查找"));
        return;
    }
    m_rule = static_cast<NarrowRule>(ruleBox->currentIndex());
    // Only the rule that compares with a new value needs a query; for the others NarrowSlice
    // passes null.
    m_query.reset();
    if (m_rule == NarrowRule::ToValue) {
        m_query = QueryFrom(newValueBox->text(), true);
        if (!m_query) return;
    } else if (m_text && (m_rule == NarrowRule::Increased || m_rule == NarrowRule::Decreased)) {
        countLabel->setText(QStringLiteral("文本没有大小：只能按新值、变了或没变筛选"));
        return;
    }
    // Made again from the present document, which may have been read anew since the find.
    m_layout = std::make_unique<ScanLayout>(m_window.Doc());
    // Works on a copy: the list goes on showing the old hits until the narrowing is finished, and
    // a cancel has nothing to restore.
    m_narrowed = m_model->Hits();
    m_read = 0;
    m_gone = 0;
    m_found.clear();
    m_job = Job::Narrow;
    m_firstSlice = true;
    Slice();
}

void ValueScanPane::Slice()
{
    if (m_job == Job::None) return;
    const QDeadlineTimer deadline(m_firstSlice ? m_firstSliceMs : m_sliceMs);
    m_firstSlice = false;
    if (m_job == Job::Find)
        FindSlice(deadline);
    else
        NarrowSlice(deadline);
}

// Goes on from m_type and m_record, one run of records at a time, until the time is up or the last
// type is done. The clock is read after a run, so even a limit of 0 ms moves the scan forward.
void ValueScanPane::FindSlice(const QDeadlineTimer& deadline)
{
    const Document& doc = m_window.Doc();
    std::vector<ScanHit> hits;
    while (m_type < doc.TypeCount()) {
        const int count = doc.RecordCounts[m_type];
        // With 600 records of 1000 bytes the runs are 0 to 262, 262 to 524 and 524 to 600, the end
        // not included.
        const int end = std::min(count, m_record + RecordsPerLook(doc.RecordSizes[m_type]));
        // Records of a type lie one after another, so if the first and the last of the run are
        // inside the block, the whole run is. A run that fails this is passed over but still
        // counted as done, so the search cannot stick on it.
        if (const std::uint8_t* first = RecordBytes(doc, m_type, m_record);
            first && end > m_record && RecordBytes(doc, m_type, end - 1))
            m_layout->ScanRecords(*m_query, m_type, m_record, end - m_record, first, hits);
        m_recordsDone += std::max(end - m_record, 0);
        // The document can change between slices. If 262 records are done and the count is now
        // 100, end is 100; keeping 262 makes the test below move on to the next type instead of
        // going back.
        m_record = std::max(end, m_record);
        if (m_record >= count) {
            ++m_type;
            m_record = 0;
        }
        if (deadline.hasExpired()) break;
    }
    // The hits of a slice go in as one insertion, which costs the view less than one for each run.
    m_model->Append(hits.data(), hits.size());
    if (m_type < doc.TypeCount()) {
        progress->setValue(
            static_cast<int>(m_recordsDone * 1000 / std::max<std::int64_t>(m_recordsTotal, 1)));
        progress->setFormat(QStringLiteral("查找 %p%"));
        progress->show();
        btnCancel->show();
        countLabel->setText(QStringLiteral("已找到 %1 处").arg(m_model->Hits().size()));
        m_slices.start();
        return;
    }
    Done(QStringLiteral("找到 %1 处").arg(m_model->Hits().size()));
}

// Works like FindSlice, but through the copied hits. Those that pass gather in m_found and reach
// the list in one go at the end.
void ValueScanPane::NarrowSlice(const QDeadlineTimer& deadline)
{
    const Document& doc = m_window.Doc();
    while (m_read < m_narrowed.size()) {
        const std::size_t end = std::min(m_narrowed.size(), m_read + kHitsPerLook);
        for (; m_read < end; ++m_read) {
            ScanHit h = m_narrowed[m_read];
            const std::uint8_t* record = RecordBytes(doc, h.type, h.record);
            // A hit is counted as gone when its record is missing and also when its bytes would
            // reach past the end of a record, so Keep is given places that can be read.
            if (!record || h.offset + h.width > doc.RecordSizes[h.type]) {
                ++m_gone;
                continue;
            }
            if (m_layout->Keep(h, m_rule, m_query ? &*m_query : nullptr, record))
                m_found.push_back(h);
        }
        if (deadline.hasExpired()) break;
    }
    if (m_read < m_narrowed.size()) {
        progress->setValue(static_cast<int>(m_read * 1000 / m_narrowed.size()));
        progress->setFormat(QStringLiteral("筛选 %p%"));
        progress->show();
        btnCancel->show();
        m_slices.start();
        return;
    }
    // Swapping with an empty vector gives the memory back; clear() would hold on to it.
    std::vector<ScanHit>().swap(m_narrowed);
    m_model->Reset(std::move(m_found));
    // A moved-from vector has no promised content, so it is set to empty for the next narrowing.
    m_found = {};
    QString status = QStringLiteral("剩下 %1 处").arg(m_model->Hits().size());
    if (m_gone > 0) status += QStringLiteral("；%1 处所在的项目已不存在").arg(m_gone);
    Done(status);
}

// The job is marked as ended before finished is emitted, so a slot that starts another search
// finds the pane idle.
void ValueScanPane::Done(const QString& status)
{
    m_job = Job::None;
    m_slices.stop();
    progress->hide();
    btnCancel->hide();
    countLabel->setText(status);
    m_window.ShowStatus(status);
    emit finished();
}

void ValueScanPane::Cancel()
{
    // Does nothing when idle, finished included, which lets Find, Narrow and the PairShown signal
    // call it at any time.
    if (m_job == Job::None) return;
    const Job job = m_job;
    m_job = Job::None;
    m_slices.stop();
    std::vector<ScanHit>().swap(m_narrowed);
    m_found.clear();
    progress->hide();
    btnCancel->hide();
    // A find stopped keeps what it found so far; a narrowing keeps the hits it started from.
    countLabel->setText(job == Job::Find
                            ? QStringLiteral("已取消：找到 %1 处").arg(m_model->Hits().size())
                            : QStringLiteral("已取消筛选：仍有 %1 处").arg(m_model->Hits().size()));
    emit finished();
}

void ValueScanPane::GoTo(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    const ScanHit& h = m_model->Hits()[static_cast<std::size_t>(row)];
    const Document& doc = m_window.Doc();
    // Hits are kept across edits and further reads, so the record has to be checked again before
    // going there.
    if (!doc.HasRecord(h.type, h.record)) {
        m_window.ShowStatus(QStringLiteral("这个位置所在的项目已不存在"));
        return;
    }
    // Goes from the outside in: type, record, field, then the bytes, as each step refers to what
    // the one before it put on show. When a record cannot be chosen at the moment, the shown one
    // stays and the remaining steps still run.
    if (m_window.CurrentType() != h.type) m_window.ShowType(h.type);
    if (m_window.CurrentRecord() != h.record && m_window.CanChooseRecord())
        m_window.ShowRecord(h.record);
    const int f = FieldCovering(doc, h.type, h.offset);
    // Bytes outside any field have nothing to select here; the byte view below still marks them.
    if (f >= 0) m_window.SelectField(f);
    m_window.ShowView(TMainForm::kBytesView);
    if (auto* pane = m_window.findChild<BytesPane*>()) pane->View()->SelectBytes(h.offset, h.width);
}

// The pane is a child of the window, so the returned reference holds as long as the window does.
ValueScanPane& InstallValueScan(TMainForm& window)
{
    auto* pane = new ValueScanPane(window);
    QMenu* tools = MainMenu(window, "menuTools", QStringLiteral("工具(&T)"));
    QAction* action = tools->addAction(QStringLiteral("查找数值(&V)…"));
    action->setObjectName(QStringLiteral("actionValueScan"));
    QObject::connect(action, &QAction::triggered, pane, [pane] {
        // Showing comes first because it builds the widgets; before the first show valueBox does
        // not exist and could not take the focus.
        pane->show();
        pane->raise();
        pane->valueBox->setFocus();
    });
    // Another pair read: a find in it stops; the hits stay to be narrowed.
    QObject::connect(&window, &TMainForm::PairShown, pane, &ValueScanPane::Cancel);
    return *pane;
}

}  // namespace corbelle
