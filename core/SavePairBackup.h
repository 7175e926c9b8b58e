#pragma once

#include <filesystem>

#include "core/FileSystem.h"
#include "core/SavePairJournal.h"

// The copies of a replaced file that a save keeps: NAME.bak, made by the
// first save that replaces NAME and never replaced, and the way back, a
// second name of the old file that lives only while the save runs.
namespace corbelle::savepair {

// Names in `entry` the NAME.bak this save is to make, when none exists yet:
// the journal names it, so that an interrupted save makes it or removes it
// with the rest.
void PlanBackup(FileSystem& files, JournalFile& entry);
// Makes the backup `entry` names from `from`, a name of the old file: a hard
// link where the file system has them, else a flushed copy renamed into place.
void MakeBackup(FileSystem& files, const JournalFile& entry, const std::filesystem::path& from,
                const FileInfo& like);
// A way back to the file `entry` is about to replace (`old`): a second name
// where the file system has hard links, else a flushed copy.
void KeepWayBack(FileSystem& files, JournalFile& entry, const FileInfo& old);

}  // namespace corbelle::savepair
