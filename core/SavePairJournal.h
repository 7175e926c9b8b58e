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

// One file of a save as its journal names it. Paths are whole here; the
// journal keeps them relative to its own folder, so that a pair moved with
// its folder is recovered as it would have been in place.
struct JournalFile {
    std::filesystem::path target;  // real directory and name
    std::filesystem::path fresh;   // the new file, whole and flushed, until renamed over the target
    std::filesystem::path
        rollback;  // a second name (or copy) of the replaced file; empty when none existed
    std::filesystem::path backup;  // a NAME.bak this save made; empty when it made none
    std::uint64_t size = 0;        // the new file
    std::uint64_t sum = 0;
    // The file the save replaces. A journal of the first format does not say:
    // there the way back is the only witness of it (oldKnown false).
    bool oldKnown = true;
    bool oldExists = false;
    std::uint64_t oldSize = 0;
    std::uint64_t oldSum = 0;
    // The target's folder as the save saw it: kept to tell a moved or copied
    // folder in a report, never to find the files.
    std::uint64_t folderDevice = 0;
    std::uint64_t folderInode = 0;
};

std::vector<std::filesystem::path> Targets(const std::vector<JournalFile>& entries);

// The journal's text, its paths relative to `folder` (the journal's own).
std::string JournalText(const std::vector<JournalFile>& entries,
                        const std::filesystem::path& folder);

enum class JournalKind {
    Whole,     // parsed into entries, paths made whole from `folder`
    CutShort,  // ours, but not whole: the save stopped before it renamed anything
    Foreign,   // not a journal of ours
};
JournalKind ParseJournal(const std::string& text, const std::filesystem::path& folder,
                         std::vector<JournalFile>& entries);

// Reads a journal; false when there is none or it cannot be read. A file too
// large to be one of ours is read as far as its first 64 KiB.
bool ReadJournal(FileSystem& files, const std::filesystem::path& path, std::string& text,
                 int& error);
// Writes and flushes a new journal at `path`; `made` turns true once the file
// exists. Raises Error naming the journal.
void WriteJournal(FileSystem& files, const std::filesystem::path& path,
                  const std::vector<JournalFile>& entries, bool& made);

}  // namespace corbelle::savepair
