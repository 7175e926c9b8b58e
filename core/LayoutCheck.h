#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"

namespace corbelle {

enum class Severity {
    Error,    // stops the reader, or refuses a type
    Warning,  // almost certainly a mistake
    Note,     // may be intended
};

// "error", "warning", "note".
[[nodiscard]] const char* SeverityName(Severity severity);

// One thing the checker found in a layout file.
struct Finding {
    Severity severity = Severity::Note;
    std::string check;         // stable name: "group-member-wider", "unknown-key", ...
    std::string message;       // GBK: what is wrong, and what the author probably meant
    std::uint32_t line = 0;    // 1-based; 0 when the finding has no place in the file
    std::uint32_t column = 0;  // 1-based, in the file's own bytes (a GBK character is 2)
    int type = -1;             // -1 when it concerns no one type
    int slot = -1;             // -1 when it concerns no one field
};

struct LayoutCheck {
    // False when the layout cannot be read at all: the file is missing, too
    // large, has no types, or a data line stops the reader. `findings` then
    // holds that error among the rest.
    bool readable = false;
    std::vector<Finding> findings;  // in file order, findings without a place last
    Document layout;                // the tables as the reader filled them

    // Whether there is an error or a warning (notes do not count).
    [[nodiscard]] bool HasProblems() const;
    // The number of errors and warnings.
    [[nodiscard]] std::size_t ProblemCount() const;
};

// At most this many findings of one check, then one finding that says how
// many more there were.
inline constexpr std::size_t kFindingsPerCheck = 1000;

// Reads the layout as LoadLayout does (the same profile rules, GBK, the same
// limits) and checks it.
[[nodiscard]] LayoutCheck CheckLayout(const std::filesystem::path& iniPath);
[[nodiscard]] LayoutCheck CheckLayoutBytes(std::string bytes);

// Adds the checks of the layout read against the pair: an index file of
// another length, a data file of another size, blocks that are not a whole
// number of records.
void CheckAgainstPair(LayoutCheck& check, const std::filesystem::path& dataPath,
                      const std::filesystem::path& indexPath);

}  // namespace corbelle
