#pragma once

#include <QString>
#include <vector>

namespace corbelle {

class TMainForm;

// Tab-separated text as rows of cells: lines end in "\n" or "\r\n", cells are
// split by tabs; a last line end adds no row.
[[nodiscard]] std::vector<std::vector<QString>> SplitTabSeparated(const QString& text);

// Ctrl+V in the table: the clipboard's tab-separated text into the cells from
// the current one rightwards and down, in the view's order. Every cell is
// checked before anything changes; the first one refused is named with its
// record, its field and the reason, and nothing is written. A cell whose text
// is what the table shows leaves the field's bytes alone. Everything written
// is one step of the history.
void PasteIntoTable(TMainForm& window, const QString& text);

}  // namespace corbelle
