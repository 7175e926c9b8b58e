/*
 * Maps table rows to the records of one document type, and filters and sorts that map. Reset picks
 * the type; ShowOnly and sort hand the shown records in file order to StartSort, which makes a
 * RowSort job keyed by the column's kind. A job that outlasts its first slice is carried on by a
 * timer through SortSlice, and the finished rows go in through ApplySorted, which moves the
 * persistent indexes along. Until then the rows keep their order while m_sortColumn already names
 * the new column, so a job is abandoned through DropSort, which puts the old column back.
 */
#include "forms/RecordTableModel.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <numeric>
#include <string>
#include <utility>

#include "core/ChineseText.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/SlicedSort.h"
#include "core/TextCollation.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// Field lines pad the name to this many bytes before the value.
constexpr std::size_t kNameWidth = 16;
// A slice of sorting: short enough that the window answers between slices.
constexpr int kSliceMs = 12;
// A sort that takes longer than this goes on after sort() returns.
constexpr int kFirstSliceMs = 30;

}  // namespace

// A sort of rows by one column's keys, in slices.
class RowSort {
public:
    // The model deletes its job through a RowSort pointer, so the destructor must be virtual.
    virtual ~RowSort() = default;
    // Works until the deadline; true when the rows are sorted.
    virtual bool Run(const QDeadlineTimer& deadline) = 0;
    [[nodiscard]] virtual int Permille() const = 0;
    // Gives the rows away, so the model calls it once, after Run has returned true, and then lets
    // the job go.
    [[nodiscard]] virtual std::vector<int> TakeRows() = 0;
};

namespace {

// Hides the key type from the model: text and raw byte columns sort by std::string, numeric ones
// by std::int64_t.
template <typename Key, typename Less = std::less<Key>>
class RowSortBy : public RowSort {
public:
    RowSortBy(std::vector<int> rows, typename SlicedSort<Key, Less>::KeyOf keyOf, bool descending,
              Less less = Less())
        : m_sort(std::move(rows), std::move(keyOf), descending, std::move(less))
    {
    }
    bool Run(const QDeadlineTimer& deadline) override
    {
        return m_sort.Run([&] { return deadline.hasExpired(); });
    }
    int Permille() const override { return m_sort.Permille(); }
    std::vector<int> TakeRows() override { return m_sort.TakeRows(); }

private:
    SlicedSort<Key, Less> m_sort;
};

}  // namespace

RecordTableModel::RecordTableModel(const Document& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc), m_firstSliceMs(kFirstSliceMs), m_sliceMs(kSliceMs)
{
    // Single shot with no delay: each slice asks for the next one itself, and the event loop gets
    // a turn in between.
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &RecordTableModel::SortSlice);
}

// Defined here, where RowSort is complete, because the unique_ptr member must be able to delete
// it.
RecordTableModel::~RecordTableModel() = default;

void RecordTableModel::Reset(int t)
{
    // The result does not matter here, as the sort state that DropSort puts back is overwritten
    // below.
    static_cast<void>(DropSort());
    beginResetModel();
    m_type = m_doc.HasType(t) ? t : -1;
    m_count = m_type >= 0 ? std::max(m_doc.RecordCounts[t], 0) : 0;
    // Swapping with an empty vector frees the memory, whereas clear() would keep the capacity that
    // MemoryBytes counts.
    std::vector<int>().swap(m_rows);
    m_filtered = false;
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    endResetModel();
}

int RecordTableModel::RecordCount() const
{
    return m_type >= 0 ? std::max(m_doc.RecordCounts[m_type], 0) : 0;
}

int RecordTableModel::RecordAt(int row) const
{
    if (row < 0 || row >= m_count) return -1;
    return m_rows.empty() ? row : m_rows[static_cast<std::size_t>(row)];
}

int RecordTableModel::RowOf(int k) const
{
    if (k < 0 || m_type < 0) return -1;
    // An empty map stands for file order, but also for a filter that matches nothing; m_count is 0
    // then, so the test fails for every record.
    if (m_rows.empty()) return k < m_count ? k : -1;
    // A search through the shown rows, so its cost grows with their number; ApplySorted avoids it
    // when many indexes have to move.
    const auto it = std::find(m_rows.begin(), m_rows.end(), k);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

// Sorting the record numbers undoes any column order while keeping the filter: rows showing 7, 2,
// 5 give 2, 5, 7. Each sort starts from this order, so equal keys do not depend on the previous
// sort.
std::vector<int> RecordTableModel::ShownInFileOrder() const
{
    std::vector<int> rows(m_rows);
    if (rows.empty()) {
        rows.resize(static_cast<std::size_t>(m_count));
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        std::sort(rows.begin(), rows.end());
    }
    return rows;
}

void RecordTableModel::ShowOnly(std::optional<std::vector<int>> records)
{
    // Read before DropSort, which would put back the column of the last finished sort. A sort
    // still under way is thus started again on the new records.
    const bool sorted = m_sortColumn >= 0;
    const int column = m_sortColumn;
    const Qt::SortOrder order = m_sortOrder;
    static_cast<void>(DropSort());
    beginResetModel();
    const int all = RecordCount();
    if (records) {
        // Only records that exist, once each.
        std::vector<int>& shown = *records;
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        std::erase_if(shown, [all](int k) { return k < 0 || k >= all; });
        m_rows = std::move(shown);
        m_filtered = true;
    } else {
        std::vector<int>().swap(m_rows);
        m_filtered = false;
    }
    m_count = m_filtered ? static_cast<int>(m_rows.size()) : all;
    // Shown in file order until the sort is done.
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    endResetModel();
    // StartSort saves the column -1 set above as the shown one, so cancelling this sort leaves the
    // new records in file order.
    if (sorted) StartSort(ShownInFileOrder(), column, order);
}

void RecordTableModel::sort(int column, Qt::SortOrder order)
{
    if (m_type < 0) return;
    // Must come before StartSort saves the current column: otherwise the column of the abandoned
    // sort would be remembered as the one the rows are sorted by.
    static_cast<void>(DropSort());
    if (column < 0 || column >= columnCount()) {
        m_sortColumn = -1;
        m_sortOrder = Qt::AscendingOrder;
        ApplySorted(ShownInFileOrder());
        return;
    }
    StartSort(ShownInFileOrder(), column, order);
}

void RecordTableModel::StartSort(std::vector<int> rows, int column, Qt::SortOrder order)
{
    m_shownColumn = m_sortColumn;
    m_shownOrder = m_sortOrder;
    m_sortColumn = column;
    m_sortOrder = order;
    m_job = MakeSort(std::move(rows), column, order);
    // A sort that ends within this slice sends neither SortProgress nor SortFinished; the rows are
    // in place when the call returns.
    if (m_job->Run(QDeadlineTimer(m_firstSliceMs))) {
        // The job leaves m_job before the rows are applied, so slots reached from ApplySorted find
        // Sorting() false and may start another sort.
        std::unique_ptr<RowSort> job = std::move(m_job);
        ApplySorted(job->TakeRows());
        return;
    }
    emit SortProgress(m_job->Permille());
    m_slices.start();
}

void RecordTableModel::SortSlice()
{
    // FinishSort can take the job while a timeout is still pending; that timeout ends here.
    if (!m_job) return;
    if (!m_job->Run(QDeadlineTimer(m_sliceMs))) {
        emit SortProgress(m_job->Permille());
        m_slices.start();
        return;
    }
    std::unique_ptr<RowSort> job = std::move(m_job);
    // Rows first, signal second: listeners of SortFinished see the new order.
    ApplySorted(job->TakeRows());
    emit SortFinished();
}

void RecordTableModel::CancelSort()
{
    if (DropSort()) emit SortFinished();
}

// Puts the sort column and order back to what the rows really show. Without a job it leaves both
// alone, since they are then already right.
bool RecordTableModel::DropSort()
{
    m_slices.stop();
    if (!m_job) return false;
    m_job.reset();
    m_sortColumn = m_shownColumn;
    m_sortOrder = m_shownOrder;
    return true;
}

void RecordTableModel::SetSliceTimes(int firstMs, int sliceMs)
{
    m_firstSliceMs = firstMs;
    m_sliceMs = sliceMs;
}

void RecordTableModel::FinishSort()
{
    while (m_job) SortSlice();
}

void RecordTableModel::ApplySorted(std::vector<int> rows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged, because selection models and views may create persistent
    // indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    // Must run before m_rows is replaced, as RecordAt reads the old order.
    for (const QModelIndex& index : before) records.push_back(RecordAt(index.row()));

    m_rows = std::move(rows);
    // File order without a filter needs no map, so its memory is given back.
    if (!m_filtered && m_sortColumn < 0) std::vector<int>().swap(m_rows);

    // The persistent indexes (selection, current cell) follow their records,
    // through a table of rows when there are more than a few of them.
    std::vector<int> rowOf;
    // The inverse of m_rows: with 5 records and rows showing 4, 1, 3, rowOf becomes -1, 1, -1, 2,
    // 0. One pass replaces a search per index, which matters after a large selection. An empty
    // m_rows needs no table, since RowOf then answers directly.
    if (before.size() > 8 && !m_rows.empty()) {
        rowOf.assign(static_cast<std::size_t>(RecordCount()), -1);
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            rowOf[static_cast<std::size_t>(m_rows[row])] = static_cast<int>(row);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int k = records[static_cast<std::size_t>(i)];
        int row = -1;
        if (rowOf.empty())
            row = RowOf(k);
        else if (k >= 0 && k < static_cast<int>(rowOf.size()))
            row = rowOf[static_cast<std::size_t>(k)];
        // A record that is no longer shown gets an invalid index, which drops it from the
        // selection.
        after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The key functions hold the document by reference and copies of the type, column and size,
// because the job may call them in later slices, long after this method has returned.
std::unique_ptr<RowSort> RecordTableModel::MakeSort(std::vector<int> rows, int column,
                                                    Qt::SortOrder order) const
{
    const Document& doc = m_doc;
    const int t = m_type;
    const TInfo& d = m_doc.FieldTables[t][column];
    const auto size = d.Size;
    const bool descending = order == Qt::DescendingOrder;
    const FieldKind kind = Kind(d);
    if (kind.IsText()) {
        // Shared, so that copies of the key function use one collation and it lives as long as
        // they do.
        auto collation = std::make_shared<ChineseCollation>();
        return std::make_unique<RowSortBy<std::string>>(
            std::move(rows),
            [&doc, t, column, size, collation](int k) {
                const std::uint8_t* bytes = FindFieldBytes(doc, t, k, column);
                QString text;
                if (bytes && size > 0) {
                    try {
                        text = FromGbk(ToSimplifiedGbk(std::string_view(
                            reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))));
                    } catch (const std::exception&) {
                        // A converter that cannot be opened sorts the text as empty.
                    }
                }
                // Empty text still goes through the collation, so missing and unconvertible fields
                // get the same key as an empty one.
                return collation->SortKey(std::u16string_view(
                    QStringView(text).utf16(), static_cast<std::size_t>(text.size())));
            },
            descending);
    }
    if (kind.Editable()) {
        // A field that cannot be read sorts before every number.
        return std::make_unique<RowSortBy<std::int64_t>>(
            std::move(rows),
            [&doc, t, column, size](int k) {
                const std::uint8_t* bytes = FindFieldBytes(doc, t, k, column);
                if (bytes)
                    if (const std::optional<std::int32_t> v = NumericFieldValue(bytes, size))
                        return std::int64_t{*v};
                // Values are widened from 32 to 64 bits so that this key lies below even the
                // smallest real one.
                return std::int64_t{INT64_MIN};
            },
            descending);
    }
    // Other widths show their bytes in hex: sort by the bytes.
    return std::make_unique<RowSortBy<std::string>>(
        std::move(rows),
        [&doc, t, column, size](int k) {
            // std::string compares bytes as unsigned, so 0x80 comes after 0x7F. A missing field
            // gives an empty key, which comes before every other.
            const std::uint8_t* bytes = size > 0 ? FindFieldBytes(doc, t, k, column) : nullptr;
            return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                       static_cast<std::size_t>(size))
                         : std::string();
        },
        descending);
}

void RecordTableModel::RowChanged(int row, int first, int last, bool label)
{
    // Callers may pass a range wider than the table: -1 to 99 with 10 columns becomes 0 to 9. A
    // range wholly outside ends up with first past last and is dropped.
    first = std::max(first, 0);
    last = std::min(last, columnCount() - 1);
    if (row < 0 || row >= m_count || first > last) return;
    emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
    if (label) emit headerDataChanged(Qt::Vertical, row, row);
}

void RecordTableModel::AllChanged()
{
    // Without rows or columns there is no last cell to name in the signal.
    if (m_count == 0 || columnCount() == 0) return;
    emit dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, 0, m_count - 1);
}

QString RecordTableModel::CellText(int k, int f) const
{
    // Built while Qt paints, where nothing may throw; the window opens the
    // text converters before it shows a type.
    try {
        const std::string line = FieldLine(m_doc, m_type, k, f);
        // The value starts after the padded name, or after the whole name when that is longer:
        // byte 16 for a 6 byte name, byte 20 for a 20 byte one. A line that ends there has no
        // value and gives an empty text.
        const std::size_t nameEnd = std::max(
            kNameWidth,
            m_doc.HasField(m_type, f) ? m_doc.FieldTables[m_type][f].Name.size() : std::size_t{0});
        return line.size() > nameEnd ? FromGbk(line.substr(nameEnd)) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

std::size_t RecordTableModel::MemoryBytes() const
{
    return m_rows.capacity() * sizeof(int);
}

int RecordTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent has no rows; the same holds for columns.
    return parent.isValid() ? 0 : m_count;
}

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || m_type < 0) return 0;
    return static_cast<int>(m_doc.FieldTables[m_type].size());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int k = RecordAt(index.row());
    if (k < 0) return {};
    return CellText(k, index.column());
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (m_type < 0) return {};
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole) return {};
        const int k = RecordAt(section);
        if (k < 0) return {};
        try {
            return FromGbk(RecordLabel(m_doc, m_type, k));
        } catch (const std::exception&) {
            // A label that cannot be built falls back to the record number, so the row can still
            // be told apart.
            return QString::number(k);
        }
    }
    if (!m_doc.HasField(m_type, section)) return {};
    const TInfo& d = m_doc.FieldTables[m_type][section];
    if (role == Qt::DisplayRole) return FromGbk(d.Name);
    if (role == Qt::ToolTipRole)
        return FromGbk(d.Description) + QStringLiteral("\n起始偏移：") + QString::number(d.Offset);
    return {};
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace corbelle
