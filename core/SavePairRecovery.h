#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "core/SavePairJournal.h"

// Finishing or undoing a save of a pair that was interrupted, from its journal.
namespace corbelle::savepair {

enum class Recovery { None, Finished, Undone, Failed };

// Finishes or undoes a save of the pair that was interrupted, and removes the
// leftovers of one. Only under the pair's lock, so that a save still running
// is never mistaken for an interrupted one.
Recovery Recover(FileSystem& files, const std::filesystem::path& data,
                 const std::filesystem::path& index);

// Puts every target back as it was before the save and removes what the save
// made. False, with the journal kept, when a target cannot be put back: the
// next read tries again.
bool RollBack(FileSystem& files, const std::vector<JournalFile>& entries,
              const std::filesystem::path& journal);

std::string NeedsRecovery(const std::filesystem::path& data);
std::string RecoveryReport(Recovery r, const std::filesystem::path& data);

}  // namespace corbelle::savepair
