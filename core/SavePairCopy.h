#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/ChangedRanges.h"
#include "core/Document.h"
#include "core/FileSystem.h"
#include "core/SavePair.h"
#include "core/SavePairFiles.h"

// A new data file built from the file the pair was read from: the bytes no
// edit changed are copied by the file layer (in the kernel, sharing blocks
// where the file system can), and only the others are written from memory.
namespace corbelle::savepair {

class CopySource {
public:
    // Writes bytes from memory at an offset of the new file, which is where
    // the file's position stands.
    using Put =
        std::function<void(const std::uint8_t* data, std::size_t size, std::uint64_t offset)>;
    // Told of each piece copied into the new file, at most kPiece bytes.
    using Copied = std::function<void(std::uint64_t offset, std::uint64_t size)>;
    static constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;

    // The data file `read` names, when it is still in the state the read (or
    // the last save) left it in and `changed` tells what differs from it in
    // every type of `doc`; else no source, and every byte is written.
    static CopySource Open(FileSystem& files, const PairStamp* read, const ChangedRanges* changed,
                           const Document& doc);

    bool Usable() const { return m_fd.Get() >= 0; }
    std::uint64_t Device() const { return m_info.device; }

    // Puts the blocks into the open file `to`: the bytes counted as changed,
    // widened to whole pages of the new file, and those the file read does
    // not have go to `put`; the rest is copied from the file read, which is
    // not read here. The new file then holds the blocks' bytes, and their
    // checksum from memory is its own, while the file read is as it was
    // read: raises Error naming `target` when the source changes or ends
    // meanwhile.
    void PutBlocks(const std::vector<Block>& blocks, int to, const std::filesystem::path& target,
                   const Put& put, const Copied& copied);

private:
    CopySource(FileSystem& files, int fd, const ChangedRanges* changed)
        : m_files(&files), m_fd(files, fd), m_changed(changed)
    {
    }

    FileSystem* m_files;
    Handle m_fd;
    const ChangedRanges* m_changed;
    FileInfo m_info;
};

}  // namespace corbelle::savepair
