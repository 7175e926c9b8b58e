#include "core/SavePairRecovery.h"

#include <cerrno>

#include "core/Error.h"
#include "core/SavePairBackup.h"
#include "core/SavePairFiles.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

bool RollBack(FileSystem& files, const std::vector<JournalFile>& entries, const fs::path& journal)
{
    for (const JournalFile& e : entries) {
        FileInfo fresh;
        if (files.Status(e.fresh, fresh, false) != 0) return false;
        if (fresh.exists) {
            // Not renamed yet: the target is still the old file.
            files.Remove(e.fresh);
            RemoveIfThere(files, e.rollback);
        } else if (!e.rollback.empty()) {
            FileInfo rollback;
            if (files.Status(e.rollback, rollback, false) != 0) return false;
            if (rollback.exists) {
                if (files.Rename(e.rollback, e.target) != 0) return false;
            } else if (HasBytes(files, e.target, e.size, e.sum) != Whole::No) {
                return false;  // replaced, and no way back left: keep the journal
            }
        } else {
            // The target did not exist before the save.
            const Whole whole = HasBytes(files, e.target, e.size, e.sum);
            if (whole == Whole::Unknown) return false;
            if (whole == Whole::Yes && files.Remove(e.target) != 0) return false;
        }
    }
    int error = 0;
    std::vector<fs::path> failed;
    SyncDirectories(files, Targets(entries), &failed, &error);
    if (!failed.empty()) return false;
    for (const JournalFile& e : entries) RemoveIfThere(files, e.backup);
    files.Remove(journal);
    return true;
}

namespace {

// Repeats the renames an interrupted save did not make; false when one fails.
bool RollForward(FileSystem& files, const std::vector<JournalFile>& entries,
                 const fs::path& journal)
{
    for (const JournalFile& e : entries) {
        if (e.backup.empty() || e.rollback.empty()) continue;
        FileInfo backup;
        FileInfo rollback;
        if (files.Status(e.backup, backup, false) != 0 ||
            files.Status(e.rollback, rollback, false) != 0)
            return false;
        if (backup.exists || !rollback.exists) continue;
        try {
            MakeBackup(files, e, e.rollback, rollback);
        } catch (const Error&) {
            return false;
        }
    }
    for (const JournalFile& e : entries) {
        FileInfo fresh;
        if (files.Status(e.fresh, fresh, false) != 0) return false;
        if (fresh.exists && files.Rename(e.fresh, e.target) != 0) return false;
    }
    std::vector<fs::path> failed;
    SyncDirectories(files, Targets(entries), &failed, nullptr);
    if (!failed.empty()) return false;
    files.Remove(journal);
    for (const JournalFile& e : entries) RemoveIfThere(files, e.rollback);
    return true;
}

void RemoveLeftovers(FileSystem& files, const fs::path& target)
{
    for (const char* role : {"new", "old", "bak"}) RemoveIfThere(files, Sibling(target, role));
}

bool NamesThisPair(const std::vector<JournalFile>& entries, const fs::path& data,
                   const fs::path& index)
{
    if (entries.size() != 2 || entries[0].target != data || entries[1].target != index)
        return false;
    for (const JournalFile& e : entries) {
        fs::path backup = e.target;
        backup += ".bak";
        if (e.fresh != Sibling(e.target, "new") ||
            (!e.rollback.empty() && e.rollback != Sibling(e.target, "old")) ||
            (!e.backup.empty() && e.backup != backup))
            return false;
    }
    return true;
}

}  // namespace

Recovery Recover(FileSystem& files, const fs::path& data, const fs::path& index)
{
    const fs::path journal = Sibling(data, "journal");
    FileInfo info;
    if (files.Status(journal, info, false) != 0) return Recovery::Failed;
    Recovery result = Recovery::None;
    if (info.exists) {
        std::string text;
        int error = 0;
        if (!ReadJournal(files, journal, text, error)) return Recovery::Failed;
        std::vector<JournalFile> entries;
        const bool whole = ParseJournal(text, entries);
        // A journal is played only when it names this pair and the names a
        // save of it uses, so that one planted or left by another pair can
        // never move or remove any other file.
        if (whole && !NamesThisPair(entries, data, index)) return Recovery::Failed;
        if (!whole) {
            // Cut short while it was written, before any target was touched.
            if (files.Remove(journal) != 0) return Recovery::Failed;
            result = Recovery::Undone;
        } else {
            bool complete = true;
            for (const JournalFile& e : entries) {
                FileInfo fresh;
                if (files.Status(e.fresh, fresh, false) != 0) return Recovery::Failed;
                const Whole w = HasBytes(files, fresh.exists ? e.fresh : e.target, e.size, e.sum);
                if (w == Whole::Unknown) return Recovery::Failed;
                complete = complete && w == Whole::Yes;
            }
            if (complete ? !RollForward(files, entries, journal)
                         : !RollBack(files, entries, journal))
                return Recovery::Failed;
            result = complete ? Recovery::Finished : Recovery::Undone;
            for (const JournalFile& e : entries) RemoveLeftovers(files, e.target);
        }
    }
    RemoveLeftovers(files, data);
    RemoveLeftovers(files, index);
    return result;
}

std::string NeedsRecovery(const fs::path& data)
{
    return "The pair of \"" + PathText(data) +
           "\" needs recovery: a save of it was interrupted and could not be finished or undone "
           "here. Read the pair where its folder can be written, with the index file it was "
           "saved with (journal \"" +
           PathText(Sibling(data, "journal")) + "\")";
}

std::string RecoveryReport(Recovery r, const fs::path& data)
{
    if (r == Recovery::Finished)
        return "An interrupted save of \"" + PathText(data) +
               "\" was finished: the pair is as that save meant it";
    return "An interrupted save of \"" + PathText(data) +
           "\" was undone: the pair is as it was before that save";
}

}  // namespace corbelle::savepair
