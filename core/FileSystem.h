#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace corbelle {

// What a path names, as far as the save needs to know.
struct FileInfo {
    bool exists = false;
    bool regular = false;
    bool symlink = false;  // only from Status(..., false)
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    unsigned mode = 0;  // permission bits
    unsigned owner = 0;
    unsigned group = 0;

    // The same file in the same state: identity, size and time.
    bool SameState(const FileInfo& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modifiedNs == other.modifiedNs;
    }
};

// Every call the save pair makes into the file system goes through this one
// layer, so that a port to another system replaces one file, and tests can
// fail, record or interrupt any single call. Calls report failure as -1 with
// errno set, as the POSIX calls they stand for; handles are small integers.
class FileSystem {
public:
    enum class OpenFor {
        Reading,   // an existing file, read only; never blocks on a pipe
        NewFile,   // a new file for writing; fails when the name exists
        LockFile,  // read and write, made when missing
    };

    virtual ~FileSystem() = default;

    virtual int Open(const std::filesystem::path& path, OpenFor how, unsigned mode) = 0;
    virtual long Read(int fd, void* data, std::size_t size, std::uint64_t offset) = 0;
    virtual long Write(int fd, const void* data, std::size_t size) = 0;
    // Copies from the start of `from` to the end of `to` until `from` ends;
    // returns bytes copied.
    virtual long long Copy(int from, int to) = 0;
    // Copies `size` bytes at `offset` of `from` to `to` at its file position
    // (after what was written to it); returns the bytes copied, fewer only
    // where `from` ends. A system that can copies in the kernel, sharing the
    // blocks where the file system can; this one goes through user space.
    virtual long long CopyRange(int from, std::uint64_t offset, int to, std::uint64_t size)
    {
        std::uint64_t copied = 0;
        while (copied < size) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, 1 << 30));
            const long n = KernelCopy(from, offset + copied, to, want);
            if (n > 0) {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Nothing copied (the end of `from`, or a copy the kernel left
            // short) or refused (another file system: EXDEV, ENOSYS,
            // EOPNOTSUPP): the rest through user space, which tells the end.
            if (n == 0 || errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS ||
                errno == EINVAL)
                break;
            return -1;
        }
        if (copied == size) return static_cast<long long>(copied);
        const long long rest = CopyThroughMemory(from, offset + copied, to, size - copied);
        return rest < 0 ? -1 : static_cast<long long>(copied) + rest;
    }
    // Whether a ranged copy to the open file costs less than writing the same
    // bytes from memory: where the file system shares blocks between files
    // (reflinks, as XFS and btrfs make), a copy in the kernel moves no byte.
    // Where it does not, a save writes from memory what it would copy.
    virtual bool CopiesCheaply(int /*fd*/) { return false; }
    virtual int Sync(int fd) = 0;
    virtual int Close(int fd) = 0;
    // Gives an open file the owner, group and permission bits of `like`. They
    // are kept only where the process may set them and the file system keeps
    // them: elsewhere the file is the saver's own with what the system gives.
    virtual int SetOwnerAndMode(int fd, const FileInfo& like) = 0;
    virtual int Info(int fd, FileInfo& info) = 0;
    // A missing path is no failure: info.exists is false.
    virtual int Status(const std::filesystem::path& path, FileInfo& info, bool followLinks) = 0;
    virtual int Link(const std::filesystem::path& existing, const std::filesystem::path& name) = 0;
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual int Remove(const std::filesystem::path& path) = 0;
    virtual int SyncDirectory(const std::filesystem::path& directory) = 0;
    // An exclusive advisory lock on an open file, released when the handle is
    // closed or its holder dies; fails with EWOULDBLOCK when another holds it.
    virtual int TryLock(int fd) = 0;

protected:
    // A copy in the kernel from `offset` of `from` to `to`'s position; none here.
    virtual long KernelCopy(int /*from*/, std::uint64_t /*offset*/, int /*to*/,
                            std::size_t /*size*/)
    {
        errno = ENOSYS;
        return -1;
    }
    long long CopyThroughMemory(int from, std::uint64_t offset, int to, std::uint64_t size)
    {
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)));
        std::uint64_t copied = 0;
        while (copied < size) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
            const long got = Read(from, buffer.data(), want, offset + copied);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            for (long done = 0; done < got;) {
                const long wrote =
                    Write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) {
                    if (wrote == 0) errno = EIO;
                    return -1;
                }
                done += wrote;
            }
            copied += static_cast<std::uint64_t>(got);
        }
        return static_cast<long long>(copied);
    }
};

// The file system of the running system.
class PosixFileSystem : public FileSystem {
public:
    int Open(const std::filesystem::path& path, OpenFor how, unsigned mode) override;
    long Read(int fd, void* data, std::size_t size, std::uint64_t offset) override;
    long Write(int fd, const void* data, std::size_t size) override;
    long long Copy(int from, int to) override;
    bool CopiesCheaply(int fd) override;
    int Sync(int fd) override;
    int Close(int fd) override;
    int SetOwnerAndMode(int fd, const FileInfo& like) override;
    int Info(int fd, FileInfo& info) override;
    int Status(const std::filesystem::path& path, FileInfo& info, bool followLinks) override;
    int Link(const std::filesystem::path& existing, const std::filesystem::path& name) override;
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    int Remove(const std::filesystem::path& path) override;
    int SyncDirectory(const std::filesystem::path& directory) override;
    int TryLock(int fd) override;

protected:
    // fchown and fchmod themselves, so that a test can answer as a file system
    // that keeps no owner or mode (FAT, exFAT, many FUSE file systems) does.
    virtual int ChangeOwner(int fd, unsigned owner, unsigned group);
    virtual int ChangeMode(int fd, unsigned mode);
    // copy_file_range, from `offset` of `from` to `to`'s position.
    long KernelCopy(int from, std::uint64_t offset, int to, std::size_t size) override;
};

// The same calls made with the Win32 API (core/WindowsFileSystem.cpp); a build
// has one of the two, and SystemFileSystem names it.
class WindowsFileSystem : public FileSystem {
public:
    int Open(const std::filesystem::path& path, OpenFor how, unsigned mode) override;
    long Read(int fd, void* data, std::size_t size, std::uint64_t offset) override;
    long Write(int fd, const void* data, std::size_t size) override;
    long long Copy(int from, int to) override;
    int Sync(int fd) override;
    int Close(int fd) override;
    int SetOwnerAndMode(int fd, const FileInfo& like) override;
    int Info(int fd, FileInfo& info) override;
    int Status(const std::filesystem::path& path, FileInfo& info, bool followLinks) override;
    int Link(const std::filesystem::path& existing, const std::filesystem::path& name) override;
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    int Remove(const std::filesystem::path& path) override;
    int SyncDirectory(const std::filesystem::path& directory) override;
    int TryLock(int fd) override;

protected:
    // Windows keeps no owner or mode bits of this kind: both take nothing.
    virtual int ChangeOwner(int fd, unsigned owner, unsigned group);
    virtual int ChangeMode(int fd, unsigned mode);
};

#ifdef _WIN32
using SystemFileSystem = WindowsFileSystem;
#else
using SystemFileSystem = PosixFileSystem;
#endif

FileSystem& SystemFiles();

}  // namespace corbelle
