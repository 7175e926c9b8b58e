#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/Document.h"
#include "core/Exchange.h"
#include "core/FileSystem.h"
#include "core/SavePair.h"

namespace corbelle {

// Export to a file and import from one, as the window and corbelle-cli both
// do them: the format by the file's name, the save's care in writing, the
// bound on what an import reads, and the messages.

// The format of an exchange file: `asked` when given, else by the file's name
// (".json" in any case), else CSV.
[[nodiscard]] ExchangeFormat ExchangeFormatOf(const std::filesystem::path& file,
                                              std::optional<ExchangeFormat> asked = {});

// What an export writes: type `type`, every record or only `records` (in that
// order), in `format` with texts in `texts`.
struct ExportRequest {
    int type = 0;
    std::optional<std::vector<int>> records;
    ExchangeFormat format = ExchangeFormat::Csv;
    TextForm texts = TextForm::Traditional;
};

// The pair an export reads from: its files are never the export's target.
struct ExportSource {
    std::filesystem::path data;
    std::filesystem::path index;
    const PairLock* lock = nullptr;  // held by the caller; else the export takes its own
    FileSystem* files = nullptr;     // the system's when null
};

// Writes the export to `target` as a save writes a file: under the source
// pair's lock for the whole export, into a new hidden file beside the target
// (an exclusive open, which follows no link), flushed, renamed over the
// target, the folder flushed. A symbolic link at `target` is written through
// to the file it names. Refused ("不能导出到存档自己的文件：PATH") when the
// target is, by real folder and name, the pair's data or index file, one of
// their .bak files or one of their hidden ".NAME.corbelle-*" files. Raises
// Error naming the file and the reason; the target is then as it was.
void ExportToFile(const Document& doc, const ExportRequest& request,
                  const std::filesystem::path& target, const ExportSource& source);

// Reads an import file (at most `bound` bytes, counted on the bytes read, so
// that a pipe or a device stops there too: a refusal of the file) and plans
// it for type t. A file that cannot be read raises Error naming it and the
// reason.
[[nodiscard]] ImportOutcome PlanImportFile(const Document& doc, int t,
                                           const std::filesystem::path& file, ExchangeFormat format,
                                           TextForm texts, std::size_t bound = kMaxImportBytes);
// The same from a stream already open (standard input).
[[nodiscard]] ImportOutcome PlanImportStream(const Document& doc, int t, std::istream& in,
                                             ExchangeFormat format, TextForm texts,
                                             std::size_t bound = kMaxImportBytes);

// What the user is told after an import that was not refused (GBK):
// "导入完成：没有改动", or the fields changed and the records added.
[[nodiscard]] std::string ImportDoneMessage(const ImportPlan& plan);

}  // namespace corbelle
