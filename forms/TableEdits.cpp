/*
 * Pastes tab-separated text into the record table as one edit. The text is cut into rows of cells,
 * laid over the table from the topmost selected cell, and turned into stored bytes cell by cell
 * while nothing is changed yet. The resulting list of writes goes to the session in a single call,
 * so any early return on the way leaves the document as it was.
 */
#include "forms/TableEdits.h"

#include <QTableView>
#include <string>

#include "core/EditSession.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"

namespace corbelle {

namespace {

// A reference cell shows its number, blanks and the target's label: what a
// pasted cell means is its number.
QString ReferenceNumber(const QString& cell)
{
    // Trimming comes first: with a leading blank still in place, the cut at the first blank would
    // give an empty number. " 12 Sword" becomes "12 Sword" and then "12".
    const QString trimmed = cell.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

}  // namespace

std::vector<std::vector<QString>> SplitTabSeparated(const QString& text)
{
    std::vector<std::vector<QString>> rows;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text ending in "\n" splits into one extra empty piece. Just one is dropped, so "a\n\n" still
    // gives two rows, the second holding one empty cell. Empty text gives no rows at all.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows.emplace_back(cells.begin(), cells.end());
    }
    return rows;
}

void PasteIntoTable(TMainForm& window, const QString& text)
{
    RecordTable& table = *window.Table();
    const RecordTableModel& model = *table.Model();
    const int t = model.Type();
    const Document& doc = window.Doc();
    if (!doc.HasType(t)) return;
    const std::vector<std::vector<QString>> rows = SplitTabSeparated(text);
    if (rows.empty()) return;
    QModelIndex anchor = table.View()->currentIndex();
    const QModelIndexList selected = table.View()->selectionModel()->selectedIndexes();
    // The current cell may be the far corner of a dragged selection, so the start moves to the
    // first selected cell in row order. Row counts before column: with (2,5) and (3,1) selected
    // the paste starts at (2,5), not at (2,1).
    for (const QModelIndex& index : selected)
        if (!anchor.isValid() || index.row() < anchor.row() ||
            (index.row() == anchor.row() && index.column() < anchor.column()))
            anchor = index;
    if (!anchor.isValid()) return;

    // Rows may differ in length, so the longest one decides whether the block fits. Three rows
    // pasted at row 8 of a table of 10 are refused, since 8 + 3 > 10, and the message names the 2
    // rows left.
    std::size_t widest = 0;
    for (const auto& cells : rows) widest = std::max(widest, cells.size());
    if (anchor.row() + static_cast<qsizetype>(rows.size()) > model.rowCount() ||
        anchor.column() + static_cast<qsizetype>(widest) > model.columnCount()) {
        CurrentPrompt().Message(
            &window,
            QStringLiteral("粘贴的内容有 %1 行 %2 列，从这里起放不下：表格从这里起只有 %3 行 %4 列")
                .arg(rows.size())
                .arg(widest)
                .arg(model.rowCount() - anchor.row())
                .arg(model.columnCount() - anchor.column()));
        return;
    }

    EditSession& session = window.Session();
    std::vector<FieldBytesWrite> writes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row on screen is mapped to its record number, which differs once the view is in
        // another order; a column is used directly as the field number.
        const int k = model.RecordAt(anchor.row() + static_cast<int>(i));
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            const int f = anchor.column() + static_cast<int>(j);
            const QString& cell = rows[i][j];
            if (cell == model.CellText(k, f)) continue;
            const TInfo& d = doc.FieldTables[t][f];
            const QString typed = Kind(d).IsReference() ? ReferenceNumber(cell) : cell;
            Block stored;
            const EditOutcome checked =
                session.TypedFieldBytes(t, k, f, typed.toStdString(), stored);
            if (!checked) {
                CurrentPrompt().Message(&window,
                                        QStringLiteral("没有粘贴：记录 %1，字段 %2：%3")
                                            .arg(FromGbk(RecordLabel(doc, t, k)), FromGbk(d.Name),
                                                 QString::fromStdString(checked.MessageUtf8())));
                return;
            }
            const std::uint8_t* now = FindFieldBytes(doc, t, k, f);
            // Other text can still give the bytes already stored. Leaving those cells out keeps
            // the count in the description to real changes, and a paste that changes nothing adds
            // no step.
            if (now && std::equal(stored.begin(), stored.end(), now)) continue;
            writes.push_back({k, f, std::move(stored)});
        }
    }
    if (writes.empty()) return;
    const std::string description = ToGbk(QStringLiteral("粘贴 %1 个单元格").arg(writes.size()));
    window.ShowEdit(session.WriteFields(t, 0, writes, description));
}

}  // namespace corbelle
