#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileSystem.h"

namespace corbelle::test {

// The system's file layer with a hand on every call: it fails one chosen call
// at one chosen occurrence, fails every link as a file system without hard
// links does, kills the process at the Nth call as a crash would, and records
// the calls in order with the name of the file each concerns.
class FaultyFiles : public SystemFileSystem {
public:
    enum Call {
        kOpen,
        kRead,
        kWrite,
        kCopy,
        kCopyRange,
        kKernelCopy,  // each copy in the kernel a ranged copy makes
        kSync,
        kClose,
        kSetOwner,
        kInfo,
        kStatus,
        kLink,
        kRename,
        kRemove,
        kSyncDirectory,
        kTryLock,
        kCallCount
    };
    static const char* Name(Call call);

    struct Fault {
        Call call;
        int occurrence;  // 1 for the first call of its kind
        int error;
    };
    std::optional<Fault> fault;  // failed once, then calls go through
    bool faultHit = false;
    bool linksFail = false;  // every link fails with EPERM
    // fchown and fchmod fail with these, as on a file system that keeps no
    // owners or modes; 0 lets them through.
    int ownerError = 0;
    int modeError = 0;
    // copy_file_range fails with this (EXDEV: another file system), or, with
    // kernelCopyShort, copies at most that many bytes a call.
    int kernelCopyError = 0;
    std::size_t kernelCopyShort = 0;
    // Whether a ranged copy is said to be cheap (as where the file system
    // shares blocks): yes unless asked, so that the fault and kill tables
    // run the save that copies what no edit changed on any file system;
    // where no, the save writes every byte from memory.
    bool copiesCheaply = true;
    // Bytes handed to Write, and to CopyRange, by any path.
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesCopied = 0;
    std::uint64_t bytesRead = 0;
    long killAt = 0;  // SIGKILL at entering this call of any kind; 0 never
    bool recording = false;
    // Syncs are counted and ordered but, unless asked, not made: a test's
    // files need not reach the disk, and a table of saves runs faster.
    bool realSync = false;

    struct Entry {
        Call call;
        std::string file;  // the file name the call concerns
    };
    std::vector<Entry> log;
    int counts[kCallCount] = {};
    long total = 0;

    int Open(const std::filesystem::path& path, OpenFor how, unsigned mode) override;
    long Read(int fd, void* data, std::size_t size, std::uint64_t offset) override;
    long Write(int fd, const void* data, std::size_t size) override;
    long long Copy(int from, int to) override;
    long long CopyRange(int from, std::uint64_t offset, int to, std::uint64_t size) override;
    bool CopiesCheaply(int) override { return copiesCheaply; }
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
    int ChangeOwner(int fd, unsigned owner, unsigned group) override;
    int ChangeMode(int fd, unsigned mode) override;
    long KernelCopy(int from, std::uint64_t offset, int to, std::size_t size) override;

private:
    // True when this call is to fail (errno set).
    bool Enter(Call call, const std::string& file);
    std::string FileOf(int fd) const;
    std::map<int, std::string> m_names;
};

}  // namespace corbelle::test
