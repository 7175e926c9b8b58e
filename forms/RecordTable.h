#pragma once

#include <QItemSelection>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/Document.h"
#include "core/EditHistory.h"
#include "core/RecordFilter.h"
#include "forms/RecordTableHeader.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corbelle {

class FieldMarks;
class RecordTableModel;

// The table of records beside the field list: a filter box with the count of
// rows shown, and the records of the current type.
class RecordTable : public QWidget {
    Q_OBJECT

public:
    // `marks` are the check marks the header shows and toggles.
    RecordTable(const Document& doc, FieldMarks& marks, QWidget* parent = nullptr);

    // Shows type t (nothing when it is not a type); the filter applies anew.
    // While the table is hidden its rows wait until it is shown (or its model
    // or view is asked for), so a hidden table costs nothing per record.
    void ShowType(int t);
    // Records edited in place: the rows on screen are drawn again.
    void Refresh();
    // An edit, undo or redo changed the document: only the cells on screen
    // that it touched are drawn again; records that came or went show the
    // type afresh, the filter applied again.
    void Changed(const EditChange& change);
    // Applies the filter box's text; false (and the error shown) when it does
    // not parse. A filter that does not finish within one short slice goes
    // on in slices between the window's events, the rows shown so far kept.
    bool ApplyFilter();
    // Whether a sort or a filter is going on in slices.
    [[nodiscard]] bool Busy() const;
    // Stops a sort or a filter going on in slices (取消): the rows stay as they were.
    void CancelWork();
    // How long a slice of sorting or filtering may work (the first one, done
    // at once, and the later ones) and how many records a filter tries
    // between looks at the clock; tests make every slice small.
    void SetSliceTimes(int firstMs, int sliceMs, int recordsPerLook = 4096);
    // The selected cells as tab-separated text: the block from the first
    // selected row and column to the last, cells outside the selection empty.
    // Empty when nothing is selected or the block passes kMostCopied cells.
    [[nodiscard]] QString SelectionText() const;
    // Ctrl+C: SelectionText to the clipboard, built in slices when it is long.
    void CopySelection();

    static constexpr qint64 kMostCopied = 1000000;

    RecordTableModel* Model()
    {
        ShowWaitingType();
        return m_model;
    }
    QTableView* View()
    {
        ShowWaitingType();
        return tbl1;
    }
    RecordTableHeader* Header() const { return m_header; }

    // Controls, for the user and the tests.
    QLineEdit* edt6 = nullptr;  // the filter
    QLabel* lbl3 = nullptr;     // "显示 12 / 40", or where the filter fails
    QTableView* tbl1 = nullptr;
    QProgressBar* WorkProgress() const { return m_progress; }
    QPushButton* CancelButton() const { return m_cancel; }

signals:
    // The user moved to another record of the table.
    void recordChosen(int k);
    // A sort or a filter in slices finished or was stopped.
    void workFinished();
    // Double-click, Enter or F2 on the cell of record k, field f.
    void editRequested(int k, int f);
    // Ctrl+V.
    void pasteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTableView* BuildView(const Document& doc);
    void ShowTypeNow(int t);
    void ShowWaitingType();
    std::optional<int> m_waitingType;  // the type to show once the table is shown
    void ShowCount();
    void FitColumns();
    void FilterSlice();
    // A copy of the selected cells going on in slices: rows top..bottom,
    // columns left..right, the rows before `next` already in `text`.
    struct CopyBlock {
        QItemSelection selection;
        int top = 0, left = 0, bottom = -1, right = -1, next = 0;
        QString text;
    };
    [[nodiscard]] std::optional<CopyBlock> SelectedBlock() const;
    [[nodiscard]] static bool TooManyToCopy(const CopyBlock& block);
    void CopyRows(CopyBlock& block, int rows) const;
    void CopySlice();
    std::optional<CopyBlock> m_copy;
    QTimer m_copySlices;
    void ShowProgress(int permille);
    void WorkEnded();

    // A filter going on in slices: the records up to m_filterNext were tried.
    std::optional<RecordFilter> m_filter;
    int m_filterNext = 0;
    int m_firstSliceMs = 30;
    int m_sliceMs = 12;
    int m_recordsPerLook = 4096;
    std::vector<int> m_filterHits;
    QTimer m_filterSlices;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;

    const Document& m_doc;
    FieldMarks& m_marks;
    RecordTableModel* m_model = nullptr;
    RecordTableHeader* m_header = nullptr;
};

}  // namespace corbelle
