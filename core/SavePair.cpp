#include "core/SavePair.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    int Get() const { return m_fd; }
    int Close()
    {
        int result = 0;
        if (m_fd >= 0) result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd = -1;
};

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Reads `size` bytes at `offset` into an empty block. The block is filled
// slice by slice, so that each slice is zeroed and read while it is in the
// cache rather than the whole block being zeroed first; a large block asks
// for huge pages, which cuts its page faults by a factor of 512.
bool ReadBlock(int fd, Block& block, std::size_t size, off_t offset)
{
    constexpr std::size_t kSlice = std::size_t{256} << 10;
    block.reserve(size);
#ifdef __linux__
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size >= 4 * kHugePage) {
        const auto from = reinterpret_cast<std::uintptr_t>(block.data());
        const std::uintptr_t aligned = (from + 4095) & ~std::uintptr_t{4095};
        ::madvise(reinterpret_cast<void*>(aligned), size - (aligned - from), MADV_HUGEPAGE);
    }
#endif
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kSlice, size - done);
        block.resize(done + n);
        if (!ReadAt(fd, block.data() + done, n, offset + static_cast<off_t>(done))) return false;
        done += n;
    }
    return true;
}

// Error texts are GBK like every text the user sees; paths here are UTF-8.
std::string PathText(const fs::path& path)
{
    return Utf8ToGbk(path.string());
}

std::string CreateError(const fs::path& path, int error)
{
    return "Cannot create file \"" + PathText(path) + "\". " + std::strerror(error);
}

long PlainWrite(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

// One file of the pair on its way to disk: written to a temporary file in the
// target's directory, then moved over the target.
struct PendingFile {
    fs::path target;
    fs::path temp;
    bool targetExisted = false;
    mode_t mode = 0;
    fs::path backup;    // made by this save; removed again if the save fails
    fs::path rollback;  // a second name of the replaced file, until the save is done
};

fs::path UniqueSibling(const fs::path& target, const char* tag)
{
    static std::mt19937_64 random{std::random_device{}()};
    const std::string name =
        "." + target.filename().string() + "." + tag + "." + std::to_string(random() % 1000000000u);
    return target.parent_path() / name;
}

void RemoveQuietly(const fs::path& path)
{
    if (!path.empty()) ::unlink(path.c_str());
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Resolves a symbolic link so that the file it names is the one replaced, and
// refuses a target that exists but is no regular file.
void PrepareTarget(PendingFile& file)
{
    if (file.target.empty() || file.target.filename().empty())
        throw Error(CreateError(file.target, ENOENT));
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file.target, ec))) {
        const auto resolved = fs::canonical(file.target, ec);
        if (!ec) file.target = resolved;
    }
    struct stat st {};
    if (::stat(file.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw Error("Cannot create file \"" + PathText(file.target) +
                        "\". It exists and is not a regular file");
        file.targetExisted = true;
        file.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw Error(CreateError(file.target, errno));
    } else {
        file.mode = NewFileMode();
    }
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const WriteFunction& write,
              const fs::path& target)
{
    while (size > 0) {
        const long wrote = write ? write(fd, data, size) : PlainWrite(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw Error(CreateError(target, wrote < 0 ? errno : EIO));
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

// Only a hint: fsync still decides when the file is safe.
void StartWriteback(int fd, off_t offset, std::size_t size)
{
#ifdef __linux__
    ::sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)size;
#endif
}

template <typename Fill>
void WriteTemp(PendingFile& file, const WriteFunction& write, Fill fill)
{
    std::string pattern =
        (file.target.parent_path() / ("." + file.target.filename().string() + ".new.XXXXXX"))
            .string();
    if (file.target.parent_path().empty())
        pattern = "." + file.target.filename().string() + ".new.XXXXXX";
    FileHandle fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) throw Error(CreateError(file.target, errno));
    file.temp = pattern;
    if (::fchmod(fd.Get(), file.mode) != 0) throw Error(CreateError(file.target, errno));
    // A large image goes out in slices, each handed to the disk as soon as it
    // is written: the fsync below then waits for little, and the save never
    // piles up hundreds of megabytes of dirty pages.
    constexpr std::size_t kSlice = std::size_t{8} << 20;
    off_t written = 0;
    fill([&](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t n = std::min(size, kSlice);
            WriteAll(fd.Get(), data, n, write, file.target);
            StartWriteback(fd.Get(), written, n);
            written += static_cast<off_t>(n);
            data += n;
            size -= n;
        }
    });
    if (::fsync(fd.Get()) != 0) throw Error(CreateError(file.target, errno));
    if (fd.Close() != 0) throw Error(CreateError(file.target, errno));
}

// Copies `from` to a new file `to`, failing when `to` exists; for file systems
// without hard links.
void CopyNew(const fs::path& from, const fs::path& to, mode_t mode)
{
    FileHandle in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) throw Error(CreateError(to, errno));
    FileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.Get() < 0) throw Error(CreateError(to, errno));
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            out.Close();
            ::unlink(to.c_str());
            throw Error(CreateError(to, error));
        }
        if (got == 0) break;
        try {
            WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(got), {}, to);
        } catch (...) {
            out.Close();
            ::unlink(to.c_str());
            throw;
        }
    }
    if (::fsync(out.Get()) != 0 || out.Close() != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        throw Error(CreateError(to, error));
    }
}

// A second name for an existing file, without ever touching the first.
// Returns false when the name already exists.
bool AddName(const fs::path& existing, const fs::path& name, mode_t mode)
{
    if (::link(existing.c_str(), name.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    CopyNew(existing, name, mode);
    return true;
}

void SyncDirectory(const fs::path& file)
{
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    FileHandle fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

bool LoadSavePair(Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                  Messages& messages)
{
    const int typeCount = doc.TypeCount();
    if (typeCount < 1) {
        messages.Show("No match of Types????");
        return false;
    }

    auto openRegular = [](const fs::path& path) {
        if (path.empty()) return FileHandle();
        // Non-blocking, so that a named pipe is refused rather than waited on;
        // it changes nothing for a regular file.
        FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return FileHandle();
        return fd;
    };
    FileHandle data = openRegular(dataPath);
    FileHandle index = openRegular(indexPath);
    if (data.Get() < 0 || index.Get() < 0) {
        messages.Show("Failed in Opening Files");
        return false;
    }
    struct stat dataStat {};
    struct stat indexStat {};
    ::fstat(data.Get(), &dataStat);
    ::fstat(index.Get(), &indexStat);

    const auto indexSize = static_cast<std::uint64_t>(indexStat.st_size);
    if (indexSize != 4u * static_cast<std::uint64_t>(typeCount)) {
        messages.Show("Invalid length of IDX file");
        return false;
    }
    std::vector<std::uint8_t> indexImage(indexSize);
    if (!ReadAt(index.Get(), indexImage.data(), indexImage.size(), 0))
        throw Error("Stream read error");

    const std::int64_t dataSize = dataStat.st_size;
    if (LoadI32Le(&indexImage[4 * static_cast<std::size_t>(typeCount - 1)]) != dataSize) {
        messages.Show("Invalid length of GRP file");
        return false;
    }

    // Every type is checked before anything is replaced, so a rejected pair
    // never leaves the document mixing two saves.
    std::vector<std::int64_t> ends(static_cast<std::size_t>(typeCount));
    std::int64_t start = 0;
    for (int i = 0; i < typeCount; ++i) {
        const std::int64_t end = LoadI32Le(&indexImage[4 * static_cast<std::size_t>(i)]);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[i];
        const bool whole = size > 0 ? span % size == 0 : span == 0;
        if (span < 0 || end > dataSize || !whole) {
            messages.Show("Invalid block of Type: " + std::to_string(i));
            return false;
        }
        ends[i] = end;
        start = end;
    }

    std::vector<Block> blocks(static_cast<std::size_t>(typeCount));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(typeCount), 0);
    start = 0;
    for (int i = 0; i < typeCount; ++i) {
        const auto span = static_cast<std::size_t>(ends[i] - start);
        if (!ReadBlock(data.Get(), blocks[i], span, static_cast<off_t>(start)))
            throw Error("Stream read error");
        if (doc.RecordSizes[i] > 0)
            counts[i] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(span) / doc.RecordSizes[i]);
        start = ends[i];
    }
    doc.TypeBlocks = std::move(blocks);
    doc.RecordCounts = std::move(counts);
    return true;
}

void WriteSavePair(const Document& doc, const fs::path& dataPath, const fs::path& indexPath,
                   const WriteFunction& write)
{
    std::uint64_t total = 0;
    for (const auto& block : doc.TypeBlocks) total += block.size();
    if (total > static_cast<std::uint64_t>(INT32_MAX))
        throw Error("Cannot create file \"" + PathText(dataPath) +
                    "\". The data is too large for a 32-bit index");

    PendingFile files[2];
    files[0].target = dataPath;
    files[1].target = indexPath;
    PrepareTarget(files[0]);
    PrepareTarget(files[1]);
    std::error_code ec;
    if (fs::equivalent(files[0].target, files[1].target, ec) ||
        files[0].target.lexically_normal() == files[1].target.lexically_normal())
        throw Error("Cannot create file \"" + PathText(indexPath) +
                    "\". The data file and the index file are the same file");

    auto cleanUp = [&files](bool removeBackups) {
        for (auto& file : files) {
            RemoveQuietly(file.temp);
            RemoveQuietly(file.rollback);
            if (removeBackups) RemoveQuietly(file.backup);
        }
    };

    try {
        WriteTemp(files[0], write, [&doc](auto&& put) {
            for (const auto& block : doc.TypeBlocks) put(block.data(), block.size());
        });
        WriteTemp(files[1], write, [&doc](auto&& put) {
            std::vector<std::uint8_t> image;
            image.reserve(doc.TypeBlocks.size() * 4);
            std::uint32_t running = 0;
            for (const auto& block : doc.TypeBlocks) {
                running += static_cast<std::uint32_t>(block.size());
                AppendU32Le(image, running);
            }
            put(image.data(), image.size());
        });

        // Backups keep the pair as it was before the first save that made them.
        for (auto& file : files) {
            if (!file.targetExisted) continue;
            fs::path backup = file.target;
            backup += ".bak";
            struct stat st {};
            if (::lstat(backup.c_str(), &st) != 0 && AddName(file.target, backup, file.mode))
                file.backup = backup;
            const fs::path rollback = UniqueSibling(file.target, "old");
            if (::link(file.target.c_str(), rollback.c_str()) == 0) file.rollback = rollback;
        }
    } catch (...) {
        cleanUp(true);
        throw;
    }

    if (::rename(files[0].temp.c_str(), files[0].target.c_str()) != 0) {
        const int error = errno;
        cleanUp(true);
        throw Error(CreateError(files[0].target, error));
    }
    files[0].temp.clear();
    if (::rename(files[1].temp.c_str(), files[1].target.c_str()) != 0) {
        const int error = errno;
        // Put the old data file back, so the pair on disk stays one save.
        if (!files[0].rollback.empty()) {
            if (::rename(files[0].rollback.c_str(), files[0].target.c_str()) == 0)
                files[0].rollback.clear();
        } else if (!files[0].targetExisted) {
            ::unlink(files[0].target.c_str());
        }
        cleanUp(true);
        throw Error(CreateError(files[1].target, error));
    }
    files[1].temp.clear();
    cleanUp(false);
    SyncDirectory(files[0].target);
    SyncDirectory(files[1].target);
}

}  // namespace corbelle
