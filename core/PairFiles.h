#pragma once

#include <filesystem>
#include <optional>

namespace corbelle {

// Which file of a save pair a name stands for: the index file when its
// extension is .IDX (any case), the data file otherwise, whatever its
// extension (or none).
[[nodiscard]] bool IsIndexFile(const std::filesystem::path& path);

// The file the pairing rule looks for beside `chosen`, in its folder: for a
// data file the .IDX of its base name (R2.GRP, R2.dat and R2 all give R2.IDX),
// for an index file the .GRP of its base name (a data file's extension cannot
// be guessed). The extension is spelt in the case of the chosen one's letters
// where it is .GRP or .IDX (r2.grp gives r2.idx, R2.Grp R2.Idx), in capitals
// otherwise.
[[nodiscard]] std::filesystem::path ExpectedOtherFile(const std::filesystem::path& chosen);

// The other file of a save pair: the file ExpectedOtherFile names, matched
// without regard to case and named as the folder spells it (also on a folder
// that ignores case). Where several spellings exist, the one spelt as
// ExpectedOtherFile spells it wins, then the first by name. Nothing when no
// such regular file exists (or `chosen` has no base name). Every way of
// opening a pair uses this one rule.
[[nodiscard]] std::optional<std::filesystem::path> OtherFileOfPair(
    const std::filesystem::path& chosen);

}  // namespace corbelle
