#include "core/SavePairLock.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/Error.h"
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
                throw Error("The pair of \"" + PathText(real) +
                            "\" is in use by another program: it stayed locked for " +
                            std::to_string(waitMs / 1000.0).substr(0, 3) + " s");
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
