#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"
#include "core/EditSession.h"
#include "core/EditSteps.h"

namespace corbelle {

// Records of one type in and out as CSV (RFC 4180, UTF-8, a header row) or
// JSON (an array of objects). Columns: "record" (its number), "label", then
// one per slot of non-zero size, named by the layout (repeated names get
// "#slot"). Numbers of 1, 2 and 4 bytes are numbers; references are record
// numbers (in JSON an object of "record" and the target's "label"); texts are
// the stored characters decoded exactly, or "hex:" and every byte of the field
// when they do not decode and encode back to the same bytes; numbers of other
// widths are "hex:" and their bytes.
enum class ExchangeFormat { Csv, Json };

// The largest file an import reads, the data file's own limit: the file is
// held whole while its rows are read from it, so an untrusted file cannot ask
// for unbounded memory.
inline constexpr std::size_t kMaxImportBytes = std::size_t{2} << 30;
// The refusal of a file past `bound` bytes (GBK).
[[nodiscard]] std::string ImportBoundText(std::size_t bound);

// How texts are written: the stored traditional characters, or a simplified
// reading copy (imported back through the simplified-to-traditional mapping).
enum class TextForm { Traditional, Simplified };

struct ExchangeColumn {
    int field = 0;
    std::string name;  // UTF-8
};

// The field columns of type t, in slot order (without "record" and "label").
[[nodiscard]] std::vector<ExchangeColumn> ExchangeColumns(const Document& doc, int t);

// Type t, or only its record `record` when that is 0 or more, as the bytes of
// a file (UTF-8). Raises Error for a type or record that does not exist.
[[nodiscard]] std::string ExportRecords(const Document& doc, int t, ExchangeFormat format,
                                        TextForm texts, int record = -1);
// The same for the records `records` of type t, in that order (a filter's
// selection); raises Error for a record that does not exist.
[[nodiscard]] std::string ExportRecords(const Document& doc, int t, ExchangeFormat format,
                                        TextForm texts, const std::vector<int>& records);

// Where an export goes as it is made, a part at a time.
using ExportSink = std::function<void(std::string_view)>;
// The same as ExportRecords, every record of type t when `records` is null,
// handed to `sink` in parts of about a megabyte; every record is checked
// before the first part.
void ExportRecords(const Document& doc, int t, ExchangeFormat format, TextForm texts,
                   const std::vector<int>* records, const ExportSink& sink);

// The changes an import makes, checked against the document: records
// appended at the end of the type (each a copy of record 0, zeros when the
// type has none), then fields written, appended records included. Only the
// changed fields are held: each field's place, and its new bytes (its Size)
// one after another in `bytes`, in the same order.
struct ImportPlan {
    int type = 0;
    int appended = 0;
    FieldWrites writes;
    std::size_t Writes() const { return writes.places.size(); }
    bool Empty() const { return appended == 0 && writes.places.empty(); }
};

// Why an import was refused: the row (CSV rows counted as a spreadsheet does,
// the header being row 1; JSON rows counted from 1 in the array; 0 for the
// file as a whole), the column (UTF-8, empty for the whole row) and the
// reason (GBK).
struct ImportRefusal {
    int row = 0;
    std::string column;
    std::string reason;
    // "第 3 行，列 等级：REASON", "文件：REASON" (GBK).
    std::string Message() const;
};

struct ImportOutcome {
    std::optional<ImportPlan> plan;  // set exactly when nothing was refused
    ImportRefusal refusal;
};

// Reads a file of records for type t and checks every row and cell before
// anything changes: numbers by width, texts by Big5 and length, references by
// range, hex by length. Rows are matched by "record"; "label" is ignored; a
// cell equal to what ExportRecords writes for the stored bytes leaves them
// alone; columns not in the file are left alone. Rows past the last record
// append records (not in type 0), without gaps; two rows for one record are
// refused. `texts` says how text cells are read (Simplified: as a typed edit
// converts them). The refusal names the first bad row in file order, whatever
// its fault; a file that is not CSV or JSON at all is refused as a whole
// first. Rows are read one at a time from `file`: what is held beside it is
// the plan's changed bytes. Raises Error only for a type that does not exist.
[[nodiscard]] ImportOutcome PlanImport(const Document& doc, int t, std::string_view file,
                                       ExchangeFormat format, TextForm texts);

// Makes the planned changes as one step of the session's history ("导入
// 人物"), all or nothing; the plan must come from PlanImport on the
// session's document. A plan given whole is taken over, not copied.
EditOutcome ApplyImport(EditSession& session, const ImportPlan& plan);
EditOutcome ApplyImport(EditSession& session, ImportPlan&& plan);

}  // namespace corbelle
