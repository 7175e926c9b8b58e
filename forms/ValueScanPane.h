#pragma once

#include <QAbstractTableModel>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "core/ValueScan.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace corbelle {

class TMainForm;

// The places found, a row each: type, record (its label), offset, width, the
// field covering it or （无字段）, and the value. Holds the hits alone (16
// bytes each); every cell is built from the document when it is drawn.
class ScanHitModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ScanHitModel(const TMainForm& window, QObject* parent = nullptr);

    void Reset(std::vector<ScanHit> hits);
    // Hits found since the last call, shown after those there.
    void Append(const ScanHit* hits, std::size_t count);
    [[nodiscard]] const std::vector<ScanHit>& Hits() const { return m_hits; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const TMainForm& m_window;
    std::vector<ScanHit> m_hits;
};

// 工具 → 查找数值…: finds every place of the pair, as it is in memory, that
// holds a number or a text, and narrows the places after the pair is read
// again: those holding a new value, or whose value changed, stayed, grew or
// shrank. Both run in slices between the window's events, with progress and
// 取消. A double-click shows the place in the 字节 tab.
class ValueScanPane : public QDockWidget {
    Q_OBJECT

public:
    // The pane is docked hidden; its controls are made when it is first
    // shown (the window's saved state may show it at start) or by Build().
    explicit ValueScanPane(TMainForm& window);

    // Makes the controls below, once.
    void Build();
    // Showing the pane makes its controls first.
    void setVisible(bool visible) override;

    // Starts finding the value in the value box, read as the width box says.
    void Find();
    // Starts narrowing the hits by the rule box (and the new value box).
    void Narrow();
    void Cancel();
    [[nodiscard]] bool Busy() const { return m_job != Job::None; }
    // Shows hit `row` as a double-click does.
    void GoTo(int row);
    // How long a slice may work (the first, at once, and the later ones), in ms.
    void SetSliceTimes(int firstMs, int sliceMs);

    ScanHitModel* Model() const { return m_model; }
    QLineEdit* valueBox = nullptr;
    QComboBox* widthBox = nullptr;
    QComboBox* ruleBox = nullptr;
    QLineEdit* newValueBox = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnNarrow = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* list = nullptr;

signals:
    // A find or a narrowing ended, done or cancelled.
    void finished();

private:
    enum class Job { None, Find, Narrow };
    [[nodiscard]] std::optional<ScanQuery> QueryFrom(const QString& text, bool forNarrowing);
    void Slice();
    void FindSlice(const QDeadlineTimer& deadline);
    void NarrowSlice(const QDeadlineTimer& deadline);
    void Done(const QString& status);

    TMainForm& m_window;
    ScanHitModel* m_model;
    QTimer m_slices;
    Job m_job = Job::None;
    int m_firstSliceMs = 30;
    int m_sliceMs = 12;
    bool m_firstSlice = false;
    std::optional<ScanQuery> m_query;
    std::unique_ptr<ScanLayout> m_layout;
    bool m_text = false;  // the hits are a text's
    // Finding: the next record to look in.
    int m_type = 0;
    int m_record = 0;
    std::int64_t m_recordsDone = 0;
    std::int64_t m_recordsTotal = 0;
    std::vector<ScanHit> m_found;
    // Narrowing: hits before `m_read` were decided; those kept are before `m_kept`.
    std::vector<ScanHit> m_narrowed;
    std::size_t m_read = 0;
    std::int64_t m_gone = 0;
    NarrowRule m_rule = NarrowRule::ToValue;
};

ValueScanPane& InstallValueScan(TMainForm& window);

}  // namespace corbelle
