/*
 * Puts a checkpoint in front of the real file system. Calls that have a Call kind first pass
 * through Enter, which counts them, may log them, may end the process or may order a failure. The
 * switches for single calls are looked at after Enter, so a call they fail is still counted. Open
 * and Close keep m_names, from which calls that hold only a descriptor get a file name for the
 * log.
 */
#include "tests/support/FaultyFiles.h"

#include <algorithm>
#include <cerrno>

#include "tests/support/TestPlatform.h"

namespace corbelle::test {

const char* FaultyFiles::Name(Call call)
{
    // Indexed by Call, so the order must follow the enum; kCallCount has no entry and must not be
    // passed.
    static const char* const names[] = {
        "Open",   "Read",   "Write",           "Copy",   "CopyRange", "KernelCopy",
        "Sync",   "Close",  "SetOwnerAndMode", "Info",   "Status",    "Link",
        "Rename", "Remove", "SyncDirectory",   "TryLock"};
    return names[call];
}

// The kill goes by the count of all kinds, the fault by the count of its own kind: {kWrite, 2,
// ENOSPC} lets the first write through and fails the second. faultHit then stays set until a test
// clears it.
bool FaultyFiles::Enter(Call call, const std::string& file)
{
    ++total;
    const int occurrence = ++counts[call];
    if (recording) log.push_back({call, file});
    // Comes before the real call, so the call it dies at changes no file.
    if (killAt > 0 && total == killAt) DieAbruptly();
    if (fault && !faultHit && fault->call == call && fault->occurrence == occurrence) {
        faultHit = true;
        errno = fault->error;
        return true;
    }
    return false;
}

std::string FaultyFiles::FileOf(int fd) const
{
    const auto it = m_names.find(fd);
    return it == m_names.end() ? std::string() : it->second;
}

int FaultyFiles::Open(const std::filesystem::path& path, OpenFor how, unsigned mode)
{
    if (Enter(kOpen, path.filename().string())) return -1;
    const int fd = SystemFileSystem::Open(path, how, mode);
    // The system reuses closed numbers, so an older name may be replaced here.
    if (fd >= 0) m_names[fd] = path.filename().string();
    return fd;
}

long FaultyFiles::Read(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    if (Enter(kRead, FileOf(fd))) return -1;
    const long got = SystemFileSystem::Read(fd, data, size, offset);
    if (got > 0) bytesRead += static_cast<std::uint64_t>(got);
    return got;
}

long FaultyFiles::Write(int fd, const void* data, std::size_t size)
{
    if (Enter(kWrite, FileOf(fd))) return -1;
    const long wrote = SystemFileSystem::Write(fd, data, size);
    if (wrote > 0) bytesWritten += static_cast<std::uint64_t>(wrote);
    return wrote;
}

long long FaultyFiles::CopyRange(int from, std::uint64_t offset, int to, std::uint64_t size)
{
    if (Enter(kCopyRange, FileOf(to))) return -1;
    // What goes through user space is counted by Write.
    const std::uint64_t before = bytesWritten;
    const long long copied = SystemFileSystem::CopyRange(from, offset, to, size);
    // A range of 100 bytes of which 40 went through Write adds 60 here, so no byte is counted in
    // both sums.
    if (copied > 0) bytesCopied += static_cast<std::uint64_t>(copied) - (bytesWritten - before);
    return copied;
}

long FaultyFiles::KernelCopy(int from, std::uint64_t offset, int to, std::size_t size)
{
    if (Enter(kKernelCopy, FileOf(to))) return -1;
    // Unlike the fault, this fails each call until set back to 0.
    if (kernelCopyError != 0) {
        errno = kernelCopyError;
        return -1;
    }
    // With kernelCopyShort at 4096, a request for 10000 bytes becomes one for 4096; 0 sets no
    // limit.
    if (kernelCopyShort > 0) size = std::min(size, kernelCopyShort);
    return SystemFileSystem::KernelCopy(from, offset, to, size);
}

long long FaultyFiles::Copy(int from, int to)
{
    return Enter(kCopy, FileOf(to)) ? -1 : SystemFileSystem::Copy(from, to);
}

int FaultyFiles::Sync(int fd)
{
    if (Enter(kSync, FileOf(fd))) return -1;
    return realSync ? SystemFileSystem::Sync(fd) : 0;
}

int FaultyFiles::Close(int fd)
{
    // Enter needs the name, so it runs before the erase; its answer is kept until the descriptor
    // is released.
    const bool fail = Enter(kClose, FileOf(fd));
    m_names.erase(fd);
    // A failed close still releases the descriptor, as close(2) does.
    const int result = SystemFileSystem::Close(fd);
    if (fail) return -1;
    return result;
}

int FaultyFiles::SetOwnerAndMode(int fd, const FileInfo& like)
{
    return Enter(kSetOwner, FileOf(fd)) ? -1 : SystemFileSystem::SetOwnerAndMode(fd, like);
}

// Does not pass through Enter, so it is neither counted nor logged, and no kill falls on it.
int FaultyFiles::ChangeOwner(int fd, unsigned owner, unsigned group)
{
    if (ownerError == 0) return SystemFileSystem::ChangeOwner(fd, owner, group);
    errno = ownerError;
    return -1;
}

int FaultyFiles::ChangeMode(int fd, unsigned mode)
{
    if (modeError == 0) return SystemFileSystem::ChangeMode(fd, mode);
    errno = modeError;
    return -1;
}

int FaultyFiles::Info(int fd, FileInfo& info)
{
    return Enter(kInfo, FileOf(fd)) ? -1 : SystemFileSystem::Info(fd, info);
}

int FaultyFiles::Status(const std::filesystem::path& path, FileInfo& info, bool followLinks)
{
    return Enter(kStatus, path.filename().string())
               ? -1
               : SystemFileSystem::Status(path, info, followLinks);
}

int FaultyFiles::Link(const std::filesystem::path& existing, const std::filesystem::path& name)
{
    // Logged under the new name. A fault due here reports its own error ahead of the EPERM below.
    if (Enter(kLink, name.filename().string())) return -1;
    if (linksFail) {
        errno = EPERM;
        return -1;
    }
    return SystemFileSystem::Link(existing, name);
}

int FaultyFiles::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return Enter(kRename, from.filename().string() + ">" + to.filename().string())
               ? -1
               : SystemFileSystem::Rename(from, to);
}

int FaultyFiles::Remove(const std::filesystem::path& path)
{
    return Enter(kRemove, path.filename().string()) ? -1 : SystemFileSystem::Remove(path);
}

int FaultyFiles::SyncDirectory(const std::filesystem::path& directory)
{
    if (Enter(kSyncDirectory, directory.filename().string())) return -1;
    return realSync ? SystemFileSystem::SyncDirectory(directory) : 0;
}

int FaultyFiles::TryLock(int fd)
{
    return Enter(kTryLock, FileOf(fd)) ? -1 : SystemFileSystem::TryLock(fd);
}

}  // namespace corbelle::test
