#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "core/Document.h"
#include "core/RecordSearch.h"

class QComboBox;
class QCompleter;
class QProgressBar;
class QStringListModel;

namespace corbelle {

// The record box as a search: text typed into it offers the records whose
// label holds it anywhere (simplified or traditional Chinese, or a number),
// and choosing one shows that record. The labels are built once per type,
// in slices on the window's thread, so that typing, edits and undo go on
// between slices and never meet a half-built list; a build that takes longer
// than 200 ms shows its progress.
class RecordFinder : public QObject {
    Q_OBJECT

public:
    // Makes `box` editable; `box`'s model lists the records of the current
    // type from row `firstRow` on (the rows before it are no records).
    RecordFinder(const Document* doc, QComboBox* box, QWidget* window, int firstRow = 0);

    // The records are now those of type t (none when it is not a type).
    void Reset(int t);
    // The same, of another document (none when null).
    void Reset(const Document* doc, int t);
    // Labels changed (a label field written, records added or cut): the next
    // search builds them again.
    void Invalidate();

    // What typing `text` does: offers the matches once the labels are known.
    void Search(const QString& text);
    // Builds the labels that are still missing at once, without slices.
    void BuildAllLabels();

    [[nodiscard]] bool LabelsKnown() const { return m_known; }
    [[nodiscard]] const LabelIndex& Labels() const { return m_labels; }
    // The records offered for the last search, in order.
    [[nodiscard]] const std::vector<int>& Offered() const { return m_offered; }
    QProgressBar* Progress() const { return m_progress; }
    QCompleter* Completer() const { return m_completer; }

    // The most records one search offers.
    static constexpr std::size_t kMostOffered = 200;

signals:
    // A search found no record: `message` says so, for the status bar.
    void NothingFound(const QString& message);

private:
    void BuildSlice();
    void Offer();
    void Choose(int row);

    const Document* m_doc;
    QComboBox* m_box;
    int m_firstRow;
    QWidget* m_window;
    QCompleter* m_completer;
    QStringListModel* m_offers;
    QProgressBar* m_progress;
    QTimer m_slices;
    QElapsedTimer m_buildTime;
    LabelIndex m_labels;
    std::vector<int> m_offered;
    QString m_pending;
    int m_type = -1;
    bool m_known = false;
    bool m_building = false;
};

}  // namespace corbelle
