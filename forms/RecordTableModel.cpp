#include "forms/RecordTableModel.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <numeric>
#include <string>
#include <utility>

#include "core/ChineseText.h"
#include "core/FieldDisplay.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// Field lines pad the name to this many bytes before the value.
constexpr std::size_t kNameWidth = 16;

// Rows are sorted as (key, record) pairs, so a plain sort is stable and
// descending order keeps equal keys in file order.
template <typename Key, typename Less>
void SortByKeys(std::vector<std::pair<Key, int>>& keyed, Qt::SortOrder order, Less less)
{
    if (order == Qt::AscendingOrder) {
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (less(a.first, b.first)) return true;
            if (less(b.first, a.first)) return false;
            return a.second < b.second;
        });
    } else {
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (less(b.first, a.first)) return true;
            if (less(a.first, b.first)) return false;
            return a.second < b.second;
        });
    }
}

template <typename Key>
void TakeRecords(const std::vector<std::pair<Key, int>>& keyed, std::vector<int>& rows)
{
    for (std::size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].second;
}

}  // namespace

RecordTableModel::RecordTableModel(const Document& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc)
{
}

void RecordTableModel::Reset(int t)
{
    beginResetModel();
    m_type = m_doc.HasType(t) ? t : -1;
    m_count = m_type >= 0 ? std::max(m_doc.RecordCounts[t], 0) : 0;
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
    if (m_rows.empty()) return k < m_count ? k : -1;
    const auto it = std::find(m_rows.begin(), m_rows.end(), k);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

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
    if (m_sortColumn >= 0) {
        if (m_rows.empty() && m_count > 0) {
            m_rows.resize(static_cast<std::size_t>(m_count));
            std::iota(m_rows.begin(), m_rows.end(), 0);
        }
        SortRows(m_rows, m_sortColumn, m_sortOrder);
    }
    // Everything shown, unsorted: the identity needs no table.
    if (!m_filtered && m_sortColumn < 0) std::vector<int>().swap(m_rows);
    endResetModel();
}

void RecordTableModel::sort(int column, Qt::SortOrder order)
{
    if (m_type < 0) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) records.push_back(RecordAt(index.row()));

    std::vector<int> rows = ShownInFileOrder();
    if (column >= 0 && column < columnCount()) {
        SortRows(rows, column, order);
        m_sortColumn = column;
        m_sortOrder = order;
    } else {
        m_sortColumn = -1;
        m_sortOrder = Qt::AscendingOrder;
    }
    m_rows = std::move(rows);
    if (!m_filtered && m_sortColumn < 0) std::vector<int>().swap(m_rows);

    // The persistent indexes (selection, current cell) follow their records.
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = RowOf(records[static_cast<std::size_t>(i)]);
        after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordTableModel::SortRows(std::vector<int>& rows, int column, Qt::SortOrder order) const
{
    const int t = m_type;
    const TInfo& d = m_doc.FieldTables[t][column];
    const auto size = d.Size;
    if (d.IsText > 0) {
        QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        collator.setNumericMode(true);
        std::vector<std::pair<QCollatorSortKey, int>> keyed;
        keyed.reserve(rows.size());
        for (int k : rows) {
            const std::uint8_t* bytes = FindFieldBytes(m_doc, t, k, column);
            QString text;
            if (bytes && size > 0) {
                try {
                    text = FromGbk(ToSimplifiedGbk(std::string_view(
                        reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))));
                } catch (const std::exception&) {
                    // A converter that cannot be opened sorts the text as empty.
                }
            }
            keyed.emplace_back(collator.sortKey(text), k);
        }
        SortByKeys(keyed, order, [](const QCollatorSortKey& a, const QCollatorSortKey& b) {
            return a.compare(b) < 0;
        });
        TakeRecords(keyed, rows);
        return;
    }
    if (size == 1 || size == 2 || size == 4) {
        // A field that cannot be read sorts before every number.
        std::vector<std::pair<std::int64_t, int>> keyed;
        keyed.reserve(rows.size());
        for (int k : rows) {
            const std::uint8_t* bytes = FindFieldBytes(m_doc, t, k, column);
            std::int64_t key = INT64_MIN;
            if (bytes)
                if (const std::optional<std::int32_t> v = NumericFieldValue(bytes, size)) key = *v;
            keyed.emplace_back(key, k);
        }
        SortByKeys(keyed, order, std::less<>());
        TakeRecords(keyed, rows);
        return;
    }
    // Other widths show their bytes in hex: sort by the bytes.
    std::vector<std::pair<std::string, int>> keyed;
    keyed.reserve(rows.size());
    for (int k : rows) {
        const std::uint8_t* bytes = size > 0 ? FindFieldBytes(m_doc, t, k, column) : nullptr;
        keyed.emplace_back(bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                               static_cast<std::size_t>(size))
                                 : std::string(),
                           k);
    }
    SortByKeys(keyed, order, std::less<>());
    TakeRecords(keyed, rows);
}

void RecordTableModel::RowChanged(int row, int first, int last, bool label)
{
    first = std::max(first, 0);
    last = std::min(last, columnCount() - 1);
    if (row < 0 || row >= m_count || first > last) return;
    emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
    if (label) emit headerDataChanged(Qt::Vertical, row, row);
}

void RecordTableModel::AllChanged()
{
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
