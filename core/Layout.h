#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/Document.h"
#include "core/Messages.h"

namespace corbelle {

// What a layout may ask for; a type past these is refused like a type with no
// data lines ("Invalid length of Type: "), so that nothing overflows and no
// allocation is unbounded whatever the file says.
inline constexpr int kMaxTypes = 65536;
inline constexpr std::int64_t kMaxSlots = 1 << 18;        // slots of one type
inline constexpr std::int64_t kMaxTotalSlots = 1 << 20;   // slots of all types together
inline constexpr std::int64_t kMaxDataLines = 1 << 19;    // data lines of one type
inline constexpr std::int64_t kMaxRecordSize = 16 << 20;  // bytes of one record, and the
                                                          // furthest end of a field in it

// The directory of the running executable, where setting.ini and the sample
// pair lie.
[[nodiscard]] std::filesystem::path ExecutableDir();

// Reads the layout into fresh tables of `doc` (the old ones are dropped).
// Plain problems are shown through `messages`; a malformed data line raises
// Error and leaves the tables filled so far. False when the file cannot be
// read at all: then NoLayoutMessage(lookedAt) is shown (iniPath alone when
// lookedAt is empty) and the tables stay empty.
bool LoadLayout(Document& doc, const std::filesystem::path& iniPath, Messages& messages,
                const std::vector<std::filesystem::path>& lookedAt = {});
bool LoadLayout(Document& doc, Messages& messages);  // setting.ini beside the executable

// "No match of Types????", then that no layout file could be read and every
// path looked at, one a line (GBK).
std::string NoLayoutMessage(const std::vector<std::filesystem::path>& lookedAt);

// The lowest slot whose IsLabel is above 0, or -1.
[[nodiscard]] int FindLabelField(const Document& doc, int t);

}  // namespace corbelle
