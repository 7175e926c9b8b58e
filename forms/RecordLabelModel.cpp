#include "RecordLabelModel.h"

#include <algorithm>

#include "Present.h"
#include "QtText.h"

namespace corbelle {

RecordLabelModel::RecordLabelModel(const Document& doc, QObject* parent)
    : QAbstractListModel(parent), m_doc(doc)
{
}

void RecordLabelModel::Reset(int t)
{
    beginResetModel();
    m_type = m_doc.HasType(t) ? t : -1;
    m_count = m_type >= 0 ? std::max(m_doc.RecordCounts[m_type], 0) : 0;
    m_labels.assign(static_cast<std::size_t>(m_count), std::nullopt);
    endResetModel();
}

void RecordLabelModel::InvalidateLabels()
{
    if (m_count == 0) return;
    m_labels.assign(static_cast<std::size_t>(m_count), std::nullopt);
    emit dataChanged(index(0), index(m_count - 1), {Qt::DisplayRole, Qt::EditRole});
}

int RecordLabelModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant RecordLabelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    auto& label = m_labels[static_cast<std::size_t>(index.row())];
    if (!label) label = Label(index.row());
    return *label;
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
