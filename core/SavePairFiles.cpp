/*
 * Supplies the file steps a save of a pair is built from: full reads and writes, a running
 * checksum, path resolution, and the making and flushing of new files. Failures in writing are
 * raised as Error naming the target the caller passes, while the reading checks report them by
 * their result. Checksum gathers bytes into eight-byte words and mixes each full word into its
 * hash, and ContentOf feeds it a file piece by piece.
 */
#include "core/SavePairFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Platform.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

// Short reads are continued and interrupted ones retried. The file's end before `size` bytes gives
// false, with part of the buffer perhaps filled already.
bool ReadAt(FileSystem& files, int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const long got = files.Read(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

void WriteAll(FileSystem& files, int fd, const std::uint8_t* data, std::size_t size,
              const fs::path& target)
{
    while (size > 0) {
        const long wrote = files.Write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as EIO instead of looping
        // forever.
        if (wrote <= 0) throw Error(CreateError(target, wrote < 0 ? errno : EIO));
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

std::string PathText(const fs::path& path)
{
    return Utf8ToGbk(Utf8FromPath(path));
}

std::string CreateError(const fs::path& path, int error)
{
    return "Cannot create file \"" + PathText(path) + "\". " + std::strerror(error);
}

void Checksum::Add(const std::uint8_t* data, std::size_t size)
{
    // Completes a word left partial by the last call, so the way data is split does not alter the
    // sum: after 3 bytes, an Add of 13 uses 5 here and 8 as one whole word.
    for (; size > 0 && m_filled != 0; ++data, --size) AddByte(*data);
    // Whole words at a time: the same value as byte by byte, on any machine.
    for (; size >= 8; data += 8, size -= 8) {
        m_word = LoadU32Le(data) | (std::uint64_t{LoadU32Le(data + 4)} << 32);
        Mix();
    }
    for (; size > 0; ++data, --size) AddByte(*data);
}

std::uint64_t Checksum::Value() const
{
    Checksum last = *this;
    // At most 7 bytes are pending, so the top byte is free to hold their count; one trailing zero
    // byte thus differs from two. Working on a copy lets Add go on afterwards.
    last.m_word ^= std::uint64_t{last.m_filled} << 56;
    last.Mix();
    return last.m_hash;
}

void Checksum::AddByte(std::uint8_t byte)
{
    m_word |= std::uint64_t{byte} << (8 * m_filled);
    if (++m_filled == 8) Mix();
}

void Checksum::Mix()
{
    m_hash = (m_hash ^ m_word) * 0x9E3779B97F4A7C15u;
    m_hash ^= m_hash >> 29;
    m_word = 0;
    m_filled = 0;
}

// For a.dat and role "bak" this gives .a.dat.corbelle-bak in the same directory, where links and
// renames need not cross file systems. The name is fixed, so a later run can find a leftover.
fs::path Sibling(const fs::path& target, const char* role)
{
    return target.parent_path() /
           PathFromUtf8("." + Utf8FromPath(target.filename()) + ".corbelle-" + role);
}

fs::path Directory(const fs::path& target)
{
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

fs::path RealTarget(const fs::path& path)
{
    if (path.empty() || path.filename().empty() || path.filename() == "." ||
        path.filename() == "..")
        throw Error(CreateError(path, path.empty() ? ENOENT : EISDIR));
    std::error_code ec;
    // Only the directory must exist; the file itself may be new.
    const fs::path directory = fs::canonical(Directory(path), ec);
    if (ec) throw Error(CreateError(path, ec.value()));
    fs::path real = directory / path.filename();
    if (fs::is_symlink(fs::symlink_status(real, ec))) {
        const fs::path resolved = fs::canonical(real, ec);
        // A link that cannot be resolved keeps its own path.
        if (!ec) real = resolved;
    }
    return real;
}

bool Exists(FileSystem& files, const fs::path& path)
{
    FileInfo info;
    // A failed look counts as existing, so an unreadable state is not taken for absence.
    return files.Status(path, info, false) != 0 || info.exists;
}

void RemoveIfThere(FileSystem& files, const fs::path& path)
{
    if (!path.empty() && Exists(files, path)) files.Remove(path);
}

// False means the file could not be examined; a missing file is a true result with `exists` unset.
// The bytes are summed only when the size is one of `sizes`, since no other size could match.
bool ContentOf(FileSystem& files, const fs::path& path, std::initializer_list<std::uint64_t> sizes,
               Content& content)
{
    content = Content{};
    FileInfo info;
    if (files.Status(path, info, false) != 0) return false;
    content.exists = info.exists;
    content.regular = info.exists && info.regular;
    content.size = info.size;
    if (!content.regular || std::find(sizes.begin(), sizes.end(), info.size) == sizes.end())
        return true;
    Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
    if (fd.Get() < 0) return false;
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(info.size, std::uint64_t{1} << 20));
    Checksum checksum;
    for (std::uint64_t done = 0; done < info.size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), info.size - done));
        if (!ReadAt(files, fd.Get(), buffer.data(), n, done)) return false;
        checksum.Add(buffer.data(), n);
        done += n;
    }
    content.summed = true;
    content.sum = checksum.Value();
    return true;
}

Whole HasBytes(FileSystem& files, const fs::path& path, std::uint64_t size, std::uint64_t sum)
{
    Content content;
    if (!ContentOf(files, path, {size}, content)) return Whole::Unknown;
    return content.Is(true, size, sum) ? Whole::Yes : Whole::No;
}

// `made` is set as soon as the file exists, so a caller that catches a later error knows there is
// something to remove.
void WriteNew(FileSystem& files, const fs::path& name, const FileInfo& like, const fs::path& target,
              bool& made, const std::function<void(int fd)>& fill)
{
    // Only the owner can open the file until its final owner and mode are set below, before any
    // content goes in.
    Handle fd(files, files.Open(name, FileSystem::OpenFor::NewFile, 0600));
    if (fd.Get() < 0) throw Error(CreateError(target, errno));
    made = true;
    FileInfo owner = like;
    if (!like.exists) {
        if (files.Info(fd.Get(), owner) != 0) throw Error(CreateError(target, errno));
        owner.mode = NewFileMode();
    }
    if (files.SetOwnerAndMode(fd.Get(), owner) != 0) throw Error(CreateError(target, errno));
    fill(fd.Get());
    if (files.Sync(fd.Get()) != 0) throw Error(CreateError(target, errno));
    // Close is checked too, because some file systems report a failed write only then.
    if (fd.Close() != 0) throw Error(CreateError(target, errno));
}

void CopyInto(FileSystem& files, const fs::path& from, int to, const fs::path& target)
{
    Handle in(files, files.Open(from, FileSystem::OpenFor::Reading, 0));
    FileInfo info;
    if (in.Get() < 0 || files.Info(in.Get(), info) != 0) throw Error(CreateError(target, errno));
    // The same ranged copy as the new data file's, to the file's end as it is now.
    const long long copied = files.CopyRange(in.Get(), 0, to, info.size);
    if (copied < 0) throw Error(CreateError(target, errno));
    // Fewer bytes than the size just read means the source was cut short during the copy.
    if (static_cast<std::uint64_t>(copied) != info.size) throw Error(CreateError(target, EIO));
}

// Flushes each distinct directory once and carries on past failures; `error` ends up with the last
// one's errno.
void SyncDirectories(FileSystem& files, const std::vector<fs::path>& targets,
                     std::vector<fs::path>* failed, int* error)
{
    std::vector<fs::path> done;
    for (const fs::path& target : targets) {
        const fs::path directory = Directory(target);
        if (std::find(done.begin(), done.end(), directory) != done.end()) continue;
        done.push_back(directory);
        if (files.SyncDirectory(directory) != 0) {
            if (error) *error = errno;
            if (failed) failed->push_back(directory);
        }
    }
}

}  // namespace corbelle::savepair
