/*
 * Shows the records of one type as a table that can be filtered, sorted, copied and opened for
 * editing. Filtering and copying run in slices on the window's thread: a slice works until its
 * deadline, then a zero-interval timer queues the next, so that input and 取消 are handled in
 * between. m_filter and m_copy hold a value while such work is unfinished, and Busy adds the
 * model's sort to them. All three share one progress bar and end in WorkEnded, which waits until
 * none is left. A hidden table puts off loading its type.
 */
#include "forms/RecordTable.h"

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "core/ChineseText.h"
#include "core/FieldCodec.h"
#include "core/Layout.h"
#include "core/RecordFilter.h"
#include "forms/FieldMarks.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordTableModel.h"

namespace corbelle {

RecordTable::RecordTable(const Document& doc, FieldMarks& marks, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_marks(marks)
{
    setObjectName(QStringLiteral("RecordTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    edt6 = new QLineEdit(this);
    edt6->setObjectName(QStringLiteral("edt6"));
    edt6->setPlaceholderText(QStringLiteral("筛选，例如：等级 >= 50 且 姓名 ~ 艾（回车生效）"));
    edt6->setClearButtonEnabled(true);
    lbl3 = new QLabel(this);
    lbl3->setObjectName(QStringLiteral("lbl3"));
    // Plain text, so that a "<" in a message about a filter is not taken for markup.
    lbl3->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("TableWorkProgress"));
    // The bar counts in thousandths, the unit ShowProgress is given; %p still prints a percentage,
    // so 250 reads as 25%.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(200);
    m_progress->hide();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("TableWorkCancel"));
    m_cancel->hide();
    top->addWidget(edt6, 1);
    top->addWidget(lbl3);
    top->addWidget(m_progress);
    top->addWidget(m_cancel);
    layout->addLayout(top);
    m_filterSlices.setSingleShot(true);
    m_filterSlices.setInterval(0);
    connect(&m_filterSlices, &QTimer::timeout, this, &RecordTable::FilterSlice);
    m_copySlices.setSingleShot(true);
    m_copySlices.setInterval(0);
    connect(&m_copySlices, &QTimer::timeout, this, &RecordTable::CopySlice);
    connect(m_cancel, &QPushButton::clicked, this, &RecordTable::CancelWork);

    // Has to come before the connections below: BuildView creates tbl1, m_header and m_model, and
    // the selection model connected further down exists only once the view has its model.
    layout->addWidget(BuildView(doc), 1);

    connect(m_header, &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { m_model->sort(section, order); });
    connect(m_model, &RecordTableModel::SortProgress, this, &RecordTable::ShowProgress);
    connect(m_model, &RecordTableModel::SortFinished, this, &RecordTable::WorkEnded);
    connect(m_header, &RecordTableHeader::markClicked, this, [this](int f) { m_marks.Toggle(f); });
    connect(&m_marks, &FieldMarks::Changed, m_header, [this] { m_header->viewport()->update(); });
    connect(edt6, &QLineEdit::returnPressed, this, [this] { ApplyFilter(); });
    auto* copy = new QAction(QStringLiteral("复制"), tbl1);
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the table and its children, so that copying and pasting inside edt6
    // stay with the line edit. The paste action below does the same.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tbl1->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { Guarded(this, [&] { CopySelection(); }); });
    auto* paste = new QAction(QStringLiteral("粘贴"), tbl1);
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tbl1->addAction(paste);
    connect(paste, &QAction::triggered, this, &RecordTable::pasteRequested);
    connect(tbl1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int k = m_model->RecordAt(index.row());
        if (k >= 0) emit editRequested(k, index.column());
    });
    tbl1->installEventFilter(this);
    connect(tbl1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const int k = m_model->RecordAt(current.row());
                if (k >= 0) emit recordChosen(k);
            });
    ShowCount();
}

// The view with its header of check boxes and the model.
QTableView* RecordTable::BuildView(const Document& doc)
{
    tbl1 = new QTableView(this);
    tbl1->setObjectName(QStringLiteral("tbl1"));
    m_header = new RecordTableHeader(tbl1);
    // The header asks this for each column's check box. An empty answer means the column has no
    // mark, which covers indexes outside the fields that m_marks counts.
    m_header->markOf = [this](int f) -> std::optional<Qt::CheckState> {
        if (f < 0 || f >= m_marks.Count()) return std::nullopt;
        return m_marks.IsMarked(f) ? Qt::Checked : Qt::Unchecked;
    };
    tbl1->setHorizontalHeader(m_header);
    // The view turns the arrow off when given a header (its own sorting is
    // off: the model sorts), and would select the column on a header click.
    m_header->setSortIndicatorShown(true);
    disconnect(m_header, &QHeaderView::sectionPressed, tbl1, nullptr);
    disconnect(m_header, &QHeaderView::sectionEntered, tbl1, nullptr);
    m_model = new RecordTableModel(doc, this);
    tbl1->setModel(m_model);
    tbl1->setWordWrap(false);
    tbl1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tbl1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows share one height, so a type of a million records is placed by
    // arithmetic and nothing is measured row by row.
    QHeaderView* rows = tbl1->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(tbl1->fontMetrics().height() + 6);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    return tbl1;
}

// Switches the table to type t, or to no rows when t is not a type. While the table is hidden only
// the wish is stored, and a later call replaces it, so passing over several types loads just the
// last one when the table appears.
void RecordTable::ShowType(int t)
{
    // Cells are built while Qt paints, where nothing can be shown: open the
    // text converters here, under the caller's guard.
    if (m_doc.HasType(t)) static_cast<void>(ToSimplifiedGbk({}));
    if (!isVisible()) {
        // The rows of the type shown so far go at once, and the new type's
        // wait: a header keeps a section per row, however hidden.
        if (!m_waitingType && m_model->Type() >= 0) ShowTypeNow(-1);
        // Set only after the old rows are gone: ShowTypeNow can reach ApplyFilter, which loads a
        // waiting type at once and would undo the delay.
        m_waitingType = t;
        return;
    }
    m_waitingType.reset();
    ShowTypeNow(t);
}

void RecordTable::showEvent(QShowEvent* event)
{
    ShowWaitingType();
    QWidget::showEvent(event);
}

void RecordTable::ShowWaitingType()
{
    if (!m_waitingType) return;
    const int t = *m_waitingType;
    // Cleared before loading, because ShowTypeNow may call ApplyFilter, which calls this method
    // again; the second call then finds nothing waiting and returns.
    m_waitingType.reset();
    ShowTypeNow(t);
}

// Drops a running filter, clears the sort arrow and loads the type. The text in edt6 outlives the
// change and is applied to the new type, so it is parsed again against that type's fields.
void RecordTable::ShowTypeNow(int t)
{
    m_filterSlices.stop();
    m_filter.reset();
    {
        // Without the blocker, clearing the arrow would emit sortIndicatorChanged and have the
        // model sort the rows that are about to be replaced.
        const QSignalBlocker blocker(m_header);
        m_header->setSortIndicator(-1, Qt::AscendingOrder);
    }
    m_model->Reset(t);
    // After Reset, since FitColumns reads the type from the model and resizes sections that exist
    // only once the model has its columns.
    FitColumns();
    if (!edt6->text().trimmed().isEmpty())
        ApplyFilter();
    else
        ShowCount();
}

bool RecordTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tbl1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool edit = key->key() == Qt::Key_F2 ||
                          ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           key->modifiers() == Qt::NoModifier);
        const QModelIndex current = tbl1->currentIndex();
        if (edit && current.isValid()) {
            const int k = m_model->RecordAt(current.row());
            if (k >= 0) emit editRequested(k, current.column());
            // The key is consumed whenever a cell is current, so the view does not act on it as
            // well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordTable::Changed(const EditChange& change)
{
    // The second test matters while no type is loaded: the model's type is then negative, and a
    // change without a type would otherwise match it.
    if (change.type != m_model->Type() || change.type < 0) return;
    if (change.recordCount) {
        // Records came or went: the rows, the filter and the sort start again.
        const QModelIndex current = tbl1->currentIndex();
        // The current cell is remembered by record number, because its row may differ once the
        // filter and the sort have been applied again.
        const int k = m_model->RecordAt(current.row());
        const int column = current.column();
        // Read before ApplyFilter: a filter that ends within its first slice runs WorkEnded, which
        // overwrites the header's arrow with the model's sort column.
        const int sortColumn = m_header->sortIndicatorSection();
        const Qt::SortOrder order = m_header->sortIndicatorOrder();
        m_model->Reset(change.type);
        if (!edt6->text().trimmed().isEmpty()) ApplyFilter();
        if (sortColumn >= 0 && sortColumn < m_model->columnCount())
            m_model->sort(sortColumn, order);
        ShowCount();
        const int row = m_model->RowOf(k);
        if (row >= 0) tbl1->setCurrentIndex(m_model->index(row, std::max(column, 0)));
        return;
    }
    // Keys or matches taken before the edit may be stale: the work starts again.
    if (m_filter) ApplyFilter();
    if (m_model->Sorting()) m_model->sort(m_model->SortColumn(), m_model->SortOrder());
    if (change.firstRecord < 0 || m_model->rowCount() == 0) return;
    // Only rows on screen are drawn; a sorted or filtered table shows the
    // changed records wherever they stand.
    const int top = std::max(tbl1->rowAt(0), 0);
    int bottom = tbl1->rowAt(tbl1->viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom of the viewport. With 5 rows in room for
    // 20, bottom becomes 4, the last row.
    if (bottom < 0) bottom = m_model->rowCount() - 1;
    int left = 0;
    int right = m_model->columnCount() - 1;
    // Takes the fields as sorted in ascending order and refreshes the whole span between the ends:
    // {3, 9} covers columns 3 to 9. An empty list means every column.
    if (!change.fields.empty()) {
        left = change.fields.front();
        right = std::min(change.fields.back(), right);
    }
    for (int row = top; row <= bottom; ++row) {
        const int k = m_model->RecordAt(row);
        if (k < change.firstRecord || k > change.lastRecord) continue;
        m_model->RowChanged(row, left, right, change.labels);
    }
}

// Repaints only; no label, filter or sort is worked out again. The cells and both headers draw on
// viewports of their own, so each needs its own update.
void RecordTable::Refresh()
{
    tbl1->viewport()->update();
    tbl1->verticalHeader()->viewport()->update();
    m_header->viewport()->update();
}

// Reads the text in edt6 and starts filtering by it. True means the text was accepted, not that
// the filter has finished: a long one goes on in later slices. False means there is no type, or
// the text does not parse; in the latter case the message goes to lbl3 and the rows shown stay as
// they are.
bool RecordTable::ApplyFilter()
{
    ShowWaitingType();
    const QString text = edt6->text();
    if (text.trimmed().isEmpty()) {
        m_model->ShowOnly(std::nullopt);
        ShowCount();
        return true;
    }
    const int t = m_model->Type();
    if (!m_doc.HasType(t)) {
        ShowCount();
        return false;
    }
    const RecordFilter::Parsed parsed =
        RecordFilter::Parse(m_doc, t, ToGbk(text), FilterEncoding::Gbk);
    if (!parsed) {
        lbl3->setText(FromGbk(FilterErrorText(parsed.error)));
        lbl3->setStyleSheet(QStringLiteral("color: #b00020;"));
        edt6->setCursorPosition(static_cast<int>(parsed.error.column));
        edt6->setFocus();
        return false;
    }
    m_filterSlices.stop();
    m_filter = parsed.filter;
    m_filterNext = 0;
    // Swapping with an empty vector also gives back the memory, which clear() would keep.
    std::vector<int>().swap(m_filterHits);
    // Called directly instead of through the timer, so a short filter has its rows in place before
    // this method returns.
    FilterSlice();
    return true;
}

void RecordTable::FilterSlice()
{
    if (!m_filter) return;
    const int t = m_filter->Type();
    // Read again in each slice, as the document may be edited between two of them.
    const int count = m_doc.HasType(t) ? m_doc.RecordCounts[t] : 0;
    // The first slice may be longer: a filter that fits in it shows at once.
    const QDeadlineTimer deadline(m_filterNext == 0 ? m_firstSliceMs : m_sliceMs);
    while (m_filterNext < count) {
        // The clock is looked at once per m_recordsPerLook records, not after each one. With 100
        // per look and 250 records, the looks come after 100, 200 and 250.
        const int end = std::min(count, m_filterNext + m_recordsPerLook);
        for (int k = m_filterNext; k < end; ++k)
            if (m_filter->Matches(m_doc, k)) m_filterHits.push_back(k);
        m_filterNext = end;
        if (deadline.hasExpired()) break;
    }
    if (m_filterNext < count) {
        // Widened to 64 bits before multiplying: 3,000,000 records times 1000 would overflow an
        // int.
        ShowProgress(static_cast<int>(qint64{m_filterNext} * 1000 / count));
        m_filterSlices.start();
        return;
    }
    // Cleared before WorkEnded, which does nothing as long as Busy still sees a filter.
    m_filter.reset();
    m_model->ShowOnly(std::move(m_filterHits));
    std::vector<int>().swap(m_filterHits);
    ShowCount();
    WorkEnded();
}

void RecordTable::SetSliceTimes(int firstMs, int sliceMs, int recordsPerLook)
{
    m_firstSliceMs = firstMs;
    m_sliceMs = sliceMs;
    // At least 1, or FilterSlice would never move past its first record and would queue slices
    // without end.
    m_recordsPerLook = std::max(recordsPerLook, 1);
    m_model->SetSliceTimes(firstMs, sliceMs);
}

bool RecordTable::Busy() const
{
    return m_filter.has_value() || m_copy.has_value() || m_model->Sorting();
}

// Stops all three kinds of work at once. Matches found so far are dropped without reaching the
// model, and a copy cut short leaves the clipboard untouched. The state has to be cleared before
// WorkEnded, which returns early while Busy is true.
void RecordTable::CancelWork()
{
    m_copySlices.stop();
    m_copy.reset();
    m_filterSlices.stop();
    m_filter.reset();
    std::vector<int>().swap(m_filterHits);
    m_model->CancelSort();
    WorkEnded();
    ShowCount();
}

void RecordTable::ShowProgress(int permille)
{
    m_progress->setValue(permille);
    // One bar serves all work, so the caption follows the state: a copy comes before a filter, and
    // with neither running the caller must be the model's sort.
    m_progress->setFormat(m_copy     ? QStringLiteral("复制 %p%")
                          : m_filter ? QStringLiteral("筛选 %p%")
                                     : QStringLiteral("排序 %p%"));
    m_progress->show();
    m_cancel->show();
}

void RecordTable::WorkEnded()
{
    if (Busy()) return;
    m_progress->hide();
    m_cancel->hide();
    // The header shows what the rows are sorted by, also after 取消.
    const QSignalBlocker blocker(m_header);
    m_header->setSortIndicator(m_model->SortColumn(), m_model->SortOrder());
    emit workFinished();
}

void RecordTable::ShowCount()
{
    // Removes the red that ApplyFilter sets for a message about a bad filter.
    lbl3->setStyleSheet(QString());
    if (m_model->Type() < 0) {
        lbl3->clear();
        return;
    }
    lbl3->setText(
        QStringLiteral("显示 %1 / %2").arg(m_model->rowCount()).arg(m_model->RecordCount()));
}

// Takes a snapshot of the selection with the smallest rectangle around it, or nothing when no cell
// is selected. A sliced copy works from this snapshot, so selecting other cells meanwhile does not
// change what is copied.
std::optional<RecordTable::CopyBlock> RecordTable::SelectedBlock() const
{
    CopyBlock block;
    block.selection = tbl1->selectionModel()->selection();
    if (block.selection.isEmpty()) return std::nullopt;
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange& range : block.selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    block.top = block.next = top;
    block.left = left;
    block.bottom = bottom;
    block.right = right;
    return block;
}

// Appends up to `rows` rows from block.next on and moves block.next past them, so repeated calls
// continue where the last one stopped. The last call may take fewer rows, as bottom is the limit.
void RecordTable::CopyRows(CopyBlock& block, int rows) const
{
    const int end = std::min(block.bottom + 1, block.next + rows);
    for (int row = block.next; row < end; ++row) {
        for (int column = block.left; column <= block.right; ++column) {
            if (column > block.left) block.text += QLatin1Char('\t');
            const QModelIndex index = m_model->index(row, column);
            // The tab is already written, so an unselected cell leaves an empty place and the
            // columns stay aligned. With only B1 and C2 selected, the text is "b", tab, line end,
            // tab, "c", line end.
            if (!block.selection.contains(index)) continue;
            QString cell = m_model->data(index).toString();
            // A tab or a line end inside a cell would split it.
            cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
            cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
            cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
            block.text += cell;
        }
        block.text += QLatin1Char('\n');
    }
    block.next = end;
}

bool RecordTable::TooManyToCopy(const CopyBlock& block)
{
    // Counts the rectangle, not the selected cells: two cells at opposite corners of 1000 rows by
    // 10 columns count as 10,000. The 64-bit factor keeps the product from overflowing.
    return qint64{block.bottom - block.top + 1} * (block.right - block.left + 1) > kMostCopied;
}

// Builds the text in one go, without slices, progress or clipboard. Empty when nothing is selected
// or the rectangle is over the limit.
QString RecordTable::SelectionText() const
{
    std::optional<CopyBlock> block = SelectedBlock();
    if (!block || TooManyToCopy(*block)) return {};
    CopyRows(*block, block->bottom - block->top + 1);
    return block->text;
}

void RecordTable::CopySelection()
{
    // A new copy replaces one still under way, so the old one's queued slice must not run on the
    // new block.
    m_copySlices.stop();
    m_copy = SelectedBlock();
    if (!m_copy) return;
    if (TooManyToCopy(*m_copy)) {
        // Cleared before the message is shown, so that Busy does not count the refused copy
        // meanwhile.
        m_copy.reset();
        CurrentPrompt().Message(this, QStringLiteral("一次最多复制 %1 个单元格").arg(kMostCopied));
        return;
    }
    CopySlice();
}

void RecordTable::CopySlice()
{
    if (!m_copy) return;
    CopyBlock& block = *m_copy;
    const QDeadlineTimer deadline(block.next == block.top ? m_firstSliceMs : m_sliceMs);
    // Rows between looks at the clock: about a thousand cells.
    const int rows = std::max(1, 1024 / (block.right - block.left + 1));
    while (block.next <= block.bottom) {
        CopyRows(block, rows);
        if (deadline.hasExpired()) break;
    }
    if (block.next <= block.bottom) {
        ShowProgress(static_cast<int>(qint64{block.next - block.top} * 1000 /
                                      (block.bottom - block.top + 1)));
        m_copySlices.start();
        return;
    }
    // The clipboard is set once, with the complete text. This has to precede the reset below, as
    // `block` refers into m_copy.
    QGuiApplication::clipboard()->setText(block.text);
    m_copy.reset();
    WorkEnded();
}

// Widths from what the fields can hold, not from their cells: measuring cells
// would build them for every row.
void RecordTable::FitColumns()
{
    const int t = m_model->Type();
    if (!m_doc.HasType(t)) return;
    const QFontMetrics metrics = tbl1->fontMetrics();
    const int cell = std::max(metrics.horizontalAdvance(QLatin1Char('0')), 1);
    const auto& fields = m_doc.FieldTables[t];
    // A header that may paint places the section after every resize, which
    // over the many columns of a wide type would take time quadratic in them.
    m_header->setUpdatesEnabled(false);
    // Each referenced type's label width, looked up once: a wide type may
    // refer to another wide one from every slot.
    std::unordered_map<int, int> labelSizes;
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        const TInfo& d = fields[static_cast<std::size_t>(f)];
        // Estimated width in characters; 6 stands for editable fields that are neither text nor
        // references.
        int cells = 6;
        const FieldKind kind = Kind(d);
        if (kind.IsText()) {
            cells = d.Size;
        } else if (kind.IsReference() && m_doc.HasType(kind.target)) {
            auto [known, added] = labelSizes.try_emplace(kind.target, 0);
            if (added) {
                const int a = FindLabelField(m_doc, kind.target);
                // A target type without a label field adds nothing, which leaves the column 8
                // characters.
                known->second = a >= 0 ? m_doc.FieldTables[kind.target][a].Size : 0;
            }
            cells = 8 + known->second;
        } else if (!kind.Editable()) {
            cells = 3 * d.Size;
        }
        cells = std::clamp(cells, 4, 32);
        // With a digit 8 pixels wide, a text field of Size 10 gets 10 * 8 + 12 = 92 pixels, and
        // one of Size 60 is held to 32 characters, or 268. A wider heading can raise that, up to
        // 40 digits, here 320 pixels.
        const int width = std::max(cells * cell + 12, m_header->sectionSizeHint(f));
        m_header->resizeSection(f, std::min(width, 40 * cell));
    }
    m_header->setUpdatesEnabled(true);
}

}  // namespace corbelle
