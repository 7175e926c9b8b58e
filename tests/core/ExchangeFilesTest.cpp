// Export to a file and import from one: the save's care in writing, the
// pair's own files refused, and an import bounded by the bytes it reads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/ExchangeFiles.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::AddType;
using test::FaultyFiles;
using test::Field;
using test::G;
using test::PutField;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Two records of 8 bytes, a 6-byte name and a 2-byte number, make a block of 16 bytes, the length
// SetUp gives R1.GRP. The number is never put, and the expected exports show it as 0.
Document People()
{
    Document doc;
    AddType(doc, G(u8"人物"), {Field(G(u8"姓名"), 6, 1, 1), Field(G(u8"等级"), 2)}, 2);
    PutField(doc, 0, 0, 0, "Ann");
    PutField(doc, 0, 1, 0, "Bob");
    return doc;
}

// What People() gives as CSV. The label column repeats 姓名 because that field is marked as the
// type's label. Lines end in CRLF, the last one included.
const std::string kPeopleCsv = "record,label,姓名,等级\r\n0,Ann,Ann,0\r\n1,Bob,Bob,0\r\n";

// gtest builds a new fixture for each test, so folder and document start afresh and a test can
// compare the folder's whole content with a fixed list.
class ExchangeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "R1.GRP", std::string(16, '\0'));
        // The length is passed because the literal holds zeros; without it the string would end
        // after one byte. The four bytes are 16 in little-endian order, the length of R1.GRP.
        WriteFile(dir / "R1.IDX", std::string("\x10\0\0\0", 4));
    }
    // The file system stays null unless a test hands in a FaultyFiles, to log the calls or to make
    // one of them fail.
    ExportSource Source(FileSystem* files = nullptr) const
    {
        return {dir / "R1.GRP", dir / "R1.IDX", nullptr, files};
    }
    void Export(const fs::path& target, FileSystem* files = nullptr) const
    {
        ExportToFile(doc, ExportRequest{}, target, Source(files));
    }
    // The files of the folder, hidden ones included, and nothing else.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before a test compares
        // them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    Document doc = People();
};

TEST_F(ExchangeFilesTest, AnExportReplacesItsTargetWhole)
{
    // The old file gets mode 0640, while a file newly created under the common umask 022 would
    // have 0644. So the check below shows whether the mode was carried over to the new content.
    WriteFile(dir / "out.csv", "old");
    ::chmod((dir / "out.csv").c_str(), 0640);
    Export(dir / "out.csv");
    EXPECT_EQ(ReadFile(dir / "out.csv"), kPeopleCsv);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Neither the lock file nor the half-written new file may stay behind once the export is done.
    EXPECT_EQ(Names(), (std::vector<std::string>{"R1.GRP", "R1.IDX", "out.csv"}));

    // The format by the name, the records asked for.
    ExportRequest one;
    one.records = std::vector<int>{1};
    // The extension picks the format whatever its case: ".JSON" gives JSON.
    one.format = ExchangeFormatOf(dir / "one.JSON");
    ExportToFile(doc, one, dir / "one.JSON", Source());
    EXPECT_EQ(ReadFile(dir / "one.JSON"),
              "[\n  {\"record\":1,\"label\":\"Bob\",\"姓名\":\"Bob\",\"等级\":0}\n]\n");
}

TEST_F(ExchangeFilesTest, ThePairsOwnFilesAreRefusedByTheirRealName)
{
    // The folder has to exist, or the path "sub/../R1.GRP" below would not lead anywhere on disk.
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "R1.GRP", dir / "link.csv");
    // These get content of their own, so an export that slipped through would show as a changed
    // file. The lock file is a target too but is not created here: its name is enough for the
    // refusal.
    for (const char* name :
         {"R1.GRP.bak", "R1.IDX.bak", ".R1.GRP.corbelle-journal", ".R1.IDX.corbelle-new"})
        WriteFile(dir / name, "keep");
    // Three of these reach R1.GRP by other routes than a plain name match could cover together:
    // directly, through "sub/..", and through a link with a harmless name.
    const std::vector<fs::path> targets = {dir / "R1.GRP",
                                           dir / "R1.IDX",
                                           dir / "sub" / ".." / "R1.GRP",
                                           dir / "link.csv",
                                           dir / "R1.GRP.bak",
                                           dir / "R1.IDX.bak",
                                           dir / ".R1.GRP.corbelle-journal",
                                           dir / ".R1.IDX.corbelle-new",
                                           dir / ".R1.GRP.corbelle-lock"};
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        try {
            Export(target);
            ADD_FAILURE() << "written";
        } catch (const Error& e) {
            // Error texts are GBK and are converted before the comparison. The message shows the
            // path as the caller gave it, "sub/.." or link name included, not the file it resolves
            // to.
            EXPECT_EQ(GbkToUtf8(e.Text()), "不能导出到存档自己的文件：" + target.string());
        }
    }
    EXPECT_EQ(ReadFile(dir / "R1.GRP"), std::string(16, '\0'));
    EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), "keep");
    EXPECT_EQ(ReadFile(dir / ".R1.GRP.corbelle-journal"), "keep");
    // A name that only starts like the pair's is an export like any other.
    Export(dir / "R1.GRP.csv");
    EXPECT_EQ(ReadFile(dir / "R1.GRP.csv"), kPeopleCsv);
}

TEST_F(ExchangeFilesTest, ALinkPlantedAtTheNewFilesNameIsNotFollowed)
{
    WriteFile(dir / "victim", "victim");
    // The new content is first written under this hidden name, the target's name between a dot and
    // ".corbelle-export". An open that followed the link would overwrite the victim.
    fs::create_symlink(dir / "victim", dir / ".out.csv.corbelle-export");
    Export(dir / "out.csv");
    EXPECT_EQ(ReadFile(dir / "victim"), "victim");
    EXPECT_EQ(ReadFile(dir / "out.csv"), kPeopleCsv);
    // symlink_status looks at the link itself. A plain exists(path) would follow it and answer for
    // the victim instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".out.csv.corbelle-export")));
}

TEST_F(ExchangeFilesTest, TheExportHoldsThePairsLockAndFlushesBeforeAndAfterItsRename)
{
    FaultyFiles files;
    files.recording = true;
    Export(dir / "out.csv", &files);
    std::vector<std::string> calls;
    // Status and info calls are skipped, so the list below pins the steps that open, lock, write,
    // flush, rename or remove, not how often a file is looked at.
    for (const FaultyFiles::Entry& e : files.log)
        if (e.call != FaultyFiles::kStatus && e.call != FaultyFiles::kInfo)
            calls.push_back(std::string(FaultyFiles::Name(e.call)) + " " + e.file);
    // The lock comes before anything is written. Sync before Rename keeps a crash from leaving
    // out.csv with incomplete data; SyncDirectory after it makes the new name itself durable. The
    // lock file is removed while the lock is still held, since its Close comes last.
    const std::vector<std::string> expected = {"Open .R1.GRP.corbelle-lock",
                                               "TryLock .R1.GRP.corbelle-lock",
                                               "Open .out.csv.corbelle-export",
                                               "Write .out.csv.corbelle-export",
                                               "Sync .out.csv.corbelle-export",
                                               "Close .out.csv.corbelle-export",
                                               "Rename .out.csv.corbelle-export>out.csv",
                                               "SyncDirectory " + dir.path().filename().string(),
                                               "Remove .R1.GRP.corbelle-lock",
                                               "Close .R1.GRP.corbelle-lock"};
    EXPECT_EQ(calls, expected);
}

TEST_F(ExchangeFilesTest, AFailedWriteNamesTheFileAndTheReasonAndLeavesTheTarget)
{
    struct Case {
        FaultyFiles::Call call;
        int error;
        const char* reason;
    };
    // One failure for each stage of the save: creating the new file, filling it, flushing it and
    // moving it into place. The reasons are the system's own texts for the errno values.
    for (const Case& c : {Case{FaultyFiles::kOpen, EACCES, "Permission denied"},
                          Case{FaultyFiles::kWrite, ENOSPC, "No space left on device"},
                          Case{FaultyFiles::kSync, EIO, "Input/output error"},
                          Case{FaultyFiles::kRename, EXDEV, "Invalid cross-device link"}}) {
        SCOPED_TRACE(c.reason);
        WriteFile(dir / "out.csv", "old");
        FaultyFiles files;
        // The lock file is the first file opened; the new file the second.
        files.fault = FaultyFiles::Fault{c.call, c.call == FaultyFiles::kOpen ? 2 : 1, c.error};
        try {
            Export(dir / "out.csv", &files);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The message names the target the user chose, even though the call that failed worked
            // on the hidden new file.
            EXPECT_EQ(e.Text(),
                      "Cannot create file \"" + (dir / "out.csv").string() + "\". " + c.reason);
        }
        EXPECT_EQ(ReadFile(dir / "out.csv"), "old");
        // A failed export clears up after itself: the new file and the lock file are gone, also
        // when the rename was the step that failed.
        EXPECT_EQ(Names(), (std::vector<std::string>{"R1.GRP", "R1.IDX", "out.csv"}));
    }
    // The folder "no" does not exist, and the export does not create it.
    EXPECT_THROW(Export(dir / "no" / "out.csv"), Error);
}

// A pipe that never ends stops the read at the bound, a refusal and no hang.
TEST_F(ExchangeFilesTest, AnImportFromAPipeStopsAtTheBound)
{
    const fs::path fifo = dir / "endless.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Must happen before the thread starts, because a new thread inherits the mask of its creator.
    // With SIGPIPE unblocked, the write after the reader has gone would end the whole test
    // program.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    // Opening a pipe for writing waits until someone opens it for reading, so the writer needs a
    // thread of its own.
    std::thread writer([&] {
        FILE* out = std::fopen(fifo.c_str(), "wb");
        if (!out) return;
        const std::string chunk(1 << 16, 'a');
        // Writes until the reader has gone (EPIPE; SIGPIPE is blocked here).
        while (std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size()) {
        }
        std::fclose(out);
    });
    // 3 << 20 is 3145728 bytes, which the refusal must show as "3 MiB".
    constexpr std::size_t kBound = std::size_t{3} << 20;
    const ImportOutcome outcome =
        PlanImportFile(doc, 0, fifo, ExchangeFormat::Csv, TextForm::Traditional, kBound);
    // Returns once the import has closed its end of the pipe, as that is what makes the writer's
    // loop stop.
    writer.join();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_FALSE(outcome.plan);
    // Row 0 means the file as a whole, as no single row is to blame.
    EXPECT_EQ(outcome.refusal.row, 0);
    EXPECT_NE(outcome.refusal.Message().find("3 MiB"), std::string::npos);
}

TEST_F(ExchangeFilesTest, AnImportFileThatCannotBeReadIsNamed)
{
    // A file that cannot be opened throws an Error, unlike a file that was read but cannot be
    // accepted, which comes back as a refusal in the outcome.
    try {
        (void)PlanImportFile(doc, 0, dir / "none.csv", ExchangeFormat::Csv, TextForm::Traditional);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(GbkToUtf8(e.Text()),
                  "不能读取文件“" + (dir / "none.csv").string() + "”：No such file or directory");
    }
    WriteFile(dir / "same.csv", kPeopleCsv);
    const ImportOutcome same =
        PlanImportFile(doc, 0, dir / "same.csv", ExchangeFormat::Csv, TextForm::Traditional);
    // A file that changes nothing still gives a plan, one without changes, and the closing message
    // says so.
    ASSERT_TRUE(same.plan);
    EXPECT_EQ(GbkToUtf8(ImportDoneMessage(*same.plan)), "导入完成：没有改动");
}

}  // namespace
}  // namespace corbelle
