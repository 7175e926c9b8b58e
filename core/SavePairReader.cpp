#include "core/SavePair.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Platform.h"
#include "core/SavePairFiles.h"
#include "core/SavePairRecovery.h"

namespace corbelle {

namespace fs = std::filesystem;
using namespace savepair;

namespace {

// Reads `size` bytes at `offset` into an empty block. The block is filled
// slice by slice, so that each slice is zeroed and read while it is in the
// cache rather than the whole block being zeroed first; a large block asks
// for huge pages, which cuts its page faults by a factor of 512.
bool ReadBlock(FileSystem& files, int fd, Block& block, std::size_t size, std::uint64_t offset,
               Checksum* checksum)
{
    constexpr std::size_t kReadSlice = std::size_t{256} << 10;
    block.reserve(size);
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size >= 4 * kHugePage) AdviseHugePages(block.data(), size);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kReadSlice, size - done);
        block.resize(done + n);
        if (!ReadAt(files, fd, block.data() + done, n, offset + done)) return false;
        if (checksum) checksum->Add(block.data() + done, n);
        done += n;
    }
    return true;
}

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
    std::int64_t start = 0;
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t end = LoadI32Le(&indexImage[4 * static_cast<std::size_t>(i)]);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[i];
        const bool whole = size > 0 ? span % size == 0 : span == 0;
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

bool PairReader::LockAndRecover(const fs::path& dataPath, const fs::path& realData,
                                const fs::path& realIndex, Messages& messages,
                                const ReadOptions& options)
{
    const PairLock* lock = options.lock;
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
        realData.clear();
    }
    if (!realData.empty() && !LockAndRecover(dataPath, realData, realIndex, messages, options))
        return false;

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

}  // namespace corbelle
