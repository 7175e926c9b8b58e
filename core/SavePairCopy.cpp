#include "core/SavePairCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kCompared = std::size_t{1} << 20;

}  // namespace

CopySource CopySource::Open(FileSystem& files, const fs::path& data, const fs::path& index,
                            int typeCount)
{
    CopySource none(files, -1);
    FileInfo indexInfo;
    if (typeCount < 1 || files.Status(index, indexInfo, true) != 0 || !indexInfo.regular ||
        indexInfo.size != 4u * static_cast<std::uint64_t>(typeCount))
        return none;
    Handle indexFd(files, files.Open(index, FileSystem::OpenFor::Reading, 0));
    std::vector<std::uint8_t> image(indexInfo.size);
    if (indexFd.Get() < 0 || !ReadAt(files, indexFd.Get(), image.data(), image.size(), 0))
        return none;
    CopySource source(files, files.Open(data, FileSystem::OpenFor::Reading, 0));
    if (!source.Usable() || files.Info(source.m_fd.Get(), source.m_info) != 0 ||
        !source.m_info.regular)
        return none;
    std::int64_t start = 0;
    for (int t = 0; t < typeCount; ++t) {
        const std::int64_t end = LoadI32Le(&image[4 * static_cast<std::size_t>(t)]);
        if (end < start || static_cast<std::uint64_t>(end) > source.m_info.size) return none;
        source.m_ends.push_back(end);
        start = end;
    }
    return source;
}

void CopySource::PutBlocks(const std::vector<Block>& blocks, int to, Checksum& checksum,
                           const fs::path& target, const Put& put)
{
    std::uint64_t offset = 0;
    for (std::size_t t = 0; t < blocks.size(); ++t) {
        const Block& block = blocks[t];
        // A type the source does not have is written whole.
        const std::int64_t start = t == 0 ? 0 : t <= m_ends.size() ? m_ends[t - 1] : 0;
        const std::int64_t end = t < m_ends.size() ? m_ends[t] : start;
        PutBlock(block, start, end, offset, to, target, put);
        checksum.Add(block.data(), block.size());
        offset += block.size();
    }
    FileInfo now;
    if (m_files->Info(m_fd.Get(), now) != 0) throw Error(CreateError(target, errno));
    if (!now.SameState(m_info))
        throw Error("Cannot create file \"" + PathText(target) + "\". " +
                    Utf8ToGbk("读取的存档在保存时被其他程序改动，没有写完这次保存"));
}

void CopySource::PutBlock(const Block& block, std::int64_t start, std::int64_t end,
                          std::uint64_t offset, int to, const fs::path& target, const Put& put)
{
    const std::uint8_t* bytes = block.data();
    const std::size_t common = std::min(block.size(), static_cast<std::size_t>(end - start));
    std::vector<std::uint8_t> old(std::min(common, kCompared));
    // The run of pages not yet handed on, and whether it is copied.
    std::size_t runStart = 0;
    bool copying = false;
    auto flush = [&](std::size_t at) {
        if (at == runStart) return;
        if (!copying) {
            put(bytes + runStart, at - runStart, offset + runStart);
        } else {
            const std::uint64_t size = at - runStart;
            const long long copied = m_files->CopyRange(
                m_fd.Get(), static_cast<std::uint64_t>(start) + runStart, to, size);
            if (copied < 0) throw Error(CreateError(target, errno));
            if (static_cast<std::uint64_t>(copied) != size) throw Error(CreateError(target, EIO));
        }
        runStart = at;
    };
    for (std::size_t at = 0; at < common; at += old.size()) {
        const std::size_t n = std::min(old.size(), common - at);
        const bool read =
            ReadAt(*m_files, m_fd.Get(), old.data(), n, static_cast<std::uint64_t>(start) + at);
        for (std::size_t page = 0; page < n; page += kPage) {
            const std::size_t length = std::min(kPage, n - page);
            const bool same =
                read && std::memcmp(old.data() + page, bytes + at + page, length) == 0;
            if (same != copying) {
                flush(at + page);
                copying = same;
            }
        }
    }
    flush(common);
    copying = false;
    flush(block.size());
}

}  // namespace corbelle::savepair
