#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "core/SavePairJournal.h"

// Finishing or undoing a save of a pair that was interrupted, from its journal.
namespace corbelle::savepair {

struct RecoveryOutcome {
    enum class Kind {
        None,       // no journal
        Finished,   // the save is as it meant to be
        Undone,     // the pair is as it was before it
        Abandoned,  // its journal was cut short: it had renamed nothing
        LeftAsIs,   // neither could be done from what is there; nothing was moved
        Failed,     // a step failed: the journal stays for a read that can write
    };
    Kind kind = Kind::None;
    // Targets that are neither the file the save replaced nor the one it wrote:
    // another program wrote them since. Nothing of the pair was moved then.
    std::vector<std::filesystem::path> changedElsewhere;
    // Where a journal that is not one of this pair's was put aside, unplayed.
    std::filesystem::path foreign;
};

// Finishes or undoes a save of the pair that was interrupted, and removes the
// leftovers of one. Only under the pair's lock, so that a save still running
// is never mistaken for an interrupted one. A file is moved, replaced or
// removed only when it is exactly what the journal expects there.
RecoveryOutcome Recover(FileSystem& files, const std::filesystem::path& data,
                        const std::filesystem::path& index);

// Undoes the save that is running, after a rename of it failed: every target
// back as it was and what the save made removed. False, with the journal
// kept, when a target cannot be put back: the next read recovers it.
bool UndoSave(FileSystem& files, const std::vector<JournalFile>& entries,
              const std::filesystem::path& journal);

std::string NeedsRecovery(const std::filesystem::path& data);
// What the user is told of a recovery that did something; GBK.
std::vector<std::string> RecoveryReport(const RecoveryOutcome& outcome,
                                        const std::filesystem::path& data);

}  // namespace corbelle::savepair
