/*
 * Keeps the old bytes of a file about to be replaced under other names. A hard link is tried
 * first; where it fails, the bytes are copied through WriteNew and CopyInto. PlanBackup comes
 * before MakeBackup, which uses the name it left in the entry.
 */
#include "core/SavePairBackup.h"

#include <cerrno>

#include "core/Error.h"
#include "core/SavePairFiles.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

void PlanBackup(FileSystem& files, JournalFile& entry)
{
    fs::path backup = entry.target;
    backup += ".bak";
    FileInfo info;
    if (files.Status(backup, info, false) != 0) throw Error(CreateError(backup, errno));
    if (!info.exists) entry.backup = backup;
}

void MakeBackup(FileSystem& files, const JournalFile& entry, const fs::path& from,
                const FileInfo& like)
{
    // An existing backup counts as success, so it is left alone; any other failure falls through
    // to the copy.
    if (files.Link(from, entry.backup) == 0 || errno == EEXIST) return;
    // A copy left by an interrupted save or recovery is ours, under the lock.
    const fs::path copy = Sibling(entry.target, "bak");
    RemoveIfThere(files, copy);
    bool made = false;
    try {
        WriteNew(files, copy, like, entry.backup, made,
                 [&](int fd) { CopyInto(files, from, fd, entry.backup); });
        // Renamed only once WriteNew has flushed and closed the copy, so the backup's name never
        // shows half a file.
        if (files.Rename(copy, entry.backup) != 0) throw Error(CreateError(entry.backup, errno));
    } catch (...) {
        if (made) files.Remove(copy);
        throw;
    }
}

void KeepWayBack(FileSystem& files, JournalFile& entry, const FileInfo& old)
{
    const fs::path rollback = Sibling(entry.target, "old");
    entry.rollback = rollback;
    if (files.Link(entry.target, rollback) == 0) return;
    bool made = false;
    try {
        WriteNew(files, rollback, old, rollback, made,
                 [&](int fd) { CopyInto(files, entry.target, fd, rollback); });
    } catch (...) {
        // A file already created stays named in the entry, so the caller can still find it.
        if (!made) entry.rollback.clear();
        throw;
    }
}

}  // namespace corbelle::savepair
