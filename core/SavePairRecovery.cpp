#include "core/SavePairRecovery.h"

#include <cerrno>
#include <string>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Platform.h"
#include "core/SavePairBackup.h"
#include "core/SavePairFiles.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;
using Kind = RecoveryOutcome::Kind;

namespace {

void RemoveLeftovers(FileSystem& files, const fs::path& target)
{
    for (const char* role : {"new", "old", "bak"}) RemoveIfThere(files, Sibling(target, role));
}

fs::path BackupOf(const fs::path& target)
{
    fs::path backup = target;
    backup += ".bak";
    return backup;
}

// Whether every name an entry gives is one a save of its target uses.
bool NamesItsOwn(const JournalFile& e)
{
    return e.fresh == Sibling(e.target, "new") &&
           (e.rollback.empty() || e.rollback == Sibling(e.target, "old")) &&
           (e.backup.empty() || e.backup == BackupOf(e.target)) &&
           (e.oldExists || (e.rollback.empty() && e.backup.empty()));
}

// A journal of the first format names whole paths: one whose names are this
// pair's, in another folder, is of this pair moved with its folder.
void MoveToPair(std::vector<JournalFile>& entries, const fs::path& data, const fs::path& index)
{
    if (entries.size() != 2 || entries[0].oldKnown || entries[0].target == data) return;
    if (entries[0].target.filename() != data.filename() ||
        entries[1].target.filename() != index.filename() ||
        (entries[0].target.parent_path() == entries[1].target.parent_path()) !=
            (data.parent_path() == index.parent_path()))
        return;
    for (int i = 0; i < 2; ++i) {
        JournalFile& e = entries[static_cast<std::size_t>(i)];
        if (!NamesItsOwn(e)) return;
        e.target = i == 0 ? data : index;
        e.fresh = Sibling(e.target, "new");
        if (!e.rollback.empty()) e.rollback = Sibling(e.target, "old");
        if (!e.backup.empty()) e.backup = BackupOf(e.target);
    }
}

// A journal is played only when it is of this data file and every name it
// gives is one a save of its targets uses, the index being this read's or one
// beside the data file: so a journal planted or left by another pair never
// moves or removes any other file.
bool OfThisPair(const std::vector<JournalFile>& entries, const fs::path& data,
                const fs::path& index)
{
    if (entries.size() != 2 || entries[0].target != data || entries[1].target == data) return false;
    const fs::path& other = entries[1].target;
    if (other != index && other.parent_path() != data.parent_path()) return false;
    for (const JournalFile& e : entries)
        if (!NamesItsOwn(e)) return false;
    return true;
}

// One entry of a journal against what is on disk now.
struct Found {
    enum class Target { Old, New, Other } target = Target::Other;
    bool freshWhole = false;     // the new file, not yet renamed, is whole
    bool rollbackWhole = false;  // the way back holds the old file
};

// False when something cannot be looked at. An entry of the first format
// learns the old file from its way back, which holds it.
bool Look(FileSystem& files, JournalFile& e, Found& found)
{
    Content rollback;
    if (!e.rollback.empty() && !ContentOf(files, e.rollback, {e.oldSize}, rollback)) return false;
    if (!e.oldKnown && rollback.regular && e.oldExists) {
        if (!ContentOf(files, e.rollback, {rollback.size}, rollback)) return false;
        e.oldSize = rollback.size;
        e.oldSum = rollback.sum;
        e.oldKnown = true;
    } else if (!e.oldKnown && !e.oldExists) {
        e.oldKnown = true;
    }
    found.rollbackWhole =
        e.oldKnown && e.oldExists && rollback.Is(true, e.oldSize, e.oldSum) && !e.rollback.empty();
    Content target;
    Content fresh;
    if (!ContentOf(files, e.target, {e.size, e.oldSize}, target) ||
        !ContentOf(files, e.fresh, {e.size}, fresh))
        return false;
    found.freshWhole = fresh.Is(true, e.size, e.sum);
    if (target.Is(true, e.size, e.sum))
        found.target = Found::Target::New;
    else if (e.oldKnown && target.Is(e.oldExists, e.oldSize, e.oldSum))
        found.target = Found::Target::Old;
    return true;
}

// Repeats the renames an interrupted save did not make, after the backups it
// meant to make; false when a step fails.
bool RollForward(FileSystem& files, const std::vector<JournalFile>& entries,
                 const std::vector<Found>& found, const fs::path& journal)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalFile& e = entries[i];
        if (e.backup.empty() || Exists(files, e.backup)) continue;
        const bool fromTarget = found[i].target == Found::Target::Old;
        if (!found[i].rollbackWhole && !fromTarget) continue;
        const fs::path& from = found[i].rollbackWhole ? e.rollback : e.target;
        FileInfo like;
        if (files.Status(from, like, false) != 0) return false;
        try {
            MakeBackup(files, e, from, like);
        } catch (const Error&) {
            return false;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (found[i].target == Found::Target::Old &&
            files.Rename(entries[i].fresh, entries[i].target) != 0)
            return false;
    std::vector<fs::path> failed;
    SyncDirectories(files, Targets(entries), &failed, nullptr);
    if (!failed.empty()) return false;
    files.Remove(journal);
    return true;
}

// Puts back each target the save replaced, from its way back, and removes the
// backups it made, which hold the old files that are back in place.
bool RollBack(FileSystem& files, const std::vector<JournalFile>& entries,
              const std::vector<Found>& found, const fs::path& journal)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (found[i].target == Found::Target::New &&
            files.Rename(entries[i].rollback, entries[i].target) != 0)
            return false;
    std::vector<fs::path> failed;
    SyncDirectories(files, Targets(entries), &failed, nullptr);
    if (!failed.empty()) return false;
    for (const JournalFile& e : entries)
        if (!e.backup.empty() && HasBytes(files, e.backup, e.oldSize, e.oldSum) == Whole::Yes)
            files.Remove(e.backup);
    files.Remove(journal);
    return true;
}

// Plays a whole journal of this pair by what is on disk.
RecoveryOutcome Play(FileSystem& files, std::vector<JournalFile> entries, const fs::path& journal)
{
    RecoveryOutcome outcome;
    std::vector<Found> found(entries.size());
    bool forward = true;
    bool back = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!Look(files, entries[i], found[i])) return {Kind::Failed, {}, {}};
        const Found& f = found[i];
        if (f.target == Found::Target::Other) outcome.changedElsewhere.push_back(entries[i].target);
        forward = forward && (f.target == Found::Target::New ||
                              (f.target == Found::Target::Old && f.freshWhole));
        back = back && (f.target == Found::Target::Old ||
                        (f.target == Found::Target::New && f.rollbackWhole));
    }
    if (outcome.changedElsewhere.empty() && forward) {
        outcome.kind = RollForward(files, entries, found, journal) ? Kind::Finished : Kind::Failed;
    } else if (outcome.changedElsewhere.empty() && back) {
        outcome.kind = RollBack(files, entries, found, journal) ? Kind::Undone : Kind::Failed;
    } else {
        // Another program's newer files, or a save neither whole nor undoable:
        // the pair stays as it is found, with its backups.
        outcome.kind = files.Remove(journal) == 0 ? Kind::LeftAsIs : Kind::Failed;
    }
    if (outcome.kind != Kind::Failed)
        for (const JournalFile& e : entries) RemoveLeftovers(files, e.target);
    return outcome;
}

// A journal that is not this pair's is renamed beside it, never played.
bool PutAside(FileSystem& files, const fs::path& journal, fs::path& aside)
{
    for (int n = 1; n < 1000; ++n) {
        aside = journal;
        aside += n == 1 ? std::string(".foreign") : ".foreign." + std::to_string(n);
        FileInfo info;
        if (files.Status(aside, info, false) != 0) return false;
        if (!info.exists) return files.Rename(journal, aside) == 0;
    }
    return false;
}

}  // namespace

RecoveryOutcome Recover(FileSystem& files, const fs::path& data, const fs::path& index)
{
    const fs::path journal = Sibling(data, "journal");
    FileInfo info;
    if (files.Status(journal, info, false) != 0) return {Kind::Failed, {}, {}};
    RecoveryOutcome outcome;
    if (info.exists) {
        std::string text;
        int error = 0;
        std::vector<JournalFile> entries;
        JournalKind kind = JournalKind::Foreign;
        if (info.regular) {
            if (!ReadJournal(files, journal, text, error)) return {Kind::Failed, {}, {}};
            kind = ParseJournal(text, Directory(journal), entries);
            MoveToPair(entries, data, index);
            if (kind == JournalKind::Whole && !OfThisPair(entries, data, index))
                kind = JournalKind::Foreign;
        }
        if (kind == JournalKind::Foreign) {
            if (!PutAside(files, journal, outcome.foreign)) return {Kind::Failed, {}, {}};
        } else if (kind == JournalKind::CutShort) {
            if (files.Remove(journal) != 0) return {Kind::Failed, {}, {}};
            outcome.kind = Kind::Abandoned;
        } else {
            outcome = Play(files, entries, journal);
            if (outcome.kind == Kind::Failed) return outcome;
        }
    }
    RemoveLeftovers(files, data);
    RemoveLeftovers(files, index);
    return outcome;
}

bool UndoSave(FileSystem& files, const std::vector<JournalFile>& entries, const fs::path& journal)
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
    std::vector<fs::path> failed;
    SyncDirectories(files, Targets(entries), &failed, nullptr);
    if (!failed.empty()) return false;
    for (const JournalFile& e : entries) RemoveIfThere(files, e.backup);
    files.Remove(journal);
    return true;
}

std::string NeedsRecovery(const fs::path& data)
{
    return Utf8ToGbk("存档 \"" + Utf8FromPath(data) +
                     "\" 需要恢复：它的一次保存被中断了，这里无法完成也无法撤销那次保存。"
                     "请在能写入它所在文件夹的地方读取这个存档（保存日志 \"" +
                     Utf8FromPath(Sibling(data, "journal")) + "\"）");
}

std::vector<std::string> RecoveryReport(const RecoveryOutcome& outcome, const fs::path& data)
{
    std::vector<std::string> texts;
    const std::string pair = "存档 \"" + Utf8FromPath(data) + "\" ";
    if (!outcome.foreign.empty())
        texts.push_back("发现一个不属于这个存档的保存日志，已改名为 " +
                        Utf8FromPath(outcome.foreign) + "，没有执行");
    for (const fs::path& file : outcome.changedElsewhere)
        texts.push_back("存档文件 " + Utf8FromPath(file.filename()) +
                        " 在一次中断的保存之后被其他程序改过，已原样保留");
    switch (outcome.kind) {
        case Kind::Finished:
            texts.push_back("一次中断的保存已完成：" + pair + "是那次保存要写成的样子");
            break;
        case Kind::Undone:
            texts.push_back("一次中断的保存已撤销：" + pair + "是那次保存之前的样子");
            break;
        case Kind::Abandoned:
            texts.push_back("一次中断的保存在改动存档之前就停下了：" + pair +
                            "是那次保存之前的样子，它留下的文件已删除");
            break;
        case Kind::LeftAsIs:
            if (outcome.changedElsewhere.empty())
                texts.push_back("一次中断的保存既不能完成也不能撤销：" + pair +
                                "已原样保留，它留下的文件已删除");
            break;
        case Kind::None:
        case Kind::Failed:
            break;
    }
    for (std::string& text : texts) text = Utf8ToGbk(text);
    return texts;
}

}  // namespace corbelle::savepair
