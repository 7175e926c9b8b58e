#pragma once

#include <filesystem>
#include <utility>

#include "core/FileSystem.h"

namespace corbelle {

// The lock of one pair: an advisory lock on a small file beside its data file,
// which the system drops when the holder dies, so a crash never blocks later
// saves. Saves and reads of the pair take it; a program holding it keeps every
// other one out until it lets go.
class PairLock {
public:
    PairLock() = default;
    ~PairLock();
    PairLock(PairLock&& other) noexcept;
    PairLock& operator=(PairLock&& other) noexcept;
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;

    // Takes the lock of the pair whose data file is `dataPath`, waiting up to
    // `waitMs` for another holder. Raises Error when it stays taken, or when
    // no lock can be made and `required` (a save, which must write there).
    // Without `required`, a folder where no lock can be made (read only) gives
    // a lock that holds nothing.
    [[nodiscard]] static PairLock Take(const std::filesystem::path& dataPath, bool required,
                                       FileSystem* files = nullptr, int waitMs = 2000);

    // The locks of two pairs, taken in one order (by the lock files' real
    // paths) whatever the order asked, so that two programs taking the same
    // two crosswise wait for each other instead of both being refused. The
    // second is empty when both paths are of one pair (taken as the first
    // asks); the first is released
    // again when the second cannot be taken.
    [[nodiscard]] static std::pair<PairLock, PairLock> TakeTwo(
        const std::filesystem::path& first, bool firstRequired, const std::filesystem::path& second,
        bool secondRequired, FileSystem* files = nullptr, int waitMs = 2000);

    bool Held() const { return m_fd >= 0; }
    // Whether this lock is the one of the pair whose data file is `dataPath`.
    bool Covers(const std::filesystem::path& dataPath) const;
    void Release();

private:
    FileSystem* m_files = nullptr;
    int m_fd = -1;
    std::filesystem::path m_path;  // the lock file, real directory and name
};

}  // namespace corbelle
