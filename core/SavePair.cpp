#include "core/SavePair.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSlice = std::size_t{8} << 20;

// Closes a handle of the file layer on every path out.
class Handle {
public:
    Handle(FileSystem& files, int fd) : m_files(&files), m_fd(fd) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_files(other.m_files), m_fd(other.m_fd) { other.m_fd = -1; }
    int Get() const { return m_fd; }
    int Close()
    {
        int result = 0;
        if (m_fd >= 0) result = m_files->Close(m_fd);
        m_fd = -1;
        return result;
    }
    // Hands the open file over to the caller.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    FileSystem* m_files;
    int m_fd;
};

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(FileSystem& files, int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const long got = files.Read(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Reads `size` bytes at `offset` into an empty block. The block is filled
// slice by slice, so that each slice is zeroed and read while it is in the
// cache rather than the whole block being zeroed first; a large block asks
// for huge pages, which cuts its page faults by a factor of 512.
bool ReadBlock(FileSystem& files, int fd, Block& block, std::size_t size, std::uint64_t offset)
{
    constexpr std::size_t kReadSlice = std::size_t{256} << 10;
    block.reserve(size);
#ifdef __linux__
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size >= 4 * kHugePage) {
        const auto from = reinterpret_cast<std::uintptr_t>(block.data());
        const std::uintptr_t aligned = (from + 4095) & ~std::uintptr_t{4095};
        ::madvise(reinterpret_cast<void*>(aligned), size - (aligned - from), MADV_HUGEPAGE);
    }
#endif
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kReadSlice, size - done);
        block.resize(done + n);
        if (!ReadAt(files, fd, block.data() + done, n, offset + done)) return false;
        done += n;
    }
    return true;
}

// Error texts are GBK like every text the user sees; paths here are UTF-8.
std::string PathText(const fs::path& path)
{
    return Utf8ToGbk(path.string());
}

std::string CreateError(const fs::path& path, int error)
{
    return "Cannot create file \"" + PathText(path) + "\". " + std::strerror(error);
}

// A fast checksum of a file's bytes, to tell a whole new file from a torn one
// when an interrupted save is recovered.
class Checksum {
public:
    void Add(const std::uint8_t* data, std::size_t size)
    {
        for (; size > 0 && m_filled != 0; ++data, --size) AddByte(*data);
        // Whole words at a time: the same value as byte by byte, on any machine.
        for (; size >= 8; data += 8, size -= 8) {
            m_word = LoadU32Le(data) | (std::uint64_t{LoadU32Le(data + 4)} << 32);
            Mix();
        }
        for (; size > 0; ++data, --size) AddByte(*data);
    }
    std::uint64_t Value() const
    {
        Checksum last = *this;
        last.m_word ^= std::uint64_t{last.m_filled} << 56;
        last.Mix();
        return last.m_hash;
    }

private:
    void AddByte(std::uint8_t byte)
    {
        m_word |= std::uint64_t{byte} << (8 * m_filled);
        if (++m_filled == 8) Mix();
    }
    void Mix()
    {
        m_hash = (m_hash ^ m_word) * 0x9E3779B97F4A7C15u;
        m_hash ^= m_hash >> 29;
        m_word = 0;
        m_filled = 0;
    }
    std::uint64_t m_hash = 0x6A09E667F3BCC908u;
    std::uint64_t m_word = 0;
    unsigned m_filled = 0;
};

// The names a save uses beside a target: hidden, tied to the target's name,
// and fixed, so that a leftover of an interrupted save is recognised by the
// next save or read of the pair. The lock keeps two saves from sharing them.
fs::path Sibling(const fs::path& target, const char* role)
{
    return target.parent_path() / ("." + target.filename().string() + ".corbelle-" + role);
}

fs::path Directory(const fs::path& target)
{
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// What a path will name: the real directory and the name, through a symbolic
// link at the name to the file it points to. Raises Error for a path that
// names no file in an existing directory.
fs::path RealTarget(const fs::path& path)
{
    if (path.empty() || path.filename().empty() || path.filename() == "." ||
        path.filename() == "..")
        throw Error(CreateError(path, path.empty() ? ENOENT : EISDIR));
    std::error_code ec;
    const fs::path directory = fs::canonical(Directory(path), ec);
    if (ec) throw Error(CreateError(path, ec.value()));
    fs::path real = directory / path.filename();
    if (fs::is_symlink(fs::symlink_status(real, ec))) {
        const fs::path resolved = fs::canonical(real, ec);
        if (!ec) real = resolved;
    }
    return real;
}

bool Exists(FileSystem& files, const fs::path& path)
{
    FileInfo info;
    return files.Status(path, info, false) != 0 || info.exists;
}

void RemoveIfThere(FileSystem& files, const fs::path& path)
{
    if (!path.empty() && Exists(files, path)) files.Remove(path);
}

enum class Whole { Yes, No, Unknown };

// Whether `path` holds exactly the bytes a journal names.
Whole HasBytes(FileSystem& files, const fs::path& path, std::uint64_t size, std::uint64_t sum)
{
    FileInfo info;
    if (files.Status(path, info, false) != 0) return Whole::Unknown;
    if (!info.exists || !info.regular || info.size != size) return Whole::No;
    Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
    if (fd.Get() < 0) return Whole::Unknown;
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(size, std::uint64_t{1} << 20));
    Checksum checksum;
    for (std::uint64_t done = 0; done < size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        if (!ReadAt(files, fd.Get(), buffer.data(), n, done)) return Whole::Unknown;
        checksum.Add(buffer.data(), n);
        done += n;
    }
    return checksum.Value() == sum ? Whole::Yes : Whole::No;
}

// One file of a save as its journal names it.
struct JournalFile {
    fs::path target;    // real directory and name
    fs::path fresh;     // the new file, whole and flushed, until renamed over the target
    fs::path rollback;  // a second name (or copy) of the replaced file; empty when none existed
    fs::path backup;    // a NAME.bak this save made; empty when it made none
    std::uint64_t size = 0;
    std::uint64_t sum = 0;
};

constexpr const char* kJournalHead = "corbelle save journal 1";

std::string HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so that an empty name stays a field
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.empty() || text[0] != 'x' || text.size() % 2 != 1) return false;
    bytes.clear();
    for (std::size_t i = 1; i < text.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

std::uint64_t TextSum(const std::string& text)
{
    Checksum checksum;
    checksum.Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return checksum.Value();
}

std::string JournalText(const std::vector<JournalFile>& entries)
{
    std::string text = std::string(kJournalHead) + "\n";
    for (const JournalFile& e : entries)
        text += "file " + HexText(e.target.string()) + " " + HexText(e.fresh.string()) + " " +
                HexText(e.rollback.string()) + " " + HexText(e.backup.string()) + " " +
                std::to_string(e.size) + " " + std::to_string(e.sum) + "\n";
    return text + "end " + std::to_string(TextSum(text)) + "\n";
}

// False for a journal that is not whole: one cut short while it was written,
// before the save touched any target.
bool ParseJournal(const std::string& text, std::vector<JournalFile>& entries)
{
    const std::size_t endAt = text.rfind("end ");
    if (endAt == std::string::npos || text.empty() || text.back() != '\n') return false;
    const std::string body = text.substr(0, endAt);
    if (text.substr(endAt) != "end " + std::to_string(TextSum(body)) + "\n") return false;
    std::size_t at = 0;
    bool first = true;
    entries.clear();
    while (at < body.size()) {
        const std::size_t eol = body.find('\n', at);
        if (eol == std::string::npos) return false;
        const std::string line = body.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            if (line != kJournalHead) return false;
            first = false;
            continue;
        }
        std::vector<std::string> words;
        for (std::size_t from = 0; from <= line.size();) {
            std::size_t space = line.find(' ', from);
            if (space == std::string::npos) space = line.size();
            words.push_back(line.substr(from, space - from));
            from = space + 1;
        }
        std::string names[4];
        if (words.size() != 7 || words[0] != "file") return false;
        for (int i = 0; i < 4; ++i)
            if (!FromHex(words[1 + i], names[i])) return false;
        JournalFile e;
        e.target = names[0];
        e.fresh = names[1];
        e.rollback = names[2];
        e.backup = names[3];
        try {
            e.size = std::stoull(words[5]);
            e.sum = std::stoull(words[6]);
        } catch (const std::exception&) {
            return false;
        }
        if (e.target.empty() || e.fresh.empty()) return false;
        entries.push_back(e);
    }
    return !first && !entries.empty();
}

// Reads a journal; false when there is none or it cannot be read.
bool ReadJournal(FileSystem& files, const fs::path& path, std::string& text, int& error)
{
    error = 0;
    Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
    FileInfo info;
    if (fd.Get() < 0 || files.Info(fd.Get(), info) != 0) {
        error = errno;
        return false;
    }
    // Journals are small; a big file under this name is not one of ours to trust.
    const std::uint64_t size = std::min<std::uint64_t>(info.size, 1 << 16);
    text.assign(static_cast<std::size_t>(size), '\0');
    if (!ReadAt(files, fd.Get(), reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0)) {
        error = errno ? errno : EIO;
        return false;
    }
    return true;
}

unsigned NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(0666 & ~mask);
}

void WriteAll(FileSystem& files, int fd, const std::uint8_t* data, std::size_t size,
              const fs::path& target)
{
    while (size > 0) {
        const long wrote = files.Write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw Error(CreateError(target, wrote < 0 ? errno : EIO));
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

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

// One file of the pair on its way to disk.
struct PendingFile {
    fs::path target;  // real directory and name
    FileInfo old;     // the file it replaces; old.exists false when none
    JournalFile entry;
    bool made = false;  // the fresh file exists
    bool backupMade = false;
};

// A new file named `name`, owned and moded as `like`, filled by `fill`, flushed.
template <typename Fill>
void WriteNew(FileSystem& files, const fs::path& name, const FileInfo& like, const fs::path& target,
              bool& made, Fill fill)
{
    Handle fd(files, files.Open(name, FileSystem::OpenFor::NewFile, 0600));
    if (fd.Get() < 0) throw Error(CreateError(target, errno));
    made = true;
    FileInfo owner = like;
    if (!like.exists) {
        if (files.Info(fd.Get(), owner) != 0) throw Error(CreateError(target, errno));
        owner.mode = NewFileMode();
    }
    if (files.SetOwnerAndMode(fd.Get(), owner) != 0) throw Error(CreateError(target, errno));
    fill(fd.Get());
    if (files.Sync(fd.Get()) != 0) throw Error(CreateError(target, errno));
    if (fd.Close() != 0) throw Error(CreateError(target, errno));
}

void CopyInto(FileSystem& files, const fs::path& from, int to, const fs::path& target)
{
    Handle in(files, files.Open(from, FileSystem::OpenFor::Reading, 0));
    if (in.Get() < 0 || files.Copy(in.Get(), to) < 0) throw Error(CreateError(target, errno));
}

// A way back to a file about to be replaced: a second name where the file
// system has hard links, else a flushed copy.
void KeepWayBack(FileSystem& files, PendingFile& file)
{
    const fs::path rollback = Sibling(file.target, "old");
    file.entry.rollback = rollback;
    if (files.Link(file.target, rollback) == 0) return;
    bool made = false;
    try {
        WriteNew(files, rollback, file.old, rollback, made,
                 [&](int fd) { CopyInto(files, file.target, fd, rollback); });
    } catch (...) {
        if (!made) file.entry.rollback.clear();
        throw;
    }
}

// NAME.bak keeps the file as it was before the first save that made it: the
// journal names the one this save is to make, so that an interrupted save
// makes it or removes it with the rest.
void PlanBackup(FileSystem& files, PendingFile& file)
{
    fs::path backup = file.target;
    backup += ".bak";
    FileInfo info;
    if (files.Status(backup, info, false) != 0) throw Error(CreateError(backup, errno));
    if (!info.exists) file.entry.backup = backup;
}

// Makes the backup a journal names from `from`, a name of the old file.
void MakeBackup(FileSystem& files, const JournalFile& entry, const fs::path& from,
                const FileInfo& like)
{
    if (files.Link(from, entry.backup) == 0 || errno == EEXIST) return;
    const fs::path copy = Sibling(entry.target, "bak");
    bool made = false;
    try {
        WriteNew(files, copy, like, entry.backup, made,
                 [&](int fd) { CopyInto(files, from, fd, entry.backup); });
        if (files.Rename(copy, entry.backup) != 0) throw Error(CreateError(entry.backup, errno));
    } catch (...) {
        if (made) files.Remove(copy);
        throw;
    }
}

void SyncDirectories(FileSystem& files, const std::vector<JournalFile>& entries,
                     std::vector<fs::path>* failed, int* error)
{
    std::vector<fs::path> done;
    for (const JournalFile& e : entries) {
        const fs::path directory = Directory(e.target);
        if (std::find(done.begin(), done.end(), directory) != done.end()) continue;
        done.push_back(directory);
        if (files.SyncDirectory(directory) != 0) {
            if (error) *error = errno;
            if (failed) failed->push_back(directory);
        }
    }
}

// Puts every target back as it was before the save and removes what the save
// made. False, with the journal kept, when a target cannot be put back: the
// next read tries again.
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
    SyncDirectories(files, entries, &failed, &error);
    if (!failed.empty()) return false;
    for (const JournalFile& e : entries) RemoveIfThere(files, e.backup);
    files.Remove(journal);
    return true;
}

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
    SyncDirectories(files, entries, &failed, nullptr);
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

enum class Recovery { None, Finished, Undone, Failed };

// Finishes or undoes a save of the pair that was interrupted, and removes the
// leftovers of one. Only under the pair's lock, so that a save still running
// is never mistaken for an interrupted one.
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

bool ChangedSinceRead(FileSystem& files, const PendingFile& file, const PairStamp& stamp)
{
    for (const auto& [path, info] :
         {std::pair{&stamp.data, &stamp.dataInfo}, std::pair{&stamp.index, &stamp.indexInfo}}) {
        if (*path != file.target) continue;
        FileInfo now;
        if (files.Status(file.target, now, true) != 0) return true;
        if (!now.SameState(*info)) return true;
    }
    return false;
}

}  // namespace

PairLock::~PairLock()
{
    Release();
}

PairLock::PairLock(PairLock&& other) noexcept
    : m_files(other.m_files), m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

PairLock& PairLock::operator=(PairLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_files = other.m_files;
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

PairLock PairLock::Take(const fs::path& dataPath, bool required, FileSystem* filesIn, int waitMs)
{
    FileSystem& files = filesIn ? *filesIn : SystemFiles();
    const fs::path real = RealTarget(dataPath);
    const fs::path path = Sibling(real, "lock");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int fd = files.Open(path, FileSystem::OpenFor::LockFile, 0666);
        if (fd < 0 && !required && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // A folder this program cannot write: nothing saves here through
            // it, and a lock file someone else made still locks.
            fd = files.Open(path, FileSystem::OpenFor::Reading, 0);
            if (fd < 0) return PairLock();
        }
        if (fd < 0) throw Error(CreateError(path, errno));
        Handle handle(files, fd);
        if (files.TryLock(fd) != 0) {
            if (errno != EWOULDBLOCK && errno != EAGAIN) {
                if (!required) return PairLock();
                throw Error(CreateError(path, errno));
            }
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error("The pair of \"" + PathText(real) +
                            "\" is in use by another program: it stayed locked for " +
                            std::to_string(waitMs / 1000.0).substr(0, 3) + " s");
            handle.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // A holder removes the lock file as it lets go; a lock on a file that
        // is no longer there keeps nobody out, so take the new one instead.
        FileInfo held;
        FileInfo named;
        if (files.Info(fd, held) != 0 || files.Status(path, named, false) != 0)
            throw Error(CreateError(path, errno));
        if (!named.exists || named.device != held.device || named.inode != held.inode) continue;
        PairLock lock;
        lock.m_files = &files;
        lock.m_fd = fd;
        lock.m_path = path;
        (void)handle.Release();
        return lock;
    }
}

bool PairLock::Covers(const fs::path& dataPath) const
{
    if (!Held()) return false;
    try {
        return Sibling(RealTarget(dataPath), "lock") == m_path;
    } catch (const Error&) {
        return false;
    }
}

void PairLock::Release()
{
    if (m_fd < 0) return;
    // Removed while still held, so that a waiter that got the old file retries.
    m_files->Remove(m_path);
    m_files->Close(m_fd);
    m_fd = -1;
}

PairReader::~PairReader()
{
    Close();
}

PairReader::PairReader(PairReader&& other) noexcept
    : m_files(other.m_files),
      m_fd(std::exchange(other.m_fd, -1)),
      m_lock(std::move(other.m_lock)),
      m_lockUsed(std::exchange(other.m_lockUsed, nullptr)),
      m_ends(std::move(other.m_ends)),
      m_stamp(std::move(other.m_stamp))
{
}

PairReader& PairReader::operator=(PairReader&& other) noexcept
{
    if (this != &other) {
        Close();
        m_files = other.m_files;
        m_fd = std::exchange(other.m_fd, -1);
        m_lock = std::move(other.m_lock);
        m_lockUsed = std::exchange(other.m_lockUsed, nullptr);
        m_ends = std::move(other.m_ends);
        m_stamp = std::move(other.m_stamp);
    }
    return *this;
}

void PairReader::Close()
{
    if (m_fd >= 0) m_files->Close(m_fd);
    m_fd = -1;
}

void PairReader::Read(std::uint8_t* data, std::size_t size, std::uint64_t offset) const
{
    if (m_fd < 0 || !ReadAt(*m_files, m_fd, data, size, offset)) throw Error("Stream read error");
}

bool PairReader::Open(const Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                      Messages& messages, const ReadOptions& options)
{
    Close();
    m_lock.Release();
    m_lockUsed = nullptr;
    m_ends.clear();
    FileSystem& files = options.files ? *options.files : SystemFiles();
    m_files = &files;
    const int typeCount = doc.TypeCount();
    if (typeCount < 1) {
        messages.Show("No match of Types????");
        return false;
    }

    // A path that names no file of a real folder fails below, as any missing file.
    fs::path realData, realIndex;
    try {
        realData = RealTarget(dataPath);
        realIndex = RealTarget(indexPath);
    } catch (const Error&) {
        realData.clear();
    }
    if (!realData.empty()) {
        const PairLock* lock = options.lock;
        if (!lock || !lock->Covers(dataPath)) {
            try {
                m_lock = PairLock::Take(dataPath, false, &files);
            } catch (const Error& e) {
                messages.Show(e.Text());
                return false;
            }
            lock = &m_lock;
        } else {
            m_lockUsed = lock;
        }
        if (lock->Held()) {
            const Recovery r = Recover(files, realData, realIndex);
            if (r == Recovery::Failed) {
                messages.Show(NeedsRecovery(realData));
                return false;
            }
            if (r != Recovery::None) messages.Show(RecoveryReport(r, realData));
        } else if (Exists(files, Sibling(realData, "journal"))) {
            messages.Show(NeedsRecovery(realData));
            return false;
        }
    }

    auto openRegular = [&files](const fs::path& path) {
        if (path.empty()) return Handle(files, -1);
        Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
        FileInfo info;
        if (fd.Get() < 0 || files.Info(fd.Get(), info) != 0 || !info.regular)
            return Handle(files, -1);
        return fd;
    };
    Handle data = openRegular(dataPath);
    Handle index = openRegular(indexPath);
    if (data.Get() < 0 || index.Get() < 0) {
        messages.Show("Failed in Opening Files");
        return false;
    }
    FileInfo dataInfo;
    FileInfo indexInfo;
    files.Info(data.Get(), dataInfo);
    files.Info(index.Get(), indexInfo);

    const std::uint64_t indexSize = indexInfo.size;
    if (indexSize != 4u * static_cast<std::uint64_t>(typeCount)) {
        messages.Show("Invalid length of IDX file");
        return false;
    }
    std::vector<std::uint8_t> indexImage(indexSize);
    if (!ReadAt(files, index.Get(), indexImage.data(), indexImage.size(), 0))
        throw Error("Stream read error");

    const auto dataSize = static_cast<std::int64_t>(dataInfo.size);
    if (LoadI32Le(&indexImage[4 * static_cast<std::size_t>(typeCount - 1)]) != dataSize) {
        messages.Show("Invalid length of GRP file");
        return false;
    }

    // Every type is checked before anything is read, so a rejected pair never
    // leaves a document mixing two saves.
    std::vector<std::int64_t> ends(static_cast<std::size_t>(typeCount));
    std::int64_t start = 0;
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t end = LoadI32Le(&indexImage[4 * static_cast<std::size_t>(i)]);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[i];
        const bool whole = size > 0 ? span % size == 0 : span == 0;
        if (span < 0 || end > dataSize || !whole) {
            messages.Show("Invalid block of Type: " + std::to_string(i));
            return false;
        }
        ends[i] = end;
        start = end;
    }
    m_ends = std::move(ends);
    m_stamp = PairStamp{realData, realIndex, dataInfo, indexInfo};
    m_fd = data.Release();
    return true;
}

bool LoadSavePair(Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                  Messages& messages, const ReadOptions& options)
{
    PairReader reader;
    if (!reader.Open(doc, dataPath, indexPath, messages, options)) return false;
    const int typeCount = doc.TypeCount();
    std::vector<Block> blocks(static_cast<std::size_t>(typeCount));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(typeCount), 0);
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t start = reader.Start(i);
        const auto span = static_cast<std::size_t>(reader.End(i) - start);
        if (!ReadBlock(*reader.m_files, reader.m_fd, blocks[i], span,
                       static_cast<std::uint64_t>(start)))
            throw Error("Stream read error");
        if (doc.RecordSizes[i] > 0)
            counts[i] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(span) / doc.RecordSizes[i]);
    }
    doc.TypeBlocks = std::move(blocks);
    doc.RecordCounts = std::move(counts);
    if (options.stamp) *options.stamp = reader.Stamp();
    return true;
}

SaveOutcome WriteSavePair(const Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                          const SaveOptions& options)
{
    FileSystem& files = options.files ? *options.files : SystemFiles();
    std::uint64_t total = 0;
    for (const auto& block : doc.TypeBlocks) total += block.size();
    if (total > static_cast<std::uint64_t>(INT32_MAX))
        throw Error("Cannot create file \"" + PathText(dataPath) +
                    "\". The data is too large for a 32-bit index");

    PendingFile pending[2];
    pending[0].target = RealTarget(dataPath);
    pending[1].target = RealTarget(indexPath);
    for (PendingFile& file : pending) {
        if (files.Status(file.target, file.old, true) != 0)
            throw Error(CreateError(file.target, errno));
        if (file.old.exists && !file.old.regular)
            throw Error("Cannot create file \"" + PathText(file.target) +
                        "\". It exists and is not a regular file");
        file.entry.target = file.target;
        file.entry.fresh = Sibling(file.target, "new");
    }
    const bool sameFile =
        pending[0].target == pending[1].target || (pending[0].old.exists && pending[1].old.exists &&
                                                   pending[0].old.device == pending[1].old.device &&
                                                   pending[0].old.inode == pending[1].old.inode);
    if (sameFile)
        throw Error("Cannot create file \"" + PathText(indexPath) +
                    "\". The data file and the index file are the same file");

    PairLock own;
    if (!options.lock || !options.lock->Covers(dataPath))
        own = PairLock::Take(dataPath, true, &files);
    if (Recover(files, pending[0].target, pending[1].target) == Recovery::Failed)
        throw Error(NeedsRecovery(pending[0].target));
    if (options.readAs) {
        bool changed = false;
        for (PendingFile& file : pending) {
            changed = changed || ChangedSinceRead(files, file, *options.readAs);
            // Recovery may have changed what is there.
            if (files.Status(file.target, file.old, true) != 0)
                throw Error(CreateError(file.target, errno));
        }
        if (changed && !(options.overwriteChanged && options.overwriteChanged()))
            throw Error("Cannot create file \"" + PathText(dataPath) +
                        "\". The pair has changed on disk since it was read, and was not "
                        "written over");
    }

    const fs::path journal = Sibling(pending[0].target, "journal");
    bool journalMade = false;
    try {
        // The index holds the running end of every block.
        std::vector<std::uint8_t> indexImage;
        indexImage.reserve(doc.TypeBlocks.size() * 4);
        std::uint32_t running = 0;
        for (const auto& block : doc.TypeBlocks) {
            running += static_cast<std::uint32_t>(block.size());
            AppendU32Le(indexImage, running);
        }
        for (int i = 0; i < 2; ++i) {
            PendingFile& file = pending[i];
            Checksum checksum;
            std::uint64_t written = 0;
            // A large image goes out in slices, each handed to the disk as soon
            // as it is written: the sync then waits for little, and the save
            // never piles up hundreds of megabytes of dirty pages.
            auto put = [&](int fd, const std::uint8_t* data, std::size_t size) {
                while (size > 0) {
                    const std::size_t n = std::min(size, kSlice);
                    WriteAll(files, fd, data, n, file.target);
                    StartWriteback(fd, written, n);
                    checksum.Add(data, n);
                    written += n;
                    data += n;
                    size -= n;
                }
            };
            WriteNew(files, file.entry.fresh, file.old, file.target, file.made, [&](int fd) {
                if (i == 0)
                    for (const auto& block : doc.TypeBlocks) put(fd, block.data(), block.size());
                else
                    put(fd, indexImage.data(), indexImage.size());
            });
            file.entry.size = written;
            file.entry.sum = checksum.Value();
        }
        for (PendingFile& file : pending) {
            if (!file.old.exists) continue;
            PlanBackup(files, file);
            KeepWayBack(files, file);
        }
        // The journal, and every name it gives, reach the disk before any
        // target is touched.
        const std::string text = JournalText({pending[0].entry, pending[1].entry});
        Handle fd(files, files.Open(journal, FileSystem::OpenFor::NewFile, 0600));
        if (fd.Get() < 0) throw Error(CreateError(journal, errno));
        journalMade = true;
        WriteAll(files, fd.Get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                 journal);
        if (files.Sync(fd.Get()) != 0 || fd.Close() != 0) throw Error(CreateError(journal, errno));
        for (PendingFile& file : pending)
            if (!file.entry.backup.empty()) {
                MakeBackup(files, file.entry, file.target, file.old);
                file.backupMade = true;
            }
        int error = 0;
        std::vector<fs::path> failed;
        SyncDirectories(files, {pending[0].entry, pending[1].entry}, &failed, &error);
        if (!failed.empty()) throw Error(CreateError(pending[0].target, error));
    } catch (...) {
        // Nothing is replaced yet: remove what this save made. A journal that
        // stays would be played at the next read, so it goes first, and
        // everything stays for that read when it cannot go.
        if (journalMade && files.Remove(journal) != 0) {
            try {
                throw;
            } catch (const Error& e) {
                throw Error(e.Text() + ". " + NeedsRecovery(pending[0].target));
            }
        }
        for (PendingFile& file : pending) {
            if (file.made) files.Remove(file.entry.fresh);
            RemoveIfThere(files, file.entry.rollback);
            if (file.backupMade) RemoveIfThere(files, file.entry.backup);
        }
        throw;
    }

    for (PendingFile& file : pending) {
        if (files.Rename(file.entry.fresh, file.target) == 0) continue;
        const std::string error = CreateError(file.target, errno);
        if (!RollBack(files, {pending[0].entry, pending[1].entry}, journal))
            throw Error(error + ". " + NeedsRecovery(pending[0].target));
        throw Error(error);
    }

    // The save is complete: what follows only tidies up.
    SaveOutcome outcome;
    outcome.written.data = pending[0].target;
    outcome.written.index = pending[1].target;
    files.Status(pending[0].target, outcome.written.dataInfo, true);
    files.Status(pending[1].target, outcome.written.indexInfo, true);
    const std::string done = "The pair is saved, but ";
    std::vector<fs::path> unsynced;
    int error = 0;
    SyncDirectories(files, {pending[0].entry, pending[1].entry}, &unsynced, &error);
    for (const fs::path& directory : unsynced)
        outcome.warnings.push_back(done + "the folder \"" + PathText(directory) +
                                   "\" could not be flushed to disk (" + std::strerror(error) +
                                   "): a power cut now may lose the save");
    if (files.Remove(journal) != 0)
        outcome.warnings.push_back(done + "its journal \"" + PathText(journal) +
                                   "\" could not be removed (" + std::strerror(errno) +
                                   "); the next read of the pair removes it");
    for (PendingFile& file : pending)
        if (!file.entry.rollback.empty() && files.Remove(file.entry.rollback) != 0)
            outcome.warnings.push_back(done + "\"" + PathText(file.entry.rollback) +
                                       "\" could not be removed (" + std::strerror(errno) +
                                       "); the next save or read of the pair removes it");
    return outcome;
}

}  // namespace corbelle
