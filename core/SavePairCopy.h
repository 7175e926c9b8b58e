#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/Document.h"
#include "core/FileSystem.h"
#include "core/SavePairFiles.h"

// A new data file built from the file the pair was read from: the pages that
// no edit changed are copied by the file layer (in the kernel, sharing blocks
// where the file system can), and only the others are written from memory.
namespace corbelle::savepair {

class CopySource {
public:
    // Writes bytes from memory at an offset of the new file, which is where
    // the file's position stands.
    using Put =
        std::function<void(const std::uint8_t* data, std::size_t size, std::uint64_t offset)>;

    // The data file `data` with its index `index`, when both are regular
    // files and the index gives `typeCount` blocks that fit the data file;
    // else no source, and every byte is written.
    static CopySource Open(FileSystem& files, const std::filesystem::path& data,
                           const std::filesystem::path& index, int typeCount);

    bool Usable() const { return m_fd.Get() >= 0; }
    std::uint64_t Device() const { return m_info.device; }

    // Puts the blocks into the open file `to`: each page equal to the same
    // page of its block in the source is copied from there, the rest goes to
    // `put`. Every byte is added to `checksum`, from memory, which the copied
    // pages equal. Raises Error naming `target` when the source changes or
    // ends meanwhile: its pages may then differ from those compared.
    void PutBlocks(const std::vector<Block>& blocks, int to, Checksum& checksum,
                   const std::filesystem::path& target, const Put& put);

private:
    CopySource(FileSystem& files, int fd) : m_files(&files), m_fd(files, fd) {}
    void PutBlock(const Block& block, std::int64_t start, std::int64_t end, std::uint64_t offset,
                  int to, const std::filesystem::path& target, const Put& put);

    FileSystem* m_files;
    Handle m_fd;
    FileInfo m_info;
    std::vector<std::int64_t> m_ends;
};

}  // namespace corbelle::savepair
