/*
 * Feeds a view the labels of one record type, building each label when it is first asked for.
 * Reset picks the type and takes its row count; data then answers from a bounded cache and calls
 * Label on a miss. Code that edits records has to invalidate the labels concerned, which drops
 * them from the cache and tells the views to ask again.
 */
#include "forms/RecordLabelModel.h"

#include <algorithm>
#include <iterator>

#include "core/FieldDisplay.h"
#include "forms/QtText.h"

namespace corbelle {

RecordLabelModel::RecordLabelModel(const Document& doc, QObject* parent)
    : QAbstractListModel(parent), m_doc(doc)
{
}

void RecordLabelModel::Reset(int t)
{
    beginResetModel();
    // An unknown type is kept as -1 with a count of 0, so data returns nothing whatever row is
    // asked for.
    m_type = m_doc.HasType(t) ? t : -1;
    m_count = m_type >= 0 ? std::max(m_doc.RecordCounts[m_type], 0) : 0;
    m_labels.clear();
    endResetModel();
}

void RecordLabelModel::InvalidateLabels()
{
    if (m_count == 0) return;
    m_labels.clear();
    emit dataChanged(index(0), index(m_count - 1), {Qt::DisplayRole, Qt::EditRole});
}

void RecordLabelModel::InvalidateLabels(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last) return;
    // Takes the shorter way: with 10 labels cached, records 0 to 4999 walk those 10 entries, while
    // records 5 to 7 (a span of 2) are erased by key.
    if (static_cast<std::size_t>(last - first) >= m_labels.size()) {
        for (auto it = m_labels.begin(); it != m_labels.end();)
            it = it->first >= first && it->first <= last ? m_labels.erase(it) : std::next(it);
    } else {
        for (int k = first; k <= last; ++k) m_labels.erase(k);
    }
    emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::EditRole});
}

int RecordLabelModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

void RecordLabelModel::SetDecoration(Decoration decoration)
{
    m_decoration = std::move(decoration);
    if (m_count > 0) emit dataChanged(index(0), index(m_count - 1));
}

QVariant RecordLabelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return m_decoration ? m_decoration(m_type, index.row(), role) : QVariant();
    const int k = index.row();
    if (const auto it = m_labels.find(k); it != m_labels.end()) return it->second;
    // Bounded: past the limit the cache starts afresh with the rows now asked for.
    if (m_labels.size() >= kCachedLabels) m_labels.clear();
    return m_labels.emplace(k, Label(k)).first->second;
}

// Called while Qt paints, where nothing may throw: a record whose label bytes
// lie outside its block (a layout whose fields overrun the record) shows its
// number alone.
QString RecordLabelModel::Label(int k) const
{
    if (!m_doc.HasRecord(m_type, k)) return QString::number(k);
    try {
        return FromGbk(RecordLabel(m_doc, m_type, k));
    } catch (const std::exception&) {
        return QString::number(k);
    }
}

}  // namespace corbelle
