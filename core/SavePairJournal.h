#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileSystem.h"

// The journal of a save: flushed beside the data file before the first target
// is replaced and removed after the last, it names what the next read needs to
// finish or undo a save that was interrupted in between.
namespace corbelle::savepair {

// One file of a save as its journal names it.
struct JournalFile {
    std::filesystem::path target;  // real directory and name
    std::filesystem::path fresh;   // the new file, whole and flushed, until renamed over the target
    std::filesystem::path
        rollback;  // a second name (or copy) of the replaced file; empty when none existed
    std::filesystem::path backup;  // a NAME.bak this save made; empty when it made none
    std::uint64_t size = 0;
    std::uint64_t sum = 0;
};

std::vector<std::filesystem::path> Targets(const std::vector<JournalFile>& entries);

std::string JournalText(const std::vector<JournalFile>& entries);
// False for a journal that is not whole: one cut short while it was written,
// before the save touched any target.
bool ParseJournal(const std::string& text, std::vector<JournalFile>& entries);
// Reads a journal; false when there is none or it cannot be read.
bool ReadJournal(FileSystem& files, const std::filesystem::path& path, std::string& text,
                 int& error);
// Writes and flushes a new journal at `path`; `made` turns true once the file
// exists. Raises Error naming the journal.
void WriteJournal(FileSystem& files, const std::filesystem::path& path,
                  const std::vector<JournalFile>& entries, bool& made);

}  // namespace corbelle::savepair
