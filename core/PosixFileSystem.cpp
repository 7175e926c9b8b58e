#include "core/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace corbelle {

namespace {

void Fill(const struct stat& st, FileInfo& info)
{
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.symlink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
}

}  // namespace

int PosixFileSystem::Open(const std::filesystem::path& path, OpenFor how, unsigned mode)
{
    int flags = O_CLOEXEC;
    switch (how) {
        case OpenFor::Reading:
            // Non-blocking, so that a named pipe is refused rather than waited on;
            // it changes nothing for a regular file.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case OpenFor::NewFile:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case OpenFor::LockFile:
            flags |= O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
            break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long PosixFileSystem::Read(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    return ::pread(fd, data, size, static_cast<off_t>(offset));
}

long PosixFileSystem::Write(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

long long PosixFileSystem::Copy(int from, int to)
{
    long long copied = 0;
#ifdef __linux__
    // In the kernel, and a reflink where the file system can make one.
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0) return copied;
        if (errno == EINTR) continue;
        if (copied > 0 ||
            (errno != EXDEV && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL))
            return -1;
        break;
    }
#endif
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(copied));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) return copied;
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote =
                ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                if (wrote == 0) errno = EIO;
                return -1;
            }
            done += wrote;
        }
        copied += got;
    }
}

long PosixFileSystem::KernelCopy(int from, std::uint64_t offset, int to, std::size_t size)
{
#ifdef __linux__
    auto in = static_cast<off_t>(offset);
    return ::copy_file_range(from, &in, to, nullptr, size, 0);
#else
    (void)from;
    (void)offset;
    (void)to;
    (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

bool PosixFileSystem::CopiesCheaply(int fd)
{
#ifdef __linux__
    // Where the blocks are shared, a copy of a range costs next to nothing.
    // Elsewhere (ext4) the kernel's copy_file_range of a large file measured
    // slower than writing the same bytes from memory, so a save copies only
    // when a test asks it to (CORBELLE_SAVE_COPIES=1) to drive that path.
    const char* forced = std::getenv("CORBELLE_SAVE_COPIES");
    if (forced && std::string_view(forced) == "1") return true;
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    // XFS, btrfs and bcachefs make a reflink of a copy_file_range.
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0x58465342UL:
        case 0x9123683EUL:
        case 0xCA451A4EUL:
            return true;
        default:
            return false;
    }
#else
    (void)fd;
    return false;
#endif
}

int PosixFileSystem::Sync(int fd)
{
    return ::fsync(fd);
}

int PosixFileSystem::Close(int fd)
{
    return ::close(fd);
}

int PosixFileSystem::SetOwnerAndMode(int fd, const FileInfo& like)
{
    // Root keeps another user's file theirs; any owner may keep a group it
    // belongs to. Where neither holds, or the file system has no owners or
    // modes to keep (FAT, exFAT, FUSE file systems without them), the file is
    // the saver's own.
    auto unsupported = [](int error) {
        return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
    };
    if (ChangeOwner(fd, like.owner, like.group) != 0 && !unsupported(errno)) return -1;
    if (ChangeMode(fd, like.mode) != 0 && !unsupported(errno)) return -1;
    return 0;
}

int PosixFileSystem::ChangeOwner(int fd, unsigned owner, unsigned group)
{
    return ::fchown(fd, owner, group);
}

int PosixFileSystem::ChangeMode(int fd, unsigned mode)
{
    return ::fchmod(fd, static_cast<mode_t>(mode));
}

int PosixFileSystem::Info(int fd, FileInfo& info)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    info = FileInfo{};
    Fill(st, info);
    return 0;
}

int PosixFileSystem::Status(const std::filesystem::path& path, FileInfo& info, bool followLinks)
{
    info = FileInfo{};
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) {
        Fill(st, info);
        return 0;
    }
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int PosixFileSystem::Link(const std::filesystem::path& existing, const std::filesystem::path& name)
{
    return ::link(existing.c_str(), name.c_str());
}

int PosixFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str());
}

int PosixFileSystem::Remove(const std::filesystem::path& path)
{
    return ::unlink(path.c_str());
}

int PosixFileSystem::SyncDirectory(const std::filesystem::path& directory)
{
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

int PosixFileSystem::TryLock(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

FileSystem& SystemFiles()
{
    static PosixFileSystem files;
    return files;
}

}  // namespace corbelle
