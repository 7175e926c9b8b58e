/*
 * Reads a pair of files: an index with the end of each type's block as four bytes, and the data
 * file holding the blocks. PairReader::Open takes or borrows the lock, recovers an interrupted
 * save, opens both files and checks the whole index before a block is read. LoadSavePair then
 * reads every block into a Document, while PartialPair sets up blocks of full size and fills in
 * types, records or the targets of references on request. A refused pair shows a message and gives
 * false; a block read that fails throws Error.
 */
#include "core/SavePair.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Platform.h"
#include "core/SavePairFiles.h"
#include "core/SavePairRecovery.h"

namespace corbelle {

namespace fs = std::filesystem;
using namespace savepair;

namespace {

// Two MiB; ReadBlock and ReadType ask for huge pages from four of them, 8 MiB, upwards.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Reads `size` bytes at `offset` into an empty block. The room is taken once
// and never zeroed (the read writes every byte of it); it is filled slice by
// slice, so that the checksum sums each slice while it is in the cache. A
// large block asks for huge pages, which cuts its page faults by a factor of
// 512.
bool ReadBlock(FileSystem& files, int fd, Block& block, std::size_t size, std::uint64_t offset,
               Checksum* checksum)
{
    constexpr std::size_t kReadSlice = std::size_t{256} << 10;
    block.reserve(size);
    if (size >= 4 * kHugePage) AdviseHugePages(block.data(), size);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kReadSlice, size - done);
        // A block of 600 KiB is read as 256, 256 and 88 KiB. After a failed read the block already
        // counts the slice that failed, so its last bytes mean nothing.
        block.resize_for_overwrite(done + n);
        if (!ReadAt(files, fd, block.data() + done, n, offset + done)) return false;
        if (checksum) checksum->Add(block.data() + done, n);
        done += n;
    }
    return true;
}

// Gives a handle of -1 for whatever cannot be opened or is no regular file, such as a folder. The
// check looks at the open file, not the path, so it holds for the very file read later.
Handle OpenRegular(FileSystem& files, const fs::path& path)
{
    if (path.empty()) return Handle(files, -1);
    Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
    FileInfo info;
    if (fd.Get() < 0 || files.Info(fd.Get(), info) != 0 || !info.regular) return Handle(files, -1);
    return fd;
}

// The end of every type's block from the index, each checked against the
// data file's size and its type's record size; empty (with the message) when
// one does not fit.
std::vector<std::int64_t> BlockEnds(const Document& doc, FileSystem& files, int index,
                                    const FileInfo& indexInfo, std::int64_t dataSize,
                                    Messages& messages, std::uint64_t& indexSum)
{
    const int typeCount = doc.TypeCount();
    // There must be at least one type, which PairReader::Open checks: the last entry is looked up
    // at typeCount - 1, and an empty result can mean failure only because a good index gives at
    // least one end.
    if (indexInfo.size != 4u * static_cast<std::uint64_t>(typeCount)) {
        messages.Show("Invalid length of IDX file");
        return {};
    }
    std::vector<std::uint8_t> indexImage(indexInfo.size);
    if (!ReadAt(files, index, indexImage.data(), indexImage.size(), 0))
        throw Error("Stream read error");
    Checksum checksum;
    checksum.Add(indexImage.data(), indexImage.size());
    indexSum = checksum.Value();
    if (LoadI32Le(&indexImage[4 * static_cast<std::size_t>(typeCount - 1)]) != dataSize) {
        messages.Show("Invalid length of GRP file");
        return {};
    }
    // Every type is checked before anything is read, so a rejected pair never
    // leaves a document mixing two saves.
    std::vector<std::int64_t> ends(static_cast<std::size_t>(typeCount));
    // With record sizes 10 and 4 and an index of 30 and 38, type 0 has bytes 0 to 30, three
    // records, and type 1 bytes 30 to 38, two records.
    std::int64_t start = 0;
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t end = LoadI32Le(&indexImage[4 * static_cast<std::size_t>(i)]);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[i];
        const bool whole = size > 0 ? span % size == 0 : span == 0;
        // A negative span needs its own test, as -10 % 10 is 0 too. A type without a record size
        // must have an empty block.
        if (span < 0 || end > dataSize || !whole) {
            messages.Show(Utf8ToGbk("类型 " + std::to_string(i) +
                                    " 的数据块不对：它倒退、超出数据文件的末尾或不是整数条记录"));
            return {};
        }
        ends[i] = end;
        start = end;
    }
    return ends;
}

}  // namespace

PairReader::~PairReader()
{
    Close();
}

// The other reader keeps -1 and so closes nothing. m_lockUsed can be carried over because it
// points at a lock of the caller, never at m_lock, whose address changes with the reader.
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
        // Close works through m_files, so it must run before that is replaced; the old lock is let
        // go only after the file is closed.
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

bool PairReader::LockAndRecover(const fs::path& dataPath, const fs::path& realData,
                                const fs::path& realIndex, Messages& messages,
                                const ReadOptions& options)
{
    const PairLock* lock = options.lock;
    // The caller's lock counts only when it is held and is this pair's own. Otherwise the reader
    // takes one and keeps it in m_lock beyond this call, so that later reads are covered too.
    if (!lock || !lock->Covers(dataPath)) {
        try {
            m_lock = PairLock::Take(dataPath, false, m_files);
        } catch (const Error& e) {
            messages.Show(e.Text());
            return false;
        }
        lock = &m_lock;
    } else {
        m_lockUsed = lock;
    }
    // Recovery changes files and so runs only under a held lock. Without one, a journal beside the
    // data file refuses the read, since the pair may mix two saves; Exists is also true when the
    // journal cannot be looked at.
    if (lock->Held()) {
        const RecoveryOutcome r = Recover(*m_files, realData, realIndex);
        if (r.kind == RecoveryOutcome::Kind::Failed) {
            messages.Show(NeedsRecovery(realData));
            return false;
        }
        for (const std::string& text : RecoveryReport(r, realData)) messages.Show(text);
    } else if (Exists(*m_files, Sibling(realData, "journal"))) {
        messages.Show(NeedsRecovery(realData));
        return false;
    }
    return true;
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
    if (doc.TypeCount() < 1) {
        messages.Show("No match of Types????");
        return false;
    }

    // A path that names no file of a real folder fails below, as any missing file.
    fs::path realData, realIndex;
    try {
        realData = RealTarget(dataPath);
        realIndex = RealTarget(indexPath);
    } catch (const Error&) {
        // An empty realData stands for a failure of either path: locking and recovery are skipped.
        realData.clear();
    }
    if (!realData.empty() && !LockAndRecover(dataPath, realData, realIndex, messages, options))
        return false;

    // Opened only after recovery, which may put other files under these names; a handle from
    // before would still read the old ones.
    Handle data = OpenRegular(files, dataPath);
    Handle index = OpenRegular(files, indexPath);
    if (data.Get() < 0 || index.Get() < 0) {
        messages.Show("Failed in Opening Files");
        return false;
    }
    FileInfo dataInfo;
    FileInfo indexInfo;
    files.Info(data.Get(), dataInfo);
    files.Info(index.Get(), indexInfo);
    std::uint64_t indexSum = 0;
    std::vector<std::int64_t> ends =
        BlockEnds(doc, files, index.Get(), indexInfo, static_cast<std::int64_t>(dataInfo.size),
                  messages, indexSum);
    if (ends.empty()) return false;
    m_ends = std::move(ends);
    // The data file has not been read yet, so its sum is marked unknown; LoadSavePair fills it in.
    m_stamp = PairStamp{realData, realIndex, dataInfo, indexInfo, false, 0, indexSum};
    m_fd = data.Release();
    return true;
}

bool LoadSavePair(Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                  Messages& messages, const ReadOptions& options)
{
    PairReader reader;
    if (!reader.Open(doc, dataPath, indexPath, messages, options)) return false;
    const int typeCount = doc.TypeCount();
    // Blocks and counts are gathered here and reach the document only after the last read, so a
    // read that throws leaves it as it was.
    std::vector<Block> blocks(static_cast<std::size_t>(typeCount));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(typeCount), 0);
    // The blocks cover the data file from its start to its end, in order.
    Checksum checksum;
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t start = reader.Start(i);
        const auto span = static_cast<std::size_t>(reader.End(i) - start);
        if (!ReadBlock(*reader.m_files, reader.m_fd, blocks[i], span,
                       static_cast<std::uint64_t>(start), options.stamp ? &checksum : nullptr))
            throw Error("Stream read error");
        if (doc.RecordSizes[i] > 0)
            counts[i] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(span) / doc.RecordSizes[i]);
    }
    doc.TypeBlocks = std::move(blocks);
    doc.RecordCounts = std::move(counts);
    if (options.stamp) {
        *options.stamp = reader.Stamp();
        options.stamp->summed = true;
        options.stamp->dataSum = checksum.Value();
    }
    return true;
}

bool PartialPair::Open(Document layout, const fs::path& dataPath, const fs::path& indexPath,
                       Messages& messages, const ReadOptions& options)
{
    m_failed = false;
    m_whole.clear();
    m_doc = std::move(layout);
    if (!m_reader.Open(m_doc, dataPath, indexPath, messages, options)) return false;
    const int typeCount = m_doc.TypeCount();
    m_doc.TypeBlocks.assign(static_cast<std::size_t>(typeCount), {});
    m_doc.RecordCounts.assign(static_cast<std::size_t>(typeCount), 0);
    m_whole.assign(static_cast<std::size_t>(typeCount), false);
    for (int t = 0; t < typeCount; ++t) {
        const std::int64_t span = m_reader.End(t) - m_reader.Start(t);
        // Blocks have their full size from the start, so a record lies where it would after a
        // whole load. Bytes not read yet are zero and cannot be told from real zeros.
        m_doc.TypeBlocks[t] = Block::Zeroed(static_cast<std::size_t>(span));
        if (m_doc.RecordSizes[t] > 0)
            m_doc.RecordCounts[t] = static_cast<std::int32_t>(span / m_doc.RecordSizes[t]);
    }
    return true;
}

// Bytes `from` to `to` of type t's block, where they lie in it.
void PartialPair::ReadRange(int t, std::int64_t from, std::int64_t to)
{
    Block& block = m_doc.TypeBlocks[t];
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(block.size()));
    if (from < 0 || from >= to) return;
    // `from` counts within the block: for a type starting at 30 in the file, byte 4 is read from
    // offset 34.
    m_reader.Read(block.data() + from, static_cast<std::size_t>(to - from),
                  static_cast<std::uint64_t>(m_reader.Start(t) + from));
}

template <typename Work>
void PartialPair::Guarded(Work work)
{
    // The mark stays until the next Open. ReadType, ReadRecords and ReadTargets wrap their work in
    // this, so ReadSome and ReadNamed do not.
    try {
        work();
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void PartialPair::ReadType(int t)
{
    if (!Opened(t) || m_whole[t]) return;
    Block& block = m_doc.TypeBlocks[t];
    if (block.size() >= 4 * kHugePage) AdviseHugePages(block.data(), block.size());
    Guarded([&] { ReadRange(t, 0, static_cast<std::int64_t>(block.size())); });
    // Set only after the read came through, so a type whose read threw is not taken for whole.
    m_whole[t] = true;
}

// Records read this way are not noted anywhere: asking for one again reads it again, unless its
// whole type has been read.
void PartialPair::ReadRecords(int t, std::vector<int> records)
{
    Guarded([&] { ReadSome(t, std::move(records)); });
}

void PartialPair::ReadSome(int t, std::vector<int> records)
{
    if (!Opened(t) || m_whole[t] || m_doc.RecordSizes[t] <= 0) return;
    // Records close together are read in one call, the bytes between them
    // with them while they are less than a page: a call costs more than a
    // page read for nothing.
    constexpr std::int64_t kGap = 4 << 10;
    // Sorting lets one pass join neighbours, and a record listed twice changes nothing. With
    // records of 100 bytes, 0, 40 and 100 take two reads: 40 starts 3900 bytes after 0 ends and
    // joins it, 100 starts 5900 bytes after 40 ends and begins a new run.
    std::sort(records.begin(), records.end());
    const std::int64_t size = m_doc.RecordSizes[t];
    std::int64_t from = -1;
    std::int64_t to = -1;
    for (const int k : records) {
        if (!m_doc.HasRecord(t, k)) continue;
        const std::int64_t start = size * k;
        if (from >= 0 && start - to > kGap) {
            ReadRange(t, from, to);
            from = -1;
        }
        if (from < 0) from = start;
        to = start + size;
    }
    if (from >= 0) ReadRange(t, from, to);
}

void PartialPair::ReadTargets(int t, const std::vector<int>* records,
                              const std::vector<int>& fields)
{
    Guarded([&] { ReadNamed(t, records, fields); });
}

// The records of t must have been read before: their fields are looked up in memory, where an
// unread record is still zero. A null list stands for all records of t. Targets are not followed
// further to what they refer to.
void PartialPair::ReadNamed(int t, const std::vector<int>* records, const std::vector<int>& fields)
{
    if (!Opened(t) || fields.empty()) return;
    // The reference fields whose targets are still to be read, once for all
    // the records.
    struct Named {
        int field;
        int size;
        int target;
    };
    std::vector<Named> references;
    for (const int f : fields) {
        if (!m_doc.HasField(t, f)) continue;
        const TInfo& d = m_doc.FieldTables[t][static_cast<std::size_t>(f)];
        const FieldKind kind = Kind(d);
        if (kind.IsReference() && Opened(kind.target) && !m_whole[kind.target])
            references.push_back({f, d.Size, kind.target});
    }
    if (references.empty()) return;
    // By target type, the records named, each once.
    std::vector<std::vector<bool>> named(static_cast<std::size_t>(m_doc.TypeCount()));
    // A field without bytes or a number, or whose number is no record of its target type, is
    // passed over. Fields with the same target type share one set of marks, so a record named many
    // times is read once.
    const auto mark = [&](int k) {
        for (const Named& r : references) {
            const std::uint8_t* bytes = FindFieldBytes(m_doc, t, k, r.field);
            if (!bytes) continue;
            const std::optional<std::int32_t> v = NumericFieldValue(bytes, r.size);
            if (!v || !m_doc.HasRecord(r.target, *v)) continue;
            std::vector<bool>& marks = named[static_cast<std::size_t>(r.target)];
            if (marks.empty()) marks.resize(static_cast<std::size_t>(m_doc.RecordCounts[r.target]));
            marks[static_cast<std::size_t>(*v)] = true;
        }
    };
    if (records)
        for (const int k : *records) mark(k);
    else
        for (int k = 0; k < m_doc.RecordCounts[t]; ++k) mark(k);
    // Reading waits until all marks are set, so each target type gets one ascending list in which
    // ReadSome can join close records. A type that nothing named gives an empty list, which reads
    // nothing.
    for (int target = 0; target < m_doc.TypeCount(); ++target) {
        const std::vector<bool>& marks = named[static_cast<std::size_t>(target)];
        std::vector<int> wanted;
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (marks[k]) wanted.push_back(static_cast<int>(k));
        ReadSome(target, std::move(wanted));
    }
}

// Picks the reference fields whose target type has a label field, in field order and in the form
// ReadTargets takes. An unknown type gives an empty list.
std::vector<int> PartialPair::LabelledReferences(const Document& doc, int t)
{
    std::vector<int> fields;
    if (!doc.HasType(t)) return fields;
    for (std::size_t f = 0; f < doc.FieldTables[t].size(); ++f) {
        const FieldKind kind = Kind(doc.FieldTables[t][f]);
        if (kind.IsReference() && FindLabelField(doc, kind.target) >= 0)
            fields.push_back(static_cast<int>(f));
    }
    return fields;
}

}  // namespace corbelle
