// The file layer on Windows: the calls of core/FileSystem.h made with the
// Win32 API on wide paths, reporting failures as -1 with errno set, as the
// POSIX calls they stand for, so that the save's messages stay the same.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "core/FileSystem.h"

namespace corbelle {

namespace {

// What the save needs of a Windows error: the errno it stands for.
int ErrnoOf(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_LOCK_VIOLATION:
            return EWOULDBLOCK;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case ERROR_TOO_MANY_LINKS:
            return EMLINK;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

int Fail()
{
    errno = ErrnoOf(::GetLastError());
    return -1;
}

struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool writable = false;
    // The position writes go to: reads name their offset and leave it alone,
    // as pread does.
    std::uint64_t position = 0;
};

// The handles behind the layer's small integers.
class HandleTable {
public:
    int Add(HANDLE handle, bool writable)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].handle == INVALID_HANDLE_VALUE) {
                m_slots[i] = Slot{handle, writable, 0};
                return static_cast<int>(i) + kFirst;
            }
        m_slots.push_back(Slot{handle, writable, 0});
        return static_cast<int>(m_slots.size()) - 1 + kFirst;
    }
    // A copy of the slot, or none (EBADF) for a number not handed out.
    bool Get(int fd, Slot& slot)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (!Valid(fd)) return false;
        slot = m_slots[static_cast<std::size_t>(fd - kFirst)];
        return true;
    }
    void Advance(int fd, std::uint64_t bytes)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (Valid(fd)) m_slots[static_cast<std::size_t>(fd - kFirst)].position += bytes;
    }
    HANDLE Take(int fd)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (!Valid(fd)) return INVALID_HANDLE_VALUE;
        Slot& slot = m_slots[static_cast<std::size_t>(fd - kFirst)];
        const HANDLE handle = slot.handle;
        slot = Slot{};
        return handle;
    }

private:
    // Past the standard streams' numbers, so that no handle reads as one.
    static constexpr int kFirst = 3;
    bool Valid(int fd) const
    {
        return fd >= kFirst && static_cast<std::size_t>(fd - kFirst) < m_slots.size() &&
               m_slots[static_cast<std::size_t>(fd - kFirst)].handle != INVALID_HANDLE_VALUE;
    }
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

bool Lookup(int fd, Slot& slot)
{
    if (Handles().Get(fd, slot)) return true;
    errno = EBADF;
    return false;
}

// Every handle lets others read, write and rename or remove the file, as
// POSIX does: a rename must be able to replace a file another reader holds.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED At(std::uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// At most this much per call: a DWORD holds the count.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Nanoseconds since 1970 from a FILETIME (100 ns since 1601).
std::int64_t UnixNs(const FILETIME& time)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    constexpr std::int64_t kEpochTicks = 116444736000000000;
    return (ticks - kEpochTicks) * 100;
}

int Fill(HANDLE handle, FileInfo& info)
{
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return Fail();
    info = FileInfo{};
    info.exists = true;
    info.regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                   !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    info.symlink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info.modifiedNs = UnixNs(data.ftLastWriteTime);
    info.device = data.dwVolumeSerialNumber;
    info.inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    info.mode = data.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0666;
    return 0;
}

}  // namespace

int WindowsFileSystem::Open(const std::filesystem::path& path, OpenFor how, unsigned)
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // A folder opens for reading, as it does on POSIX, and then shows as no
    // regular file; a pipe or a device shows so too.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (how) {
        case OpenFor::Reading:
            flags |= FILE_FLAG_BACKUP_SEMANTICS;
            break;
        case OpenFor::NewFile:
            // Fails on any existing name, a link to nowhere included.
            access = GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
        case OpenFor::LockFile:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
    }
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail();
    if (how == OpenFor::LockFile) {
        // A link in place of the lock file is refused, as O_NOFOLLOW does.
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            ::CloseHandle(handle);
            errno = ELOOP;
            return -1;
        }
    }
    return Handles().Add(handle, how != OpenFor::Reading);
}

long WindowsFileSystem::Read(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    Slot slot;
    if (!Lookup(fd, slot)) return -1;
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (!::ReadFile(slot.handle, data, static_cast<DWORD>(std::min(size, kChunk)), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return Fail();
    }
    return static_cast<long>(got);
}

long WindowsFileSystem::Write(int fd, const void* data, std::size_t size)
{
    Slot slot;
    if (!Lookup(fd, slot)) return -1;
    OVERLAPPED at = At(slot.position);
    DWORD wrote = 0;
    if (!::WriteFile(slot.handle, data, static_cast<DWORD>(std::min(size, kChunk)), &wrote, &at))
        return Fail();
    Handles().Advance(fd, wrote);
    return static_cast<long>(wrote);
}

long long WindowsFileSystem::Copy(int from, int to)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    long long copied = 0;
    for (;;) {
        const long got =
            Read(from, buffer.data(), buffer.size(), static_cast<std::uint64_t>(copied));
        if (got < 0) return -1;
        if (got == 0) return copied;
        for (long done = 0; done < got;) {
            const long wrote =
                Write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (wrote < 0) return -1;
            if (wrote == 0) {
                errno = EIO;
                return -1;
            }
            done += wrote;
        }
        copied += got;
    }
}

int WindowsFileSystem::Sync(int fd)
{
    Slot slot;
    if (!Lookup(fd, slot)) return -1;
    // A handle opened for reading has nothing of its own to flush, and
    // Windows refuses to flush through it.
    if (!slot.writable) return 0;
    return ::FlushFileBuffers(slot.handle) ? 0 : Fail();
}

int WindowsFileSystem::Close(int fd)
{
    const HANDLE handle = Handles().Take(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return ::CloseHandle(handle) ? 0 : Fail();
}

int WindowsFileSystem::SetOwnerAndMode(int fd, const FileInfo& like)
{
    // A file made in the folder takes the folder's inherited permissions, as
    // every file the user makes there does; owners are not carried over
    // without the restore privilege, and a read-only target is refused by the
    // rename over it, so there is nothing more to copy.
    if (ChangeOwner(fd, like.owner, like.group) != 0) return -1;
    return ChangeMode(fd, like.mode);
}

int WindowsFileSystem::ChangeOwner(int fd, unsigned, unsigned)
{
    Slot slot;
    return Lookup(fd, slot) ? 0 : -1;
}

int WindowsFileSystem::ChangeMode(int fd, unsigned)
{
    Slot slot;
    return Lookup(fd, slot) ? 0 : -1;
}

int WindowsFileSystem::Info(int fd, FileInfo& info)
{
    Slot slot;
    if (!Lookup(fd, slot)) return -1;
    if (Fill(slot.handle, info) != 0) return -1;
    info.symlink = false;
    return 0;
}

int WindowsFileSystem::Status(const std::filesystem::path& path, FileInfo& info, bool followLinks)
{
    info = FileInfo{};
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // No access asked for: only the attributes are read, and a file another
    // program holds without sharing can still be looked at.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
        errno = ErrnoOf(error);
        return -1;
    }
    const int result = Fill(handle, info);
    if (followLinks) info.symlink = false;
    ::CloseHandle(handle);
    return result;
}

int WindowsFileSystem::Link(const std::filesystem::path& existing,
                            const std::filesystem::path& name)
{
    // FAT and exFAT have no hard links: ERROR_INVALID_FUNCTION, which the
    // save takes as links failing and copies instead.
    return ::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr) ? 0 : Fail();
}

int WindowsFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Returns once the move is on disk: the folder needs no flush after it.
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : Fail();
}

int WindowsFileSystem::Remove(const std::filesystem::path& path)
{
    return ::DeleteFileW(path.c_str()) ? 0 : Fail();
}

int WindowsFileSystem::SyncDirectory(const std::filesystem::path& directory)
{
    // The renames were written through, and Windows has no flush of a
    // folder: what is left is to say whether the folder is there.
    const std::filesystem::path folder =
        directory.empty() ? std::filesystem::path(L".") : directory;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int WindowsFileSystem::TryLock(int fd)
{
    Slot slot;
    if (!Lookup(fd, slot)) return -1;
    // Windows locks are mandatory: the range locked lies far past any byte
    // the lock file holds, so that reading it stays free. The system drops
    // the lock with the handle, or with the process when it dies.
    OVERLAPPED at = At(std::uint64_t{0x7FFFFFFF} << 32);
    if (::LockFileEx(slot.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at))
        return 0;
    return Fail();
}

FileSystem& SystemFiles()
{
    static WindowsFileSystem files;
    return files;
}

}  // namespace corbelle
