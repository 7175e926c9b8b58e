#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "core/Document.h"

namespace corbelle {

class RowSort;

// The records of one type as a table: a row per record, a column per field.
// Nothing is kept per cell: a cell's text is built from the document when the
// view asks for it, so only what is on screen is ever built. Per record the
// model keeps at most one number, the record a row shows, and only once the
// rows are sorted or filtered.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordTableModel(const Document& doc, QObject* parent = nullptr);
    ~RecordTableModel() override;

    // Shows every record of type t in file order (nothing when t is not a type).
    void Reset(int t);
    [[nodiscard]] int Type() const { return m_type; }

    // The record that row `row` shows, or -1.
    [[nodiscard]] int RecordAt(int row) const;
    // The row that shows record k, or -1 when it is filtered out.
    [[nodiscard]] int RowOf(int k) const;

    // Shows only `records` (ascending), or every record when nothing; the
    // current sort order is kept.
    void ShowOnly(std::optional<std::vector<int>> records);
    [[nodiscard]] bool IsFiltered() const { return m_filtered; }
    // Records of the type, shown or not.
    [[nodiscard]] int RecordCount() const;

    // Sorts the rows by a column (the view only; the file keeps its order),
    // stably: numbers and references by their number, texts as Chinese
    // (ChineseCollation), other fields by their bytes. A negative column restores file
    // order. A sort that does not finish within one short slice goes on in
    // slices between the window's events (SortProgress, then SortFinished);
    // the rows keep their order until it is done.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The column and order the rows are sorted by, or are being sorted by.
    [[nodiscard]] int SortColumn() const { return m_sortColumn; }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return m_sortOrder; }
    [[nodiscard]] bool Sorting() const { return m_job != nullptr; }
    // Stops a sort in slices: the rows stay as they were, and so do the
    // column and order they were sorted by before it.
    void CancelSort();
    // Finishes a sort in slices at once.
    void FinishSort();
    // How long the first slice (in sort() itself) and the later ones may
    // work, in milliseconds; 0 makes every step a slice of its own.
    void SetSliceTimes(int firstMs, int sliceMs);

    // The record of row `row` changed in place: its cells of fields
    // first..last are drawn again, and its row header when its label may read
    // differently.
    void RowChanged(int row, int first, int last, bool label);
    // Any records may have changed in place.
    void AllChanged();

    // What field line f of record k shows after the field's name.
    [[nodiscard]] QString CellText(int k, int f) const;
    // The bytes the model holds beyond its fixed size.
    [[nodiscard]] std::size_t MemoryBytes() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void SortProgress(int permille);
    void SortFinished();

private:
    // The shown records in file order: all, or the filter's.
    [[nodiscard]] std::vector<int> ShownInFileOrder() const;
    [[nodiscard]] std::unique_ptr<RowSort> MakeSort(std::vector<int> rows, int column,
                                                    Qt::SortOrder order) const;
    // Starts sorting `rows` (file order) by column; done at once when it fits
    // in one slice.
    void StartSort(std::vector<int> rows, int column, Qt::SortOrder order);
    void SortSlice();
    // Forgets a sort in slices without a word; true when there was one.
    bool DropSort();
    void ApplySorted(std::vector<int> rows);

    const Document& m_doc;
    int m_type = -1;
    int m_count = 0;  // rows shown
    // Row -> record, when sorted or filtered; empty means row r shows record r.
    std::vector<int> m_rows;
    bool m_filtered = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // A sort going on in slices, and what the rows were sorted by before it.
    std::unique_ptr<RowSort> m_job;
    int m_shownColumn = -1;
    Qt::SortOrder m_shownOrder = Qt::AscendingOrder;
    QTimer m_slices;
    int m_firstSliceMs;
    int m_sliceMs;
};

}  // namespace corbelle
