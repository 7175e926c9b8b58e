#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/FileSystem.h"

// What the lock, the reader, the writer and recovery of a save pair share:
// the names a save uses beside its targets, error texts, whole reads and
// writes, and the checksum that tells a whole file from a torn one.
namespace corbelle::savepair {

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
bool ReadAt(FileSystem& files, int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset);
// Writes all of `data`; raises Error naming `target` when it cannot.
void WriteAll(FileSystem& files, int fd, const std::uint8_t* data, std::size_t size,
              const std::filesystem::path& target);

// Error texts are GBK like every text the user sees; paths here are UTF-8.
std::string PathText(const std::filesystem::path& path);
std::string CreateError(const std::filesystem::path& path, int error);

// A fast checksum of a file's bytes, to tell a whole new file from a torn one
// when an interrupted save is recovered.
class Checksum {
public:
    void Add(const std::uint8_t* data, std::size_t size);
    std::uint64_t Value() const;

private:
    void AddByte(std::uint8_t byte);
    void Mix();
    std::uint64_t m_hash = 0x6A09E667F3BCC908u;
    std::uint64_t m_word = 0;
    unsigned m_filled = 0;
};

// The names a save uses beside a target: hidden, tied to the target's name,
// and fixed, so that a leftover of an interrupted save is recognised by the
// next save or read of the pair. The lock keeps two saves from sharing them.
std::filesystem::path Sibling(const std::filesystem::path& target, const char* role);
std::filesystem::path Directory(const std::filesystem::path& target);

// What a path will name: the real directory and the name, through a symbolic
// link at the name to the file it points to. Raises Error for a path that
// names no file in an existing directory.
std::filesystem::path RealTarget(const std::filesystem::path& path);

// True also when the path cannot be looked at: nothing is assumed gone.
bool Exists(FileSystem& files, const std::filesystem::path& path);
void RemoveIfThere(FileSystem& files, const std::filesystem::path& path);

// What a path holds, as far as recovery compares it with a journal.
struct Content {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    bool summed = false;  // sum is known: the file is regular and had a size asked for
    std::uint64_t sum = 0;
    bool Is(bool wantExists, std::uint64_t wantSize, std::uint64_t wantSum) const
    {
        if (!wantExists) return !exists;
        return regular && summed && size == wantSize && sum == wantSum;
    }
};
// Looks at `path` without following a link; reads it for its checksum only
// when its size is one of `sizes`. False when it cannot be looked at or read.
bool ContentOf(FileSystem& files, const std::filesystem::path& path,
               std::initializer_list<std::uint64_t> sizes, Content& content);

enum class Whole { Yes, No, Unknown };
// Whether `path` holds exactly `size` bytes with checksum `sum`.
Whole HasBytes(FileSystem& files, const std::filesystem::path& path, std::uint64_t size,
               std::uint64_t sum);

// A new file named `name`, owned and moded as `like` (as a new file of the
// folder when `like` does not exist), filled by `fill`, flushed. `made` turns
// true as soon as the file exists. Errors name `target`.
void WriteNew(FileSystem& files, const std::filesystem::path& name, const FileInfo& like,
              const std::filesystem::path& target, bool& made,
              const std::function<void(int fd)>& fill);
// Copies the whole file `from` to the end of the open file `to`.
void CopyInto(FileSystem& files, const std::filesystem::path& from, int to,
              const std::filesystem::path& target);

// Flushes each folder of `targets` once; the folders that failed go to
// `failed` and the last reason to `error`.
void SyncDirectories(FileSystem& files, const std::vector<std::filesystem::path>& targets,
                     std::vector<std::filesystem::path>* failed, int* error);

}  // namespace corbelle::savepair
