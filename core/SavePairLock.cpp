#include "core/SavePairLock.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Platform.h"
#include "core/SavePairFiles.h"

namespace corbelle {

namespace fs = std::filesystem;
using namespace savepair;

PairLock::~PairLock()
{
    Release();
}

PairLock::PairLock(PairLock&& other) noexcept
    : m_files(other.m_files), m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

PairLock& PairLock::operator=(PairLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_files = other.m_files;
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

PairLock PairLock::Take(const fs::path& dataPath, bool required, FileSystem* filesIn, int waitMs)
{
    FileSystem& files = filesIn ? *filesIn : SystemFiles();
    const fs::path real = RealTarget(dataPath);
    const fs::path path = Sibling(real, "lock");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int fd = files.Open(path, FileSystem::OpenFor::LockFile, 0666);
        if (fd < 0 && !required && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // A folder this program cannot write: nothing saves here through
            // it, and a lock file someone else made still locks.
            fd = files.Open(path, FileSystem::OpenFor::Reading, 0);
            if (fd < 0) return PairLock();
        }
        if (fd < 0) throw Error(CreateError(path, errno));
        Handle handle(files, fd);
        if (files.TryLock(fd) != 0) {
            if (errno != EWOULDBLOCK && errno != EAGAIN) {
                if (!required) return PairLock();
                throw Error(CreateError(path, errno));
            }
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error(
                    Utf8ToGbk("存档 \"" + Utf8FromPath(real) + "\" 正被另一个程序使用：等了 " +
                              std::to_string(waitMs / 1000.0).substr(0, 3) + " 秒仍被锁着"));
            handle.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // A holder removes the lock file as it lets go; a lock on a file that
        // is no longer there keeps nobody out, so take the new one instead.
        FileInfo held;
        FileInfo named;
        if (files.Info(fd, held) != 0 || files.Status(path, named, false) != 0)
            throw Error(CreateError(path, errno));
        if (!named.exists || named.device != held.device || named.inode != held.inode) continue;
        PairLock lock;
        lock.m_files = &files;
        lock.m_fd = fd;
        lock.m_path = path;
        (void)handle.Release();
        return lock;
    }
}

std::pair<PairLock, PairLock> PairLock::TakeTwo(const fs::path& first, bool firstRequired,
                                                const fs::path& second, bool secondRequired,
                                                FileSystem* files, int waitMs)
{
    // A lock that is not required and cannot be named is no lock: the read
    // that follows fails on its missing file.
    auto lockPath = [](const fs::path& path, bool required) {
        try {
            return Sibling(RealTarget(path), "lock");
        } catch (const Error&) {
            if (required) throw;
            return fs::path();
        }
    };
    const fs::path firstLock = lockPath(first, firstRequired);
    const fs::path secondLock = lockPath(second, secondRequired);
    std::pair<PairLock, PairLock> locks;
    auto take = [&](PairLock& lock, const fs::path& path, const fs::path& named, bool required) {
        if (!named.empty()) lock = Take(path, required, files, waitMs);
    };
    if (firstLock == secondLock) {
        take(locks.first, first, firstLock, firstRequired);
    } else if (firstLock < secondLock) {
        take(locks.first, first, firstLock, firstRequired);
        take(locks.second, second, secondLock, secondRequired);
    } else {
        take(locks.second, second, secondLock, secondRequired);
        take(locks.first, first, firstLock, firstRequired);
    }
    return locks;
}

bool PairLock::Covers(const fs::path& dataPath) const
{
    if (!Held()) return false;
    try {
        return Sibling(RealTarget(dataPath), "lock") == m_path;
    } catch (const Error&) {
        return false;
    }
}

void PairLock::Release()
{
    if (m_fd < 0) return;
    // Removed while still held, so that a waiter that got the old file retries.
    m_files->Remove(m_path);
    m_files->Close(m_fd);
    m_fd = -1;
}

}  // namespace corbelle
