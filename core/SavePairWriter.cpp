#include "core/SavePair.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Platform.h"
#include "core/SavePairBackup.h"
#include "core/SavePairCopy.h"
#include "core/SavePairFiles.h"
#include "core/SavePairJournal.h"
#include "core/SavePairRecovery.h"

namespace corbelle {

namespace fs = std::filesystem;
using namespace savepair;

namespace {

constexpr std::size_t kSlice = std::size_t{8} << 20;

// Only a hint: the file's sync still decides when it is safe.
void StartWriteback(int fd, std::uint64_t offset, std::size_t size)
{
#ifdef __linux__
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)size;
#endif
}

// The checksum of the blocks one after another, on a thread of its own for
// a large pair, so that it is taken while the file is copied and written.
// Waits for that thread on every way out.
class DataSum {
public:
    explicit DataSum(const std::vector<Block>& blocks) : m_blocks(blocks)
    {
        std::uint64_t size = 0;
        for (const Block& block : blocks) size += block.size();
        if (size < kBeside) return;
        try {
            m_beside = std::async(std::launch::async, [this] { return Sum(); });
        } catch (const std::system_error&) {
            // No thread to be had: taken when asked.
        }
    }
    std::uint64_t Value() { return m_beside.valid() ? m_beside.get() : Sum(); }

private:
    static constexpr std::uint64_t kBeside = std::uint64_t{8} << 20;
    std::uint64_t Sum() const
    {
        Checksum checksum;
        for (const Block& block : m_blocks) checksum.Add(block.data(), block.size());
        return checksum.Value();
    }
    const std::vector<Block>& m_blocks;
    std::future<std::uint64_t> m_beside;
};

// One file of the pair on its way to disk.
struct PendingFile {
    fs::path target;  // real directory and name
    FileInfo old;     // the file it replaces; old.exists false when none
    JournalFile entry;
    bool made = false;  // the fresh file exists
    bool backupMade = false;
};

std::string Refusal(const fs::path& path, const std::string& reason)
{
    return "Cannot create file \"" + PathText(path) + "\". " + Utf8ToGbk(reason);
}

// What the read found at `target`: nothing when it read no file there.
FileInfo StampOf(const fs::path& target, const PairStamp& stamp)
{
    if (target == stamp.data) return stamp.dataInfo;
    if (target == stamp.index) return stamp.indexInfo;
    return {};
}

// A save as its phases: the checks, the lock and recovery, the new files and
// the journal made and flushed, the targets replaced, then the tidying up.
class SaveTransaction {
public:
    SaveTransaction(const Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                    const SaveOptions& options)
        : m_doc(doc),
          m_dataPath(dataPath),
          m_indexPath(indexPath),
          m_options(options),
          m_files(options.files ? *options.files : SystemFiles())
    {
    }

    void CheckTargets();
    void LockAndRecover();
    void AskIfChanged();
    void Prepare();
    void ReplaceTargets();
    SaveOutcome Tidy();

private:
    std::vector<JournalFile> Entries() const { return {m_pending[0].entry, m_pending[1].entry}; }
    void MeasureOld();
    bool OnDevice(int fd, std::uint64_t device) const;
    void WriteFreshFiles();
    void KeepWaysBack();
    void MakeBackups();
    void SyncBeforeRenames();
    void Abandon();

    const Document& m_doc;
    const fs::path& m_dataPath;
    const fs::path& m_indexPath;
    const SaveOptions& m_options;
    FileSystem& m_files;
    PendingFile m_pending[2];
    PairLock m_own;
    fs::path m_journal;
    bool m_journalMade = false;
};

bool SaveTransaction::OnDevice(int fd, std::uint64_t device) const
{
    FileInfo info;
    return m_files.Info(fd, info) == 0 && info.device == device;
}

// Refuses a pair too large for its index and targets that cannot be replaced.
void SaveTransaction::CheckTargets()
{
    std::uint64_t total = 0;
    for (const auto& block : m_doc.TypeBlocks) total += block.size();
    if (total > static_cast<std::uint64_t>(INT32_MAX))
        throw Error(Refusal(m_dataPath, "数据太大，32 位的索引放不下"));

    m_pending[0].target = RealTarget(m_dataPath);
    m_pending[1].target = RealTarget(m_indexPath);
    for (PendingFile& file : m_pending) {
        if (m_files.Status(file.target, file.old, true) != 0)
            throw Error(CreateError(file.target, errno));
        if (file.old.exists && !file.old.regular)
            throw Error(Refusal(file.target, "那里已有一个不是普通文件的东西"));
        file.entry.target = file.target;
        file.entry.fresh = Sibling(file.target, "new");
        FileInfo folder;
        if (m_files.Status(Directory(file.target), folder, true) != 0)
            throw Error(CreateError(file.target, errno));
        file.entry.folderDevice = folder.device;
        file.entry.folderInode = folder.inode;
    }
    const PendingFile& a = m_pending[0];
    const PendingFile& b = m_pending[1];
    const bool sameFile =
        a.target == b.target || (a.old.exists && b.old.exists && a.old.device == b.old.device &&
                                 a.old.inode == b.old.inode);
    if (sameFile) throw Error(Refusal(m_indexPath, "数据文件和索引文件是同一个文件"));
    m_journal = Sibling(m_pending[0].target, "journal");
}

void SaveTransaction::LockAndRecover()
{
    if (!m_options.lock || !m_options.lock->Covers(m_dataPath))
        m_own = PairLock::Take(m_dataPath, true, &m_files);
    if (Recover(m_files, m_pending[0].target, m_pending[1].target).kind ==
        RecoveryOutcome::Kind::Failed)
        throw Error(NeedsRecovery(m_pending[0].target));
    // What is there now, under the lock: recovery or another save may have
    // changed it since the checks.
    for (PendingFile& file : m_pending) {
        if (m_files.Status(file.target, file.old, true) != 0)
            throw Error(CreateError(file.target, errno));
        if (file.old.exists && !file.old.regular)
            throw Error(Refusal(file.target, "那里已有一个不是普通文件的东西"));
    }
}

// A target that changed on disk since the read is written over only when the
// caller's question says so.
void SaveTransaction::AskIfChanged()
{
    if (!m_options.readAs) return;
    bool changed = false;
    for (const PendingFile& file : m_pending) {
        const PairStamp& read = *m_options.readAs;
        if (file.target == read.data || file.target == read.index)
            changed = changed || !file.old.SameState(StampOf(file.target, read));
    }
    if (changed && !(m_options.overwriteChanged && m_options.overwriteChanged()))
        throw Error(Refusal(m_dataPath, "存档在读取之后已在磁盘上被改动，没有覆盖它"));
}

// The journal names the files the save replaces as well as the new ones, so
// that recovery never takes another program's later write for either. Files
// still as the read found them have the read's checksums.
void SaveTransaction::MeasureOld()
{
    const PairStamp* read = m_options.readAs;
    for (PendingFile& file : m_pending) {
        JournalFile& e = file.entry;
        e.oldExists = file.old.exists;
        if (!e.oldExists) continue;
        e.oldSize = file.old.size;
        if (read && read->summed && file.target == read->data &&
            file.old.SameState(read->dataInfo)) {
            e.oldSum = read->dataSum;
        } else if (read && read->summed && file.target == read->index &&
                   file.old.SameState(read->indexInfo)) {
            e.oldSum = read->indexSum;
        } else {
            Content old;
            // Read in full; a file that changes size meanwhile is being written.
            const bool looked = ContentOf(m_files, file.target, {file.old.size}, old);
            if (!looked || !old.summed) throw Error(CreateError(file.target, looked ? EIO : errno));
            e.oldSize = old.size;
            e.oldSum = old.sum;
        }
    }
}

void SaveTransaction::WriteFreshFiles()
{
    // The index holds the running end of every block.
    std::vector<std::uint8_t> indexImage;
    indexImage.reserve(m_doc.TypeBlocks.size() * 4);
    std::uint32_t running = 0;
    for (const auto& block : m_doc.TypeBlocks) {
        running += static_cast<std::uint32_t>(block.size());
        AppendU32Le(indexImage, running);
    }
    // Where the file system shares blocks, the new data file copies what no
    // edit changed from the file read, where that is still as it was read.
    // Elsewhere the kernel copies every byte, which costs more than writing
    // it from memory: the file is written from memory there.
    CopySource source = CopySource::Open(m_files, m_options.readAs, m_options.changed, m_doc);
    // The data file's checksum, from memory, taken beside the copying and
    // writing: over a large pair it costs as much as the kernel's copy.
    DataSum dataSum(m_doc.TypeBlocks);
    for (int i = 0; i < 2; ++i) {
        PendingFile& file = m_pending[i];
        std::uint64_t written = 0;
        WriteNew(m_files, file.entry.fresh, file.old, file.target, file.made, [&](int fd) {
            // A large image goes out in slices, each handed to the disk as
            // soon as it is written: the sync then waits for little, and the
            // save never piles up hundreds of megabytes of dirty pages.
            auto put = [&](const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
                while (size > 0) {
                    const std::size_t n = std::min(size, kSlice);
                    WriteAll(m_files, fd, data, n, file.target);
                    StartWriteback(fd, offset, n);
                    data += n;
                    size -= n;
                    offset += n;
                }
            };
            if (i == 1) {
                put(indexImage.data(), indexImage.size(), 0);
                written = indexImage.size();
            } else if (source.Usable() && m_files.CopiesCheaply(fd) &&
                       OnDevice(fd, source.Device())) {
                source.PutBlocks(m_doc.TypeBlocks, fd, file.target, put,
                                 [fd](std::uint64_t offset, std::uint64_t size) {
                                     StartWriteback(fd, offset, static_cast<std::size_t>(size));
                                 });
                for (const auto& block : m_doc.TypeBlocks) written += block.size();
            } else {
                for (const auto& block : m_doc.TypeBlocks) {
                    put(block.data(), block.size(), written);
                    written += block.size();
                }
            }
        });
        file.entry.size = written;
        if (i == 1) {
            Checksum checksum;
            checksum.Add(indexImage.data(), indexImage.size());
            file.entry.sum = checksum.Value();
        } else {
            file.entry.sum = dataSum.Value();
        }
    }
}

void SaveTransaction::KeepWaysBack()
{
    for (PendingFile& file : m_pending) {
        if (!file.old.exists) continue;
        PlanBackup(m_files, file.entry);
        KeepWayBack(m_files, file.entry, file.old);
    }
}

void SaveTransaction::MakeBackups()
{
    for (PendingFile& file : m_pending)
        if (!file.entry.backup.empty()) {
            MakeBackup(m_files, file.entry, file.target, file.old);
            file.backupMade = true;
        }
}

void SaveTransaction::SyncBeforeRenames()
{
    int error = 0;
    std::vector<fs::path> failed;
    SyncDirectories(m_files, Targets(Entries()), &failed, &error);
    if (!failed.empty()) throw Error(CreateError(m_pending[0].target, error));
}

// Nothing is replaced yet: removes what this save made. A journal that stays
// would be played at the next read, so it goes first, and everything stays
// for that read when it cannot go. Called while the failure is being handled.
void SaveTransaction::Abandon()
{
    if (m_journalMade && m_files.Remove(m_journal) != 0) {
        try {
            throw;
        } catch (const Error& e) {
            throw Error(e.Text() + ". " + NeedsRecovery(m_pending[0].target));
        }
    }
    for (PendingFile& file : m_pending) {
        if (file.made) m_files.Remove(file.entry.fresh);
        RemoveIfThere(m_files, file.entry.rollback);
        if (file.backupMade) RemoveIfThere(m_files, file.entry.backup);
    }
}

// Everything the renames need reaches the disk before any target is touched:
// the new files, the ways back, the journal that names them, the backups.
void SaveTransaction::Prepare()
{
    try {
        MeasureOld();
        WriteFreshFiles();
        KeepWaysBack();
        WriteJournal(m_files, m_journal, Entries(), m_journalMade);
        MakeBackups();
        SyncBeforeRenames();
    } catch (...) {
        Abandon();
        throw;
    }
}

void SaveTransaction::ReplaceTargets()
{
    for (PendingFile& file : m_pending) {
        if (m_files.Rename(file.entry.fresh, file.target) == 0) continue;
        const std::string error = CreateError(file.target, errno);
        if (!UndoSave(m_files, Entries(), m_journal))
            throw Error(error + ". " + NeedsRecovery(m_pending[0].target));
        throw Error(error);
    }
}

// The save is complete: what follows only tidies up, and says what it could not.
SaveOutcome SaveTransaction::Tidy()
{
    SaveOutcome outcome;
    outcome.written.data = m_pending[0].target;
    outcome.written.index = m_pending[1].target;
    m_files.Status(m_pending[0].target, outcome.written.dataInfo, true);
    m_files.Status(m_pending[1].target, outcome.written.indexInfo, true);
    // What this save wrote, so that the next one names it without reading it.
    outcome.written.summed = true;
    outcome.written.dataSum = m_pending[0].entry.sum;
    outcome.written.indexSum = m_pending[1].entry.sum;
    const std::string done = "存档已保存，但";
    std::vector<fs::path> unsynced;
    int error = 0;
    SyncDirectories(m_files, Targets(Entries()), &unsynced, &error);
    for (const fs::path& directory : unsynced)
        outcome.warnings.push_back(Utf8ToGbk(done + "文件夹 \"" + Utf8FromPath(directory) +
                                             "\" 没能写入磁盘（" + std::strerror(error) +
                                             "）：此刻断电可能丢失这次保存"));
    if (m_files.Remove(m_journal) != 0)
        outcome.warnings.push_back(Utf8ToGbk(done + "它的保存日志 \"" + Utf8FromPath(m_journal) +
                                             "\" 没能删除（" + std::strerror(errno) +
                                             "）；下次读取这个存档时会删除它"));
    for (PendingFile& file : m_pending)
        if (!file.entry.rollback.empty() && m_files.Remove(file.entry.rollback) != 0)
            outcome.warnings.push_back(Utf8ToGbk(done + "\"" + Utf8FromPath(file.entry.rollback) +
                                                 "\" 没能删除（" + std::strerror(errno) +
                                                 "）；下次保存或读取这个存档时会删除它"));
    return outcome;
}

}  // namespace

SaveOutcome WriteSavePair(const Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                          const SaveOptions& options)
{
    SaveTransaction save(doc, dataPath, indexPath, options);
    save.CheckTargets();
    save.LockAndRecover();
    save.AskIfChanged();
    save.Prepare();
    save.ReplaceTargets();
    return save.Tidy();
}

}  // namespace corbelle
