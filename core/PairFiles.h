#pragma once

#include <filesystem>
#include <optional>

namespace corbelle {

// The other file of a save pair: in the same folder, with the same base name
// and the other extension (.GRP and .IDX), matched without regard to case.
// Where several spellings exist, the one spelt like `chosen` wins (R2.IDX for
// R2.GRP, r2.idx for r2.grp), then the first by name. Nothing when `chosen`
// has neither extension or no such regular file exists. Every way of opening
// a pair uses this one rule.
[[nodiscard]] std::optional<std::filesystem::path> OtherFileOfPair(
    const std::filesystem::path& chosen);

}  // namespace corbelle
