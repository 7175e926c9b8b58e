#include "core/SavePairCopy.h"

#include <algorithm>
#include <cerrno>

#include "core/Encoding.h"
#include "core/Error.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPage = 4096;

}  // namespace

CopySource CopySource::Open(FileSystem& files, const PairStamp* read, const ChangedRanges* changed,
                            const Document& doc)
{
    CopySource none(files, -1, changed);
    if (!read || !changed || !changed->Known() || changed->TypeCount() != doc.TypeCount() ||
        read->data.empty())
        return none;
    std::uint64_t size = 0;
    for (int t = 0; t < changed->TypeCount(); ++t) size += changed->FileSize(t);
    CopySource source(files, files.Open(read->data, FileSystem::OpenFor::Reading, 0), changed);
    // The on-disk check: the very file read, its size and time unchanged.
    if (!source.Usable() || files.Info(source.m_fd.Get(), source.m_info) != 0 ||
        !source.m_info.regular || !source.m_info.SameState(read->dataInfo) ||
        source.m_info.size != size)
        return none;
    return source;
}

void CopySource::PutBlocks(const std::vector<Block>& blocks, int to, const fs::path& target,
                           const Put& put, const Copied& copied)
{
    // Where each block starts in the new file and in the file read.
    const std::size_t n = blocks.size();
    std::vector<std::uint64_t> at(n + 1, 0);
    std::vector<std::uint64_t> from(n + 1, 0);
    for (std::size_t t = 0; t < n; ++t) {
        at[t + 1] = at[t] + blocks[t].size();
        from[t + 1] = from[t] + m_changed->FileSize(static_cast<int>(t));
    }
    const std::uint64_t total = at[n];

    // What is written from memory, in the new file's offsets, ascending and
    // widened to whole pages: a page is written once, and the copies between
    // stay on page bounds, where a file system can share the blocks.
    std::vector<ByteRange> written;
    auto write = [&](std::uint64_t a, std::uint64_t b) {
        a = a / kPage * kPage;
        b = std::min(total, (b + kPage - 1) / kPage * kPage);
        if (!written.empty() && a <= written.back().to)
            written.back().to = std::max(written.back().to, b);
        else
            written.push_back({a, b});
    };
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint64_t size = blocks[t].size();
        const std::uint64_t common = std::min(size, m_changed->FileSize(static_cast<int>(t)));
        for (const ByteRange& r : m_changed->Ranges(static_cast<int>(t))) {
            const std::uint64_t a = std::min(r.from, common);
            const std::uint64_t b = std::min(r.to, common);
            if (a < b) write(at[t] + a, at[t] + b);
        }
        if (size > common) write(at[t] + common, at[t] + size);
    }

    auto typeAt = [&at](std::uint64_t offset) {
        return static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), offset) -
                                        at.begin()) -
               1;
    };
    // New bytes [a, b) from memory, block by block.
    auto putRange = [&](std::uint64_t a, std::uint64_t b) {
        while (a < b) {
            const std::size_t t = typeAt(a);
            const std::uint64_t end = std::min(b, at[t + 1]);
            put(blocks[t].data() + (a - at[t]), static_cast<std::size_t>(end - a), a);
            a = end;
        }
    };
    // New bytes [a, b) copied, in one call for each piece of a run that lies
    // in one piece in the file read.
    std::uint64_t runFrom = 0;
    std::uint64_t runSize = 0;
    std::uint64_t runAt = 0;  // where the run goes in the new file
    auto flush = [&] {
        while (runSize > 0) {
            const std::uint64_t n = std::min(runSize, kPiece);
            const long long done = m_files->CopyRange(m_fd.Get(), runFrom, to, n);
            if (done < 0) throw Error(CreateError(target, errno));
            if (static_cast<std::uint64_t>(done) != n) throw Error(CreateError(target, EIO));
            copied(runAt, n);
            runFrom += n;
            runAt += n;
            runSize -= n;
        }
    };
    auto copyRange = [&](std::uint64_t a, std::uint64_t b) {
        while (a < b) {
            const std::size_t t = typeAt(a);
            const std::uint64_t end = std::min(b, at[t + 1]);
            const std::uint64_t source = from[t] + (a - at[t]);
            if (runSize > 0 && runFrom + runSize == source) {
                runSize += end - a;
            } else {
                flush();
                runFrom = source;
                runAt = a;
                runSize = end - a;
            }
            a = end;
        }
        flush();
    };
    std::uint64_t done = 0;
    for (const ByteRange& w : written) {
        copyRange(done, w.from);
        putRange(w.from, w.to);
        done = w.to;
    }
    copyRange(done, total);

    FileInfo now;
    if (m_files->Info(m_fd.Get(), now) != 0) throw Error(CreateError(target, errno));
    if (!now.SameState(m_info))
        throw Error("Cannot create file \"" + PathText(target) + "\". " +
                    Utf8ToGbk("读取的存档在保存时被其他程序改动，没有写完这次保存"));
}

}  // namespace corbelle::savepair
