// The Windows file layer answers as the save expects of PosixFileSystem: the
// same results and the same errno for the cases the save's logic branches on.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/FileSystem.h"
#include "core/Platform.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs the file layer returned by SystemFiles() against real files in a temporary folder and
// checks return values, errno and the bytes left on disk. A test opens a descriptor with Open or
// names a path directly, acts through files, then looks at the result with Info, Status or
// ReadFile. Where a failure is expected, errno is cleared just before the call, so a code left by
// an earlier call cannot satisfy the check. Descriptors are closed before ReadFile opens the same
// file by name.
class WindowsFileSystemTest : public ::testing::Test {
protected:
    // Must stay declared before data, whose initializer calls dir.path(): members are built in
    // declaration order.
    TempDir dir;
    FileSystem& files = SystemFiles();
    // A Chinese name throughout: paths reach the system as UTF-16.
    fs::path data = dir.path() / PathFromUtf8("存档.GRP");

    int Open(const fs::path& path, FileSystem::OpenFor how) { return files.Open(path, how, 0666); }
};

TEST_F(WindowsFileSystemTest, ANewFileIsMadeOnlyWhereNoneIs)
{
    const int fd = Open(data, FileSystem::OpenFor::NewFile);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(files.Write(fd, "abc", 3), 3);
    // Continues where the first write ended: 3 + 3 bytes give the size of 6 and the text "abcdef"
    // checked below.
    EXPECT_EQ(files.Write(fd, "def", 3), 3);
    // The save asks which volume a new file is on before it writes.
    FileInfo info;
    ASSERT_EQ(files.Info(fd, info), 0);
    FileInfo named;
    ASSERT_EQ(files.Status(data, named, true), 0);
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(info.size, 6u);
    // Info on the open descriptor and Status on the path must identify one file by the same device
    // and inode pair.
    EXPECT_EQ(info.device, named.device);
    EXPECT_EQ(info.inode, named.inode);
    EXPECT_EQ(files.Sync(fd), 0);
    EXPECT_EQ(files.Close(fd), 0);
    EXPECT_EQ(ReadFile(data), "abcdef");

    errno = 0;
    EXPECT_EQ(Open(data, FileSystem::OpenFor::NewFile), -1);
    EXPECT_EQ(errno, EEXIST);
    // The refused open must not have truncated or changed what was there.
    EXPECT_EQ(ReadFile(data), "abcdef");
}

TEST_F(WindowsFileSystemTest, ReadsAtAnOffsetLeaveTheWritePositionAlone)
{
    const int fd = Open(dir / "lock", FileSystem::OpenFor::LockFile);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(files.Write(fd, "0123456789", 10), 10);
    char got[4] = {};
    // The last argument is the offset: 4 bytes from offset 6 of 10 are exactly "6789". At offset
    // 10 nothing is left, so the next read returns 0, not an error.
    EXPECT_EQ(files.Read(fd, got, 4, 6), 4);
    EXPECT_EQ(std::string(got, 4), "6789");
    EXPECT_EQ(files.Read(fd, got, 4, 10), 0);  // the end
    ASSERT_EQ(files.Write(fd, "ab", 2), 2);    // after the 10, not after the read
    EXPECT_EQ(files.Close(fd), 0);
    EXPECT_EQ(ReadFile(dir / "lock"), "0123456789ab");
}

TEST_F(WindowsFileSystemTest, MissingFilesAndBadHandlesGiveThePosixErrors)
{
    errno = 0;
    EXPECT_EQ(Open(dir / "none.GRP", FileSystem::OpenFor::Reading), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(Open(dir / "no/folder/x.GRP", FileSystem::OpenFor::NewFile), -1);
    EXPECT_EQ(errno, ENOENT);

    FileInfo info;
    // Preset to true so the check proves that Status clears it. A missing file is an answer here,
    // not a failure: the call returns 0.
    info.exists = true;
    EXPECT_EQ(files.Status(dir / "none.GRP", info, true), 0);
    EXPECT_FALSE(info.exists);

    char byte;
    errno = 0;
    EXPECT_EQ(files.Read(12345, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(files.Close(12345), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(files.SyncDirectory(dir / "none"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(files.SyncDirectory(dir.path()), 0);
}

TEST_F(WindowsFileSystemTest, AFolderOpensButIsNoRegularFile)
{
    // Opening a folder succeeds, so a caller has to look at Info's regular flag to tell it from a
    // file.
    const int fd = Open(dir.path(), FileSystem::OpenFor::Reading);
    ASSERT_GE(fd, 0);
    FileInfo info;
    ASSERT_EQ(files.Info(fd, info), 0);
    EXPECT_TRUE(info.exists);
    EXPECT_FALSE(info.regular);
    EXPECT_EQ(files.Close(fd), 0);
}

TEST_F(WindowsFileSystemTest, RenameReplacesAnExistingFile)
{
    WriteFile(data, "old");
    WriteFile(dir / "new", "new!");
    // Taken before the rename, while data still names the 3-byte file; the replacement holds 4
    // bytes.
    FileInfo before;
    ASSERT_EQ(files.Status(data, before, true), 0);
    EXPECT_EQ(before.size, 3u);

    EXPECT_EQ(files.Rename(dir / "new", data), 0);
    EXPECT_EQ(ReadFile(data), "new!");
    FileInfo after;
    ASSERT_EQ(files.Status(data, after, true), 0);
    EXPECT_FALSE(after.SameState(before));
    FileInfo gone;
    ASSERT_EQ(files.Status(dir / "new", gone, true), 0);
    EXPECT_FALSE(gone.exists);
}

TEST_F(WindowsFileSystemTest, AHardLinkIsTheSameFile)
{
    WriteFile(data, "pair");
    const fs::path bak = dir.path() / PathFromUtf8("存档.GRP.bak");
    ASSERT_EQ(files.Link(data, bak), 0);
    FileInfo a;
    FileInfo b;
    ASSERT_EQ(files.Status(data, a, true), 0);
    ASSERT_EQ(files.Status(bak, b, true), 0);
    EXPECT_TRUE(a.SameState(b));
    errno = 0;
    // Unlike Rename, Link refuses a name that is already taken.
    EXPECT_EQ(files.Link(data, bak), -1);
    EXPECT_EQ(errno, EEXIST);

    // Removing one name leaves the other whole.
    EXPECT_EQ(files.Remove(data), 0);
    EXPECT_EQ(ReadFile(bak), "pair");
    errno = 0;
    EXPECT_EQ(files.Remove(data), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WindowsFileSystemTest, TheLockIsHeldUntilItsHandleCloses)
{
    const fs::path lock = dir / "lock";
    const int first = Open(lock, FileSystem::OpenFor::LockFile);
    // Both descriptors are in one process, and the second is still refused below: the lock belongs
    // to the open handle, not to the process.
    const int second = Open(lock, FileSystem::OpenFor::LockFile);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(files.TryLock(first), 0);
    errno = 0;
    EXPECT_EQ(files.TryLock(second), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The lock lies past the file's bytes: they stay readable and writable.
    EXPECT_EQ(files.Write(second, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(files.Read(first, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');

    EXPECT_EQ(files.Close(first), 0);
    // No unlock call comes before this; closing first released the lock, and the descriptor
    // refused earlier now gets it.
    EXPECT_EQ(files.TryLock(second), 0);
    EXPECT_EQ(files.Close(second), 0);
}

TEST_F(WindowsFileSystemTest, CopyCopiesEveryByteFromTheStart)
{
    std::string bytes(3 << 20, '\0');
    // The low byte of i * 7 runs 0, 7, 14 and wraps at i = 37, where 259 becomes 3. As 7 is odd,
    // each run of 256 bytes holds every byte value once, including line ends and zeros that a
    // text-mode copy could alter.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteFile(data, bytes);
    const int from = Open(data, FileSystem::OpenFor::Reading);
    const int to = Open(dir / "copy", FileSystem::OpenFor::NewFile);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    // The result is the byte count, 3 << 20 = 3145728; the cast avoids comparing signed with
    // unsigned.
    EXPECT_EQ(files.Copy(from, to), static_cast<long long>(bytes.size()));
    EXPECT_EQ(files.Close(from), 0);
    EXPECT_EQ(files.Close(to), 0);
    EXPECT_EQ(ReadFile(dir / "copy"), bytes);
}

}  // namespace
}  // namespace corbelle
