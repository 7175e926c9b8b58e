#pragma once

#include <QDockWidget>
#include <QString>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/Compare.h"
#include "core/Document.h"
#include "core/EditHistory.h"

class QTableWidget;
class QPushButton;

namespace corbelle {

class Messages;
class TMainForm;

// The comparison of the window's document with another pair (its .bak, or
// one the user picks): a list of the differences that stays open beside the
// field list, and marks on the field lines and records that differ. Edits
// keep the list and the marks true; closing the pane removes them.
class ComparePane : public QDockWidget {
    Q_OBJECT

public:
    explicit ComparePane(TMainForm& window);

    // Reads the other pair with the window's layout and compares; false (the
    // reading message shown) when it does not read. Replaces any comparison on.
    bool Start(const std::filesystem::path& dataPath, const std::filesystem::path& indexPath);
    // The same, the reading's messages going to `messages`.
    bool Start(const std::filesystem::path& dataPath, const std::filesystem::path& indexPath,
               Messages& messages);
    // Ends the comparison: the list empties, the marks go.
    void Stop();
    [[nodiscard]] bool IsOn() const { return m_on; }
    [[nodiscard]] const Comparison& Result() const { return m_comparison; }

    // What a row of the list stands for: a differing field (field ≥ 0, or -1
    // for uncovered bytes) or a record only one side has (field -2).
    struct Row {
        int type;
        int record;
        int field;
    };
    [[nodiscard]] const std::vector<Row>& Rows() const { return m_rows; }

    // Choose type, record and field of list row `row` in the window.
    void GoTo(int row);

    QTableWidget* tblDiff = nullptr;
    QPushButton* btnCloseCompare = nullptr;

public slots:
    // The field list shows record k of type t: mark its differing lines.
    void MarkFieldList(int t, int k);
    // The document changed (an edit, undo or redo): compare again only what
    // `change` touched, and the differences whose shown value names it.
    void DocumentEdited(const EditChange& change);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Fill();
    void MarkRecords();

    TMainForm& m_window;
    Document m_other;
    std::filesystem::path m_otherData;
    Comparison m_comparison;
    std::vector<Row> m_rows;
    // (type, record) of every record that differs or only one side has.
    std::set<std::pair<int, int>> m_markedRecords;
    bool m_on = false;
};

// 工具 → 对比… (with the backup or another pair), 文件 → 导出… and 导入…; called once at the end
// of the window's creation.
void InstallCompareMenus(TMainForm& window);

// Compares with the pair of data file `data`: its index file by the pairing
// rule, or from a dialog beside it when that is not there.
void CompareWithPairOf(TMainForm& window, const QString& data);

// The comparison pane of the window, made on first use.
ComparePane& WindowComparePane(TMainForm& window);

}  // namespace corbelle
