#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <unordered_map>

#include "core/Document.h"

namespace corbelle {

// The record box's entries: the record label list of one type, built label by
// label as the box asks for them, so that a type of many records costs no more
// to choose than a small one.
class RecordLabelModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit RecordLabelModel(const Document& doc, QObject* parent = nullptr);

    // Lists the records of type t (none when t is not a type).
    void Reset(int t);
    // Forgets the labels built so far, after records were edited; the count stays.
    void InvalidateLabels();
    // The same for records first to last only.
    void InvalidateLabels(int first, int last);
    // Other roles of record k of type t (a comparison's colour and tooltip);
    // none when empty.
    using Decoration = std::function<QVariant(int t, int k, int role)>;
    void SetDecoration(Decoration decoration);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString Label(int k) const;

    const Document& m_doc;
    int m_type = -1;
    int m_count = 0;
    // The labels built so far, by record: the rows shown and the few around
    // them, never one entry per record (a type may hold millions).
    static constexpr std::size_t kCachedLabels = 4096;
    mutable std::unordered_map<int, QString> m_labels;
    Decoration m_decoration;
};

}  // namespace corbelle
