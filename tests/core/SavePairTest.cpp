/*
 * Saves and loads a pair of files, data and index, through WriteSavePair and LoadSavePair, and
 * compares the disk and the Document with the bytes expected. File calls go through a FaultyFiles
 * named in the options, which can fail, kill, shorten, count or log them. The interruption tests
 * stop a save partway and then read the pair again, because that read is what runs the recovery.
 * In TransactionTest the order is Prepare, then Edited, then a save with Saving, since each step
 * uses the paths, stamp or changed ranges the one before it left in the fixture. JournalTest
 * plants journals written by hand instead of stopping a save, and CopyTest measures how much a
 * save writes, copies and reads.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/SavePair.h"
#include "core/SavePairFiles.h"
#include "core/SavePairJournal.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::Index;
using test::PairPaths;
using test::ReadFile;
using test::TempDir;
using test::ThreeTypes;
using test::WriteFile;
using test::WritePair;

// The options keep only the address of `files`, so that object has to outlive every save made with
// them.
SaveOptions Through(FileSystem& files)
{
    SaveOptions options;
    options.files = &files;
    return options;
}

// `t` counts types from zero and names the first one whose span is wrong: ends of 8, 13 and 26
// give type 1 the five bytes from 8 to 13, which are not whole records of 2, so the text expected
// is that for 1.
std::string BadBlock(int t)
{
    return test::G(u8"类型 ") + std::to_string(t) +
           test::G(u8" 的数据块不对：它倒退、超出数据文件的末尾或不是整数条记录");
}

// Runs the program's own Checksum over all the bytes in one Add. Journals written by hand count as
// whole only if this value agrees with the one recovery computes, and the large-pair test compares
// it with the sum a save reports.
std::uint64_t Sum(const std::string& bytes)
{
    savepair::Checksum checksum;
    checksum.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return checksum.Value();
}

// A journal of the first format, which named whole paths and no old files.
std::string FirstFormatJournal(const std::vector<savepair::JournalFile>& entries)
{
    // A leading x and then two digits for each byte, so a space or line break in a path cannot
    // split the fields of a line, and an empty path is still a field. "R1" becomes x5231.
    auto hex = [](const fs::path& path) {
        static const char digits[] = "0123456789abcdef";
        std::string out = "x";
        // Taken as unsigned so that the shift gives 0 to 15; a negative char from a path outside
        // ASCII would index before the table.
        for (unsigned char c : path.string()) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    };
    std::string text = "corbelle save journal 1\n";
    for (const auto& e : entries)
        text += "file " + hex(e.target) + " " + hex(e.fresh) + " " + hex(e.rollback) + " " +
                hex(e.backup) + " " + std::to_string(e.size) + " " + std::to_string(e.sum) + "\n";
    // The closing sum covers every line above it, line breaks included, and not the end line
    // itself.
    return text + "end " + std::to_string(Sum(text)) + "\n";
}

std::string BlockText(const Document& doc, int t)
{
    return {doc.TypeBlocks[t].begin(), doc.TypeBlocks[t].end()};
}

// The index holds where each type ends, not how long it is. Ends of 8, 14 and 26 give spans of 8,
// 6 and 12 bytes, and with records of 4, 2 and 6 bytes that makes 2, 3 and 2 records. Saving the
// document unedited must give back the same bytes in both files.
TEST(SavePairTest, ReadsBlocksAndCountsAndWritesThemBackUnchanged)
{
    TempDir dir;
    const std::string data = test::Letters(8 + 6 + 12);
    const auto pair = WritePair(dir, "R1", data, Index({8, 14, 26}));
    Document doc = ThreeTypes();
    RecordedMessages messages;
    ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(doc.RecordCounts, (std::vector<std::int32_t>{2, 3, 2}));
    EXPECT_EQ(BlockText(doc, 1), data.substr(8, 6));

    const auto out = dir / "out";
    fs::create_directory(out);
    EXPECT_TRUE(WriteSavePair(doc, out / "R2.GRP", out / "R2.IDX").warnings.empty());
    EXPECT_EQ(ReadFile(out / "R2.GRP"), data);
    EXPECT_EQ(ReadFile(out / "R2.IDX"), Index({8, 14, 26}));
    // Nothing stood under these names before, so there is nothing to back up. The count of two
    // entries also rules out a lock, journal or temporary file left in the folder.
    EXPECT_FALSE(fs::exists(out / "R2.GRP.bak"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// Type 1 starts and ends at 8, so its count is 0 although its record size of 0 could not divide
// anything, and type 2 takes the bytes from 8 to 14, one record of 6.
TEST(SavePairTest, EqualEndOffsetsGiveAnEmptyType)
{
    TempDir dir;
    const auto pair = WritePair(dir, "R1", test::Letters(8 + 6), Index({8, 8, 14}));
    Document doc = ThreeTypes();
    doc.RecordSizes[1] = 0;  // a type the layout refused accepts only an empty span
    RecordedMessages messages;
    ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages));
    EXPECT_EQ(doc.RecordCounts, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_TRUE(doc.TypeBlocks[1].empty());
}

TEST(SavePairTest, RefusedPairsChangeNothing)
{
    struct Case {
        const char* what;
        std::string data, index;
        std::string message;
    };
    // The index must hold one end for each of the three types, and the last end must be the length
    // of the data: 26 fits, 25 and 27 do not. In the rows that expect BadBlock the last end is
    // right, so the fault lies in a span. 0xFFFFFFF8 is -8 as a signed number and far past the
    // data as an unsigned one, and is refused either way.
    const Case cases[] = {
        {"index too short", test::Letters(26), Index({8, 14}), "Invalid length of IDX file"},
        {"index too long", test::Letters(26), Index({8, 14, 26, 26}), "Invalid length of IDX file"},
        {"data one byte longer", test::Letters(27), Index({8, 14, 26}),
         "Invalid length of GRP file"},
        {"data one byte short", test::Letters(25), Index({8, 14, 26}),
         "Invalid length of GRP file"},
        {"not whole records", test::Letters(26), Index({8, 13, 26}), BadBlock(1)},
        {"end goes back", test::Letters(26), Index({8, 4, 26}), BadBlock(1)},
        {"end past the data", test::Letters(26), Index({40, 30, 26}), BadBlock(0)},
        {"negative end", test::Letters(26), Index({0xFFFFFFF8u, 14, 26}), BadBlock(0)},
        {"sized type in empty refused type", test::Letters(26), Index({8, 14, 26}), BadBlock(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A first good read, which a refused second read must leave alone.
        const auto good = WritePair(dir, "R1", test::Letters(8 + 6 + 12, 'a'), Index({8, 14, 26}));
        Document doc = ThreeTypes();
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, good.grp, good.idx, messages));
        // Set only after the good read, which gives type 2 its 12 bytes and would itself be
        // refused with a record size of 0.
        if (std::string(c.what) == "sized type in empty refused type") doc.RecordSizes[2] = 0;
        // Copied after the record size is changed, so that the later comparison shows only what
        // the refused read did.
        const Document before = doc;

        const auto bad = WritePair(dir, "R2", c.data, c.index);
        EXPECT_FALSE(LoadSavePair(doc, bad.grp, bad.idx, messages));
        // One recorder serves both reads, so a single text also shows that the good read said
        // nothing.
        EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(doc.TypeBlocks, before.TypeBlocks);
        EXPECT_EQ(doc.RecordCounts, before.RecordCounts);
    }
}

// Each way of not being a readable file gives the same message and a false return, not an
// exception. A document without types is refused with its own message even though both files are
// in order.
TEST(SavePairTest, MissingFilesAndNoTypesAreRefused)
{
    TempDir dir;
    const auto pair = WritePair(dir, "R1", test::Letters(26), Index({8, 14, 26}));
    Document doc = ThreeTypes();
    RecordedMessages messages;
    EXPECT_FALSE(LoadSavePair(doc, "", pair.idx, messages));
    EXPECT_FALSE(LoadSavePair(doc, pair.grp, dir / "nothing.IDX", messages));
    EXPECT_FALSE(LoadSavePair(doc, dir.path(), pair.idx, messages));  // a directory
    // A named pipe is no file either, and opening it must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.IDX").c_str(), 0600), 0);
    EXPECT_FALSE(LoadSavePair(doc, pair.grp, dir / "pipe.IDX", messages));
    // The four refused reads share one recorder, hence the same text four times.
    EXPECT_EQ(messages.texts, std::vector<std::string>(4, "Failed in Opening Files"));

    Document empty;
    RecordedMessages noTypes;
    EXPECT_FALSE(LoadSavePair(empty, pair.grp, pair.idx, noTypes));
    EXPECT_EQ(noTypes.texts, std::vector<std::string>{"No match of Types????"});
}

// A small pair on disk and the document read from it with one byte edited. Until a save succeeds
// the data file must equal `original`, and afterwards `edited`.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair = WritePair(dir, "R1", original, Index({8, 14, 26}));
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages));
        doc.TypeBlocks[0][0] = 'Z';  // an edit
        // Type 0 starts at offset 0 of the data file, so byte 0 of its block is byte 0 of the
        // file, and the same change in the string gives what a save should write.
        edited = original;
        edited[0] = 'Z';
    }

    // Everything in the directory, by name.
    std::vector<std::pair<std::string, std::string>> Snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        // Only regular files are taken, so the folder that one test adds does not show up here.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.is_regular_file())
                files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
        // A directory is listed in no fixed order, so two snapshots can be compared only once they
        // are sorted.
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir;
    const std::string original = test::Letters(26);
    std::string edited;
    PairPaths pair;
    Document doc = ThreeTypes();
};

// The first save makes the backups and the second leaves them alone: after 'Z' and then 'Y' are
// saved, the backup still has neither.
TEST_F(SaveTest, SavingOverThePairKeepsTheFirstBackup)
{
    ::chmod(pair.grp.c_str(), 0640);
    EXPECT_TRUE(WriteSavePair(doc, pair.grp, pair.idx).warnings.empty());
    EXPECT_EQ(ReadFile(pair.grp), edited);
    EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), original);
    EXPECT_EQ(ReadFile(dir / "R1.IDX.bak"), Index({8, 14, 26}));
    struct stat st {};
    ASSERT_EQ(::stat(pair.grp.c_str(), &st), 0);
    // The new data comes in as another file renamed over the old one, so the mode set above
    // survives only if the save carries it across.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    doc.TypeBlocks[0][1] = 'Y';
    EXPECT_TRUE(WriteSavePair(doc, pair.grp, pair.idx).warnings.empty());
    EXPECT_EQ(ReadFile(pair.grp)[1], 'Y');
    EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), original);  // still the pair before the first save
    EXPECT_EQ(Snapshot().size(), 4u);                   // no temporary files left behind
}

// Each case must end in an Error and leave every file as it was. That is also why the cases can
// share one folder: each starts from the state the one before was bound to leave.
TEST_F(SaveTest, AFailedSaveLeavesFilesAndBackupsAsTheyWere)
{
    // Only the index has a backup beforehand, so the snapshot catches both faults: a backup newly
    // made for the data file, and the older one of the index written over.
    WriteFile(dir / "R1.IDX.bak", "older backup");
    fs::create_directory(dir / "adir");
    const auto before = Snapshot();

    struct Case {
        const char* what;
        fs::path data, index;
        int failAfter;  // the write that finds the disk full (the data file has three, one a
                        // block); -1 none
        std::string error;
    };
    // The data file takes writes 1 to 3, one for each block, so a fault at 1 stops the data file
    // and a fault at 4 stops the index, when the new data has already been written.
    const Case cases[] = {
        {"missing directory for the index", pair.grp, dir / "no" / "R1.IDX", -1,
         "Cannot create file \"" + (dir / "no" / "R1.IDX").string() +
             "\". No such file or directory"},
        {"data target is a directory", dir / "adir", pair.idx, -1,
         "Cannot create file \"" + (dir / "adir").string() + "\". " +
             test::G(u8"那里已有一个不是普通文件的东西")},
        {"disk full in the data file", pair.grp, pair.idx, 1,
         "Cannot create file \"" + pair.grp.string() + "\". No space left on device"},
        {"disk full in the index file", pair.grp, pair.idx, 4,
         "Cannot create file \"" + pair.idx.string() + "\". No space left on device"},
        {"empty path", "", pair.idx, -1, "Cannot create file \"\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FaultyFiles files;
        // The rows with -1 set no fault; there the path itself makes the save fail.
        if (c.failAfter >= 0) files.fault = {test::FaultyFiles::kWrite, c.failAfter, ENOSPC};
        try {
            (void)WriteSavePair(doc, c.data, c.index, Through(files));
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            // The text names the target the caller asked for, not the temporary file that was
            // being written.
            EXPECT_EQ(e.Text(), c.error);
        }
        EXPECT_EQ(Snapshot(), before);
    }
}

// The folder's name goes in as UTF-8 and must come out in the message as test::G converts it. The
// folder does not exist, so opening the index fails and the path has to be shown.
TEST_F(SaveTest, ErrorTextsNameThePathInGbk)
{
    const std::string utf8Dir = reinterpret_cast<const char*>(u8"存档");
    const auto target = dir / utf8Dir / "R1.IDX";
    try {
        (void)WriteSavePair(doc, pair.grp, target);
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot create file \"" + dir.path().string() + "/" +
                                test::G(u8"存档") + "/R1.IDX\". No such file or directory");
    }
}

// The data target is an ordinary file and only the index target is not, so the checks below also
// show that one bad target keeps the other file from being replaced.
TEST_F(SaveTest, OnlyRegularFilesAreReplaced)
{
    // What stands for a device here: names that are no regular file.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "sock").string();
    // The array for the path is short and of fixed size. The strict comparison leaves room for the
    // closing zero byte, which the copy below includes.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    for (const char* name : {"pipe", "sock"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)WriteSavePair(doc, pair.grp, dir / name), Error);
        struct stat st {};
        // Looks at the name itself without following it, to see that the pipe or socket is still
        // there and no regular file has taken its place.
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadFile(pair.grp), original);
    }
    ::close(sock);
}

// A save over a pair on disk, for the tests of interruptions: the old pair
// R1, and an edit that changes both files so that a mix of the two shows.
class TransactionTest : public ::testing::Test {
protected:
    using Files = test::FaultyFiles;

    // The switches change which file calls a save makes. Without links the old files are kept as
    // copies, which must be flushed as well; with backups in place none is made; and without cheap
    // copies all the data is written from memory. Every call number found for one variant
    // therefore holds only for that variant.
    struct Variant {
        const char* what;
        bool linksFail;
        bool backupsBefore;
        bool copiesCheaply;  // the new data file copies what did not change
    };
    // Other tests pick rows by their index: 0 for a plain first save, 1 for backups already there,
    // 2 for no links. Adding a row anywhere but at the end would change what they test.
    static constexpr Variant kVariants[] = {
        {"links work, first save", false, false, true},
        {"links work, backups there", false, true, true},
        {"no links, first save", true, false, true},
        {"no links, backups there", true, true, true},
        {"links work, first save, written from memory", false, false, false},
        {"no links, backups there, written from memory", true, true, false},
    };

    // Points `grp` and `idx` at the folder as well as filling it. Edited, Saving and
    // ExpectOldOrNew work through those two paths, so this has to run first for each new folder.
    void Prepare(const fs::path& directory, const Variant& v)
    {
        grp = directory / "R1.GRP";
        idx = directory / "R1.IDX";
        WriteFile(grp, oldData);
        WriteFile(idx, oldIndex);
        if (v.backupsBefore) {
            WriteFile(directory / "R1.GRP.bak", "older data");
            WriteFile(directory / "R1.IDX.bak", "older index");
        }
    }

    // The pair read, its first byte changed and a record appended to its
    // last type, as a session would count them: the first page and the last
    // are written, the two between copied from the file read.
    Document Edited() const
    {
        Document doc = ThreeTypes();
        RecordedMessages messages;
        ReadOptions options;
        // The stamp records the files as read here; Saving hands it to the save, which may copy
        // from the old data file only while that file is still the one stamped.
        options.stamp = &stamp;
        EXPECT_TRUE(LoadSavePair(doc, grp, idx, messages, options));
        // Comes after the read and before the edits, so that the ranges hold the two marks below
        // and nothing else.
        changed.Reset(doc);
        doc.TypeBlocks[0][0] = 'Z';
        // Offsets count from the start of the block and the end is not included: 0 to 4 is the
        // first record of type 0.
        changed.Mark(0, 0, 4);
        doc.TypeBlocks[2].insert(doc.TypeBlocks[2].end(), newRecord.begin(), newRecord.end());
        ++doc.RecordCounts[2];
        // The block of type 2 had 12 bytes before the insertion, so the new record starts at 12.
        changed.Mark(2, 12, ChangedRanges::kToTheEnd);
        return doc;
    }

    // A save of what Edited read, through `files`.
    SaveOptions Saving(FileSystem& files) const
    {
        // Both pointers lead to members that each call of Edited fills again, so these options
        // belong to the document Edited returned last.
        SaveOptions options = Through(files);
        options.readAs = &stamp;
        options.changed = &changed;
        return options;
    }

    // Reads the pair as the editor would, then checks that it is the old or
    // the new pair byte for byte, that backups follow their rule and that
    // nothing of the save is left. Returns true for the new pair.
    bool ExpectOldOrNew(const fs::path& directory, const Variant& v,
                        std::vector<std::string>* shown = nullptr)
    {
        Document doc = ThreeTypes();
        RecordedMessages messages;
        // On the same file system: where links fail, recovery's own copies do too.
        Files files;
        files.linksFail = v.linksFail;
        files.copiesCheaply = v.copiesCheaply;
        ReadOptions options;
        options.files = &files;
        // This read is what finishes or undoes the interrupted save; the files are looked at only
        // after it.
        EXPECT_TRUE(LoadSavePair(doc, grp, idx, messages, options))
            << (messages.texts.empty() ? "" : messages.texts.back());
        if (shown) *shown = messages.texts;
        const std::string data = ReadFile(grp);
        const std::string index = ReadFile(idx);
        // The new data differs from the old in its first byte and its length, and the new index in
        // its last end, so new data beside an old index equals neither pair and shows as a mix.
        const bool isNew = data == newData && index == newIndex;
        EXPECT_TRUE(isNew || (data == oldData && index == oldIndex)) << "a mixed or broken pair";

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Looking for one backup is enough, because the list of names is then compared whole: a
        // lone R1.GRP.bak lacks its partner, and a lone R1.IDX.bak is a name too many.
        const bool backups = fs::exists(directory / "R1.GRP.bak");
        std::vector<std::string> expected = {"R1.GRP", "R1.IDX"};
        if (backups) expected = {"R1.GRP", "R1.GRP.bak", "R1.IDX", "R1.IDX.bak"};
        EXPECT_EQ(names, expected) << "leftovers of the save";
        if (v.backupsBefore) {
            EXPECT_EQ(ReadFile(directory / "R1.GRP.bak"), "older data");
            EXPECT_EQ(ReadFile(directory / "R1.IDX.bak"), "older index");
        } else if (backups) {
            EXPECT_EQ(ReadFile(directory / "R1.GRP.bak"), oldData);
            EXPECT_EQ(ReadFile(directory / "R1.IDX.bak"), oldIndex);
        } else {
            // With no backups there before, a save may stop early and leave none, but only if the
            // old pair is still in place.
            EXPECT_FALSE(isNew) << "a save that replaced the pair made no backup";
        }
        return isNew;
    }

    // The calls of one save that nothing disturbs.
    Files Recorded(const Variant& v)
    {
        // Leaves `grp` and `idx` pointing into this temporary folder, so a caller that goes on to
        // save has to call Prepare for a folder of its own first.
        test::TempDir directory;
        Prepare(directory.path(), v);
        const Document doc = Edited();
        Files files;
        files.linksFail = v.linksFail;
        files.copiesCheaply = v.copiesCheaply;
        files.recording = true;
        EXPECT_TRUE(WriteSavePair(doc, grp, idx, Saving(files)).warnings.empty());
        return files;
    }

    // Saves edited to grp and idx in a child process that dies on entering
    // the second rename, so the data file is new, the index old and the
    // journal whole.
    void KillSaveBetweenRenames(const Document& edited) const
    {
        // The save runs in a child because the signal ends the whole process. The assertions here
        // return only from this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct Killer : Files {
                int Rename(const fs::path& from, const fs::path& to) override
                {
                    // Raised before the call is passed on, so one rename has been done and the
                    // second has not. SIGKILL cannot be caught, so no destructor or handler tidies
                    // up behind it.
                    if (++renames == 2) std::raise(SIGKILL);
                    return Files::Rename(from, to);
                }
                int renames = 0;
            } killer;
            (void)WriteSavePair(edited, grp, idx, Saving(killer));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Fails if the child reached its own exit, which would mean the save made fewer than two
        // renames and was not interrupted.
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    // Four pages: 3,072 records of 4 bytes, 3 of 2, 2 of 6.
    const std::string oldData = test::Letters(12288 + 6 + 12);
    const std::string oldIndex = Index({12288, 12294, 12306});
    const std::string newRecord = "NEWREC";
    const std::string newData = "Z" + oldData.substr(1) + newRecord;
    // Only the last end moves: 12,306 and the 6 bytes of the new record make 12,312.
    const std::string newIndex = Index({12288, 12294, 12312});
    // Both are mutable so that the const helper Edited can fill them for the save that follows.
    mutable PairStamp stamp;
    mutable ChangedRanges changed;
    test::TempDir dir;
    fs::path grp, idx;
};

// An undisturbed run counts how often each kind of call is made. Then the save is repeated in a
// new folder for each occurrence and each error, with that one call failing.
TEST_F(TransactionTest, AFailedCallAnywhereLeavesTheOldPairOrTheNew)
{
    for (const Variant& v : kVariants) {
        // Counted afresh for each variant, because the variants make different calls.
        const Files recorded = Recorded(v);
        // The tables below fail and kill the data file's copies too.
        const bool copies = std::any_of(recorded.log.begin(), recorded.log.end(), [](auto& e) {
            return e.call == Files::kKernelCopy && e.file == ".R1.GRP.corbelle-new";
        });
        // Shows that the variants reach the copying calls they are meant to reach; otherwise the
        // loops below would pass without failing a single copy.
        EXPECT_EQ(copies, v.copiesCheaply) << v.what;
        for (int call = 0; call < Files::kCallCount; ++call) {
            const auto kind = static_cast<Files::Call>(call);
            // EPERM is what Linux gives for a hard link on a file system that has none, while EIO
            // is a plain failure.
            const std::vector<int> errors =
                kind == Files::kLink ? std::vector<int>{EPERM, EIO} : std::vector<int>{EIO, ENOSPC};
            // Occurrences count from 1, and a kind of call that the save did not make has a count
            // of 0 and is skipped.
            for (int n = 1; n <= recorded.counts[call]; ++n)
                for (int error : errors) {
                    SCOPED_TRACE(std::string(v.what) + ": " + Files::Name(kind) + " #" +
                                 std::to_string(n) + " fails with " + std::strerror(error));
                    test::TempDir directory;
                    Prepare(directory.path(), v);
                    const Document doc = Edited();
                    Files files;
                    files.linksFail = v.linksFail;
                    files.copiesCheaply = v.copiesCheaply;
                    files.fault = Files::Fault{kind, n, error};
                    bool threw = false;
                    try {
                        (void)WriteSavePair(doc, grp, idx, Saving(files));
                    } catch (const Error&) {
                        threw = true;
                    }
                    // Had the fault not been reached, the run would be an ordinary save and prove
                    // nothing.
                    ASSERT_TRUE(files.faultHit);
                    // Stricter than either pair being whole: a save that threw must leave the old
                    // pair, and one that returned must leave the new one.
                    EXPECT_EQ(ExpectOldOrNew(directory.path(), v), !threw);
                }
        }
    }
}

// Here calls of every kind are numbered together, and a child is killed at each number in turn.
// The parent then reads the pair as the next session would.
TEST_F(TransactionTest, AKillAtAnyCallLeavesTheOldPairOrTheNew)
{
    for (const Variant& v : kVariants) {
        const long calls = Recorded(v).total;
        int finished = 0;
        for (long k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(v.what) + ": killed at call " + std::to_string(k));
            test::TempDir directory;
            Prepare(directory.path(), v);
            const Document doc = Edited();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Files files;
                files.linksFail = v.linksFail;
                files.copiesCheaply = v.copiesCheaply;
                files.killAt = k;
                try {
                    (void)WriteSavePair(doc, grp, idx, Saving(files));
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Every k up to the recorded total must kill the child. If it exits by itself, the
            // save made fewer calls than the recorded one and the numbers no longer fit.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            std::vector<std::string> shown;
            if (ExpectOldOrNew(directory.path(), v, &shown)) ++finished;
            // A kill before there is a journal may show nothing, so an empty list passes; any text
            // shown has to speak of an interrupted save.
            for (const std::string& text : shown)
                EXPECT_NE(text.find(test::G(u8"一次中断的保存")), std::string::npos) << text;
        }
        // Once the journal is down, a killed save is finished by the next read.
        EXPECT_GT(finished, 0);
        // Some kills must also end in the old pair, or the loop never saw a save that was stopped
        // early enough to be undone.
        EXPECT_LT(finished, calls);
    }
}

TEST_F(TransactionTest, AKillWhileRecoveringLeavesTheOldPairOrTheNew)
{
    // A save killed between its renames, then the read that recovers it
    // killed at each of its calls in turn: the read after that still finds
    // a whole pair.
    auto inChild = [](auto&& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    struct KilledAtSecondRename : Files {
        int Rename(const fs::path& from, const fs::path& to) override
        {
            if (++renames == 2) std::raise(SIGKILL);
            return Files::Rename(from, to);
        }
        int renames = 0;
    };
    auto interrupted = [&](const fs::path& directory, const Variant& v) {
        Prepare(directory, v);
        const Document doc = Edited();
        inChild([&] {
            KilledAtSecondRename files;
            files.linksFail = v.linksFail;
            files.copiesCheaply = v.copiesCheaply;
            (void)WriteSavePair(doc, grp, idx, Saving(files));
        });
        // Without a journal on disk the next read would have nothing to recover, and the kills
        // below would test an ordinary read.
        ASSERT_TRUE(fs::exists(directory / ".R1.GRP.corbelle-journal"));
    };
    // A `killAt` of 0 kills at no call, which is how the undisturbed recovery is counted.
    auto recover = [&](long killAt, const Variant& v) {
        Files files;
        files.linksFail = v.linksFail;
        files.copiesCheaply = v.copiesCheaply;
        files.killAt = killAt;
        Document read = ThreeTypes();
        RecordedMessages messages;
        ReadOptions options;
        options.files = &files;
        (void)LoadSavePair(read, grp, idx, messages, options);
        return files.total;
    };
    for (const Variant& v : kVariants) {
        // How many calls the recovering read makes, told by its exit status.
        test::TempDir counted;
        interrupted(counted.path(), v);
        // An exit status has only eight bits, so the count is capped at 255 and a value of 255 is
        // refused below. Without the cap, 300 calls would come back as 44 and most of the recovery
        // would go untested.
        const int status =
            inChild([&] { ::_exit(static_cast<int>(std::min(recover(0, v), 255L))); });
        const long calls = WEXITSTATUS(status);
        ASSERT_GT(calls, 10);
        ASSERT_LT(calls, 255);
        for (long k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(v.what) + ": recovery killed at call " + std::to_string(k));
            test::TempDir directory;
            interrupted(directory.path(), v);
            // As with the killed saves, the child must die by a signal at every k, or the count
            // and the run do not agree.
            ASSERT_TRUE(WIFSIGNALED(inChild([&] { recover(k, v); })));
            // Which pair remains is not asserted here; the helper only insists that it is whole
            // and that nothing is left over.
            ExpectOldOrNew(directory.path(), v);
        }
    }
}

// Reads the log of an undisturbed save for the order of its calls. A rename may come only when
// everything recovery would need is on the disk, and those things may go only when the renames
// are.
TEST_F(TransactionTest, EverythingReachesTheDiskBeforeTheFirstRename)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        const Files files = Recorded(v);
        const auto& log = files.log;
        // Gives the place in the log of the first matching call, or of the last when `last` is
        // set, and -1 when there is none. An empty `file` matches every name.
        auto position = [&log](Files::Call call, const std::string& file, bool last = false) {
            long found = -1;
            for (std::size_t i = 0; i < log.size(); ++i)
                if (log[i].call == call && (file.empty() || log[i].file == file)) {
                    found = static_cast<long>(i);
                    if (!last) break;
                }
            return found;
        };
        // A rename is logged with both names, the old and the new, joined by '>'.
        const long firstRename = position(Files::kRename, ".R1.GRP.corbelle-new>R1.GRP");
        const long lastRename = position(Files::kRename, ".R1.IDX.corbelle-new>R1.IDX");
        ASSERT_GE(firstRename, 0);
        ASSERT_GT(lastRename, firstRename);
        std::vector<std::string> synced = {".R1.GRP.corbelle-new", ".R1.IDX.corbelle-new",
                                           ".R1.GRP.corbelle-journal"};
        // A copied old file is new data that must be flushed itself, unlike a link to a file that
        // is already there.
        if (v.linksFail) {
            synced.push_back(".R1.GRP.corbelle-old");  // the copies that are the way back
            synced.push_back(".R1.IDX.corbelle-old");
        }
        for (const std::string& file : synced) {
            SCOPED_TRACE(file);
            const long sync = position(Files::kSync, file);
            // Needed beside the next check, since the -1 of a missing flush would also count as
            // before the rename.
            EXPECT_GE(sync, 0);
            EXPECT_LT(sync, firstRename);
        }
        long directorySync = -1;
        // Flushing a file does not by itself flush its name in the folder, so a flush of the
        // folder must fall between that of the journal and the first rename. Otherwise a power cut
        // could leave renamed files and no journal.
        for (long i = position(Files::kSync, ".R1.GRP.corbelle-journal"); i < firstRename; ++i)
            if (log[static_cast<std::size_t>(i)].call == Files::kSyncDirectory) directorySync = i;
        EXPECT_GE(directorySync, 0) << "the journal's name is not flushed before the renames";

        // The end of a save has its own order: the renames, a flush of the folder, the journal's
        // removal, then the old files. If the old files went before the journal, a crash between
        // the two would leave a journal whose way back is gone.
        const long journalGone = position(Files::kRemove, ".R1.GRP.corbelle-journal");
        long afterRenames = -1;
        for (long i = lastRename; i < journalGone; ++i)
            if (log[static_cast<std::size_t>(i)].call == Files::kSyncDirectory) afterRenames = i;
        EXPECT_GT(journalGone, lastRename);
        EXPECT_GE(afterRenames, 0) << "the journal goes before the renames are flushed";
        EXPECT_GT(position(Files::kRemove, ".R1.GRP.corbelle-old", true), journalGone)
            << "the way back goes before the save is done";
    }
}

// Once both renames are done the new pair is in place, so a failure in tidying up must come back
// as a warning and not as an exception, which would tell the caller that nothing was saved.
TEST_F(TransactionTest, ProblemsAfterTheRenamesAreWarningsOfACompleteSave)
{
    const Variant& v = kVariants[0];
    const Files recorded = Recorded(v);
    long lastRename = 0;
    for (std::size_t i = 0; i < recorded.log.size(); ++i)
        if (recorded.log[i].call == Files::kRename) lastRename = static_cast<long>(i);
    // Each call after the renames that tidies up, by its occurrence.
    struct Late {
        Files::Call call;
        // Counted from 1 among calls of the same kind, which is how a Fault names the call to
        // fail.
        int occurrence;
        std::string file;
    };
    std::vector<Late> late;
    // Counts from the start of the log, calls before the renames included, because the fault
    // counts from the start of the save too.
    int seen[Files::kCallCount] = {};
    for (std::size_t i = 0; i < recorded.log.size(); ++i) {
        const auto& entry = recorded.log[i];
        ++seen[entry.call];
        // The removal of the lock file is left out, so the four calls expected below are only
        // those that tidy up the save's own files.
        const bool tidies =
            entry.call == Files::kSyncDirectory ||
            (entry.call == Files::kRemove && entry.file.find("corbelle-lock") == std::string::npos);
        if (static_cast<long>(i) > lastRename && tidies)
            late.push_back({entry.call, seen[entry.call], entry.file});
    }
    ASSERT_EQ(late.size(), 4u);  // the folder, the journal, the two ways back
    for (const Late& l : late) {
        SCOPED_TRACE(std::string(Files::Name(l.call)) + " " + l.file);
        test::TempDir directory;
        Prepare(directory.path(), v);
        const Document doc = Edited();
        Files files;
        files.fault = Files::Fault{l.call, l.occurrence, EIO};
        const SaveOutcome outcome = WriteSavePair(doc, grp, idx, Through(files));
        ASSERT_EQ(outcome.warnings.size(), 1u);
        // Searching backwards from position 0 finds the text only at the very start, so this asks
        // whether the warning begins with it.
        EXPECT_EQ(outcome.warnings[0].rfind(test::G(u8"存档已保存，但"), 0), 0u)
            << outcome.warnings[0];
        // The read must settle on the new pair even where the fault left the journal or an old
        // file behind.
        EXPECT_TRUE(ExpectOldOrNew(directory.path(), v));
    }
}

// Three reads of the same half-done save: one that cannot rename, one that cannot lock, and one
// that nothing hinders. The first two must leave the journal and the files beside it, or the third
// could not finish the save.
TEST_F(TransactionTest, AReadThatCannotFinishASaveReadsNothingAndSaysWhere)
{
    const Variant& v = kVariants[0];
    Prepare(dir.path(), v);
    const Document edited = Edited();
    // A save killed between its two renames: the data file is new, the index old.
    ASSERT_NO_FATAL_FAILURE(KillSaveBetweenRenames(edited));
    ASSERT_EQ(ReadFile(grp), newData);
    ASSERT_EQ(ReadFile(idx), oldIndex);

    // A folder the reader cannot change: every rename is refused.
    Files readOnly;
    readOnly.fault = Files::Fault{Files::kRename, 1, EROFS};
    Document doc = ThreeTypes();
    const Document before = doc;
    RecordedMessages messages;
    ReadOptions options;
    options.files = &readOnly;
    // The data file is new and the index old here, so reading on regardless would pair files that
    // do not belong together.
    EXPECT_FALSE(LoadSavePair(doc, grp, idx, messages, options));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(test::G(u8"需要恢复")), std::string::npos)
        << messages.texts[0];
    EXPECT_NE(messages.texts[0].find((dir / ".R1.GRP.corbelle-journal").string()),
              std::string::npos);
    EXPECT_EQ(doc.TypeBlocks, before.TypeBlocks);

    // A folder where no lock can be made: nothing may be recovered without one.
    Files noLock;
    noLock.fault = Files::Fault{Files::kOpen, 1, EACCES};
    messages.texts.clear();
    options.files = &noLock;
    EXPECT_FALSE(LoadSavePair(doc, grp, idx, messages, options));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(test::G(u8"需要恢复")), std::string::npos)
        << messages.texts[0];
    // The lock was refused before anything else, so not one rename may have been tried.
    EXPECT_EQ(noLock.counts[Files::kRename], 0);
    EXPECT_EQ(ReadFile(grp), newData);
    EXPECT_EQ(ReadFile(idx), oldIndex);

    std::vector<std::string> shown;
    // With ordinary file calls the same journal is now carried to its end, and the new pair
    // appears.
    EXPECT_TRUE(ExpectOldOrNew(dir.path(), v, &shown));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(test::G(u8"已完成")), std::string::npos) << shown[0];
}

// The journal is whole and flushed before the first rename, so one without its end line proves
// that the pair has not been touched. The files beside it can then go, and the old pair stands.
TEST_F(TransactionTest, AJournalCutShortIsRemovedAsASaveThatRenamedNothing)
{
    const Variant& v = kVariants[0];
    // Each text stops before an end line: before the first byte, inside the head, right after it,
    // inside an entry's names and among an entry's numbers. Both formats are covered.
    const char* const texts[] = {
        "",  // made, and killed before a byte was written
        "corbelle save jour",
        "corbelle save journal 2\n",
        "corbelle save journal 1\nfile x2f",
        "corbelle save journal 2\nfile x52312e475250 x2e52 x x 26 1 1 26 7 0",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        test::TempDir directory;
        Prepare(directory.path(), v);
        WriteFile(directory / ".R1.GRP.corbelle-journal", text);
        // The new data is complete, yet it must be removed and not moved in, since no whole
        // journal vouches for it.
        WriteFile(directory / ".R1.GRP.corbelle-new", newData);
        WriteFile(directory / ".R1.IDX.corbelle-old", oldIndex);
        std::vector<std::string> shown;
        EXPECT_FALSE(ExpectOldOrNew(directory.path(), v, &shown));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(test::G(u8"在改动存档之前就停下了")), std::string::npos)
            << shown[0];
    }
}

// Journals written by hand, as a save of the pair in `dir` would name its files.
class JournalTest : public TransactionTest {
protected:
    // An entry for `name` replacing `before` (nothing when null) with `after`.
    savepair::JournalFile Entry(const std::string& name, const std::string* before,
                                const std::string& after) const
    {
        // Names the hidden files just as a save does, so that a journal made of these entries
        // passes as one of this pair unless a test changes a field.
        savepair::JournalFile e;
        e.target = dir / name;
        e.fresh = dir / ("." + name + ".corbelle-new");
        e.size = after.size();
        e.sum = Sum(after);
        // With no old file the way back stays empty and the old size and sum keep their defaults.
        e.oldExists = before != nullptr;
        if (before) {
            e.rollback = dir / ("." + name + ".corbelle-old");
            e.oldSize = before->size();
            e.oldSum = Sum(*before);
        }
        return e;
    }
    void Plant(const std::vector<savepair::JournalFile>& entries) const
    {
        // The folder is passed along because journals of today's format name their files relative
        // to it.
        WriteFile(journal, savepair::JournalText(entries, dir.path()));
    }
    void PlantFirstFormat(const std::vector<savepair::JournalFile>& entries) const
    {
        WriteFile(journal, FirstFormatJournal(entries));
    }
    // Every regular file and link of a folder with what it holds.
    static std::vector<std::pair<std::string, std::string>> Listing(const fs::path& folder)
    {
        std::vector<std::pair<std::string, std::string>> files;
        // The link is tested first because is_regular_file follows links and would show the bytes
        // of the file behind it. Folders and other things appear only as "?", so what they hold
        // has to be listed separately.
        for (const auto& entry : fs::directory_iterator(folder))
            files.emplace_back(entry.path().filename().string(),
                               entry.is_symlink()        ? "-> " + fs::read_symlink(entry).string()
                               : entry.is_regular_file() ? ReadFile(entry.path())
                                                         : "?");
        std::sort(files.begin(), files.end());
        return files;
    }
    // Reads the pair with ordinary file calls, which lets recovery act on the planted journal, and
    // returns the messages shown. By default the read itself must succeed as well.
    std::vector<std::string> Read(bool expectRead = true) const
    {
        Document doc = ThreeTypes();
        RecordedMessages messages;
        EXPECT_EQ(LoadSavePair(doc, grp, idx, messages), expectRead)
            << (messages.texts.empty() ? "" : messages.texts.back());
        return messages.texts;
    }

    fs::path journal;
    void SetUp() override
    {
        Prepare(dir.path(), kVariants[1]);  // with backups of an earlier save
        journal = dir / ".R1.GRP.corbelle-journal";
        // Stands for a pair the journal has no right to touch. With the two files of the pair and
        // their two backups it makes five entries in the folder, the number one test counts at the
        // end.
        fs::create_directory(dir / "other");
        WriteFile(dir / "other" / "R1.GRP", "another pair's data");
    }
};

TEST_F(JournalTest, AJournalNotOfThisPairIsPutAsideAndNeverPlayed)
{
    // Exactly what other/R1.GRP holds. The sizes and sums in the entries that use it therefore
    // agree with the disk, and only a check of the names can refuse them.
    const std::string otherData = "another pair's data";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"garbage", [&] { WriteFile(journal, "not a journal at all\n"); }},
        {"another head", [&] { WriteFile(journal, "corbelle save journal 9\nend 0\n"); }},
        {"a folder under the journal's name", [&] { fs::create_directory(journal); }},
        {"a data file outside the folder",
         [&] {
             auto e = Entry("R1.GRP", &otherData, oldData);
             e.target = dir / "other" / "R1.GRP";
             e.fresh = dir / "other" / ".R1.GRP.corbelle-new";
             e.rollback = dir / "other" / ".R1.GRP.corbelle-old";
             Plant({e, Entry("R1.IDX", &oldIndex, oldIndex)});
         }},
        {"a way back that is not a hidden name of the pair",
         [&] {
             // If this were played, the other pair's file would be moved over R1.GRP as its old
             // version, and its sum would fit.
             auto e = Entry("R1.GRP", &otherData, oldData);
             e.rollback = dir / "other" / "R1.GRP";
             Plant({e, Entry("R1.IDX", &oldIndex, oldIndex)});
         }},
        {"an index outside the folder that is not the one read",
         [&] {
             // The data entry is in order and names the file on disk, so the refusal has to come
             // from the index alone.
             auto e = Entry("R1.IDX", &oldIndex, newIndex);
             e.target = dir / "other" / "R1.IDX";
             e.fresh = dir / "other" / ".R1.IDX.corbelle-new";
             e.rollback = dir / "other" / ".R1.IDX.corbelle-old";
             Plant({Entry("R1.GRP", &oldData, oldData), e});
         }},
        {"a first-format journal of files of other names",
         [&] {
             // Paths of the first format are whole and may name a folder that has since been
             // moved, so a strange folder is no reason to refuse. Here it is the file name R9.GRP
             // that does not fit.
             auto e = Entry("R1.GRP", &oldData, newData);
             e.target = "/elsewhere/R9.GRP";
             e.fresh = "/elsewhere/.R9.GRP.corbelle-new";
             e.rollback = "/elsewhere/.R9.GRP.corbelle-old";
             PlantFirstFormat({e, Entry("R1.IDX", &oldIndex, newIndex)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share a folder, so the journal and whatever the last case put aside go first;
        // otherwise the number at the end of the new name would grow from case to case.
        fs::remove_all(journal);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".foreign") != std::string::npos)
                fs::remove_all(entry.path());
        // A journal put aside earlier keeps its name.
        WriteFile(dir / ".R1.GRP.corbelle-journal.foreign", "put aside before");
        c.plant();
        const auto otherBefore = Listing(dir / "other");
        const auto before = Listing(dir.path());
        const std::vector<std::string> shown = Read();
        // The plain .foreign name is taken by the file written above, so the journal must get the
        // next free name and not replace it.
        const fs::path aside = dir / ".R1.GRP.corbelle-journal.foreign.2";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], test::G(u8"发现一个不属于这个存档的保存日志，已改名为 ") +
                                aside.string() + test::G(u8"，没有执行"));
        EXPECT_TRUE(fs::exists(aside));
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(ReadFile(dir / ".R1.GRP.corbelle-journal.foreign"), "put aside before");
        EXPECT_EQ(Listing(dir / "other"), otherBefore);
        auto after = Listing(dir.path());
        // Leaving out the journal's new name here and its old name below, the two listings must
        // agree: the renaming is the only change recovery may make.
        std::erase_if(
            after, [](const auto& f) { return f.first.find(".foreign.2") != std::string::npos; });
        auto kept = before;
        std::erase_if(kept, [](const auto& f) { return f.first == ".R1.GRP.corbelle-journal"; });
        EXPECT_EQ(after, kept);
    }
}

TEST_F(JournalTest, AJournalOfThisPairMovesOnlyFilesItCanProveItsOwn)
{
    // Journals naming this pair's own hidden names, written to take what is
    // there for the save's files: recovery compares before it acts.
    const std::string otherData = "another pair's data";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"the data file as a new file with no way back, the index half done",
         [&] {
             // The entry claims that there was no data file before, so undoing it as written would
             // delete R1.GRP. The index cannot be carried forward either, because no file holding
             // `newIndex` was made.
             auto data = Entry("R1.GRP", nullptr, oldData);
             Plant({data, Entry("R1.IDX", &oldIndex, newIndex)});
         }},
        {"a way back that is a link to another file",
         [&] {
             // The file behind the link has the size and sum given for the old data, so a check
             // that followed the link would accept it and put the link in the place of R1.GRP.
             fs::create_symlink(dir / "other" / "R1.GRP", dir / ".R1.GRP.corbelle-old");
             Plant({Entry("R1.GRP", &otherData, oldData), Entry("R1.IDX", &oldIndex, newIndex)});
         }},
        {"backups named as made by it, files that are neither old nor new",
         [&] {
             // Undoing this save as written would remove both backups as its own work. The files
             // on disk match neither the old nor the new sums, which shows that the journal does
             // not describe them.
             auto data = Entry("R1.GRP", &otherData, otherData);
             data.backup = dir / "R1.GRP.bak";
             auto index = Entry("R1.IDX", &otherData, otherData);
             index.backup = dir / "R1.IDX.bak";
             Plant({data, index});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto otherBefore = Listing(dir / "other");
        (void)Read();
        // The cases run one after another without a reset, which works only while each leaves the
        // pair, the backups and the other folder as they were.
        EXPECT_EQ(ReadFile(grp), oldData);
        EXPECT_EQ(ReadFile(idx), oldIndex);
        EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), "older data");
        EXPECT_EQ(ReadFile(dir / "R1.IDX.bak"), "older index");
        EXPECT_EQ(Listing(dir / "other"), otherBefore);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5)
            << "leftovers";
    }
}

// The journal holds the size and sum of each file before and after the save, so recovery can tell
// a file that fits neither. Such a file belongs to someone else and has to stay as it is.
TEST_F(TransactionTest, ALeftJournalNeverUndoesAnotherProgramsLaterWrite)
{
    // The journal stays after a complete save (its removal failed), or the
    // save was killed between its renames; then the game writes the pair.
    struct Case {
        const char* what;
        bool betweenRenames;
        bool dataWritten, indexWritten;
    };
    const Case cases[] = {
        {"complete save, both files written", false, true, true},
        {"complete save, the data file written", false, true, false},
        {"complete save, the index file written", false, false, true},
        {"save killed between its renames, the data file written", true, true, false},
    };
    // One variant with links and one without. Neither has backups beforehand, so the backups must
    // hold the pair as it was before the interrupted save.
    for (const Variant& v : {kVariants[0], kVariants[2]})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.what) + ": " + c.what);
            test::TempDir directory;
            Prepare(directory.path(), v);
            const Document edited = Edited();
            if (c.betweenRenames) {
                ASSERT_NO_FATAL_FAILURE(KillSaveBetweenRenames(edited));
            } else {
                Files files;
                files.linksFail = v.linksFail;
                files.copiesCheaply = v.copiesCheaply;
                files.fault = Files::Fault{Files::kRemove, 1, EIO};  // the journal stays
                ASSERT_EQ(WriteSavePair(edited, grp, idx, Through(files)).warnings.size(), 1u);
            }
            ASSERT_TRUE(fs::exists(directory / ".R1.GRP.corbelle-journal"));
            const std::string gameData = "the game's data, later";
            const std::string gameIndex = "the game's index";
            if (c.dataWritten) WriteFile(grp, gameData);
            if (c.indexWritten) WriteFile(idx, gameIndex);
            // Taken after the game's writes, so a file it did not touch counts as the save left
            // it. In the killed case that is the old index, and recovery may not put the new one
            // beside the game's data.
            const std::string data = ReadFile(grp);
            const std::string index = ReadFile(idx);

            Document doc = ThreeTypes();
            RecordedMessages messages;
            Files files;
            files.linksFail = v.linksFail;
            files.copiesCheaply = v.copiesCheaply;
            ReadOptions options;
            options.files = &files;
            (void)LoadSavePair(doc, grp, idx, messages, options);
            EXPECT_EQ(ReadFile(grp), data);
            EXPECT_EQ(ReadFile(idx), index);
            EXPECT_EQ(ReadFile(directory / "R1.GRP.bak"), oldData);
            EXPECT_EQ(ReadFile(directory / "R1.IDX.bak"), oldIndex);
            EXPECT_EQ(
                std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()),
                4)
                << "leftovers";
            std::vector<std::string> expected;
            if (c.dataWritten)
                expected.push_back(
                    test::G(u8"存档文件 R1.GRP 在一次中断的保存之后被其他程序改过，已原样保留"));
            if (c.indexWritten)
                expected.push_back(
                    test::G(u8"存档文件 R1.IDX 在一次中断的保存之后被其他程序改过，已原样保留"));
            // Then what the read says of the pair the game left, if anything.
            ASSERT_GE(messages.texts.size(), expected.size());
            // The game's text is no valid pair, so the read may add messages of its own. They are
            // cut off here, and the check above makes sure that this only shortens the list and
            // does not fill it with empty texts.
            messages.texts.resize(expected.size());
            EXPECT_EQ(messages.texts, expected);
        }
}

TEST_F(TransactionTest, AnInterruptedSaveIsRecoveredWhereverItsFolderWent)
{
    // Killed between its renames, then the folder moved (or the stick mounted
    // elsewhere): the journal names its files from its own folder.
    for (bool firstFormat : {false, true}) {
        SCOPED_TRACE(firstFormat ? "a journal of the first format" : "today's journal");
        test::TempDir top;
        const fs::path before = top / "saves";
        fs::create_directory(before);
        Prepare(before, kVariants[0]);
        const Document edited = Edited();
        ASSERT_NO_FATAL_FAILURE(KillSaveBetweenRenames(edited));
        // Replaces the journal the killed save wrote, while the files it speaks of stay as that
        // save left them.
        if (firstFormat) {
            // What a save of the earlier version left: whole paths, no old files.
            std::vector<savepair::JournalFile> entries;
            for (const auto& [name, bytes] : {std::pair{std::string("R1.GRP"), &newData},
                                              std::pair{std::string("R1.IDX"), &newIndex}}) {
                savepair::JournalFile e;
                e.target = before / name;
                e.fresh = before / ("." + name + ".corbelle-new");
                e.rollback = before / ("." + name + ".corbelle-old");
                e.backup = before / (name + ".bak");
                e.size = bytes->size();
                e.sum = Sum(*bytes);
                entries.push_back(e);
            }
            WriteFile(before / ".R1.GRP.corbelle-journal", FirstFormatJournal(entries));
        }
        const fs::path after = top / "moved";
        fs::rename(before, after);
        // Set by hand because Prepare would write the old pair again over the state to be
        // recovered.
        grp = after / "R1.GRP";
        idx = after / "R1.IDX";
        std::vector<std::string> shown;
        EXPECT_TRUE(ExpectOldOrNew(after, kVariants[0], &shown));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(test::G(u8"已完成")), std::string::npos) << shown[0];
    }
}

TEST_F(TransactionTest, TwoSavesAtOnceNeverInterleave)
{
    const Variant& v = kVariants[0];
    Prepare(dir.path(), v);
    const Document base = Edited();
    // One record longer than `base`, so the two saves differ in the length of the data and in the
    // last end of the index, and a mix of them would not load.
    Document other = base;
    other.TypeBlocks[2].insert(other.TypeBlocks[2].end(), newRecord.begin(), newRecord.end());
    ++other.RecordCounts[2];
    std::vector<pid_t> children;
    // The cast gives both elements the same pointer type, which the braced list needs.
    for (const Document* doc : {&base, static_cast<const Document*>(&other)}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                // Each child has to get through all its saves. A wait for the lock that ended in
                // an Error would give exit status 1 and fail the check below.
                for (int i = 0; i < 40; ++i) (void)WriteSavePair(*doc, grp, idx);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Document doc = ThreeTypes();
    RecordedMessages messages;
    ASSERT_TRUE(LoadSavePair(doc, grp, idx, messages));
    // A message here would mean that a save was left half done or a file was found changed.
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(doc.TypeBlocks == base.TypeBlocks || doc.TypeBlocks == other.TypeBlocks);
    // The pair and its two backups; neither process may leave a lock, journal or temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST_F(TransactionTest, ALockHeldElsewhereRefusesAfterTheWait)
{
    Prepare(dir.path(), kVariants[0]);
    const Document doc = Edited();
    const PairLock held = PairLock::Take(grp, true);
    ASSERT_TRUE(held.Held());
    // The same file in another spelling counts as the same pair, so a caller need not repeat the
    // path letter for letter.
    EXPECT_TRUE(held.Covers(dir / "." / "R1.GRP"));
    // The second Take comes from the same process and is refused all the same. A holder therefore
    // has to hand its lock to the save, as is done below, or it would wait for itself and fail.
    try {
        (void)PairLock::Take(grp, true, nullptr, 100);
        ADD_FAILURE() << "locked twice";
    } catch (const Error& e) {
        EXPECT_NE(e.Text().find(test::G(u8"正被另一个程序使用")), std::string::npos) << e.Text();
    }
    // The holder itself saves and reads under the lock it holds.
    SaveOptions save;
    save.lock = &held;
    (void)WriteSavePair(doc, grp, idx, save);
    EXPECT_EQ(ReadFile(grp), newData);
}

TEST_F(TransactionTest, OneFileInTwoSpellingsIsRefused)
{
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir.path(), dir / "link");
    WriteFile(dir / "out.GRP", "existing");
    fs::create_symlink(dir / "out.GRP", dir / "file-link");
    const Document doc = ThreeTypes();
    // The first two rows name a file that does not exist yet, so only resolving the folder part
    // can show that both names are one. The other two name a file that is there, once through a
    // link and once through a dot.
    const std::pair<fs::path, fs::path> cases[] = {
        {dir / "new.GRP", dir / "sub" / ".." / "new.GRP"},
        {dir / "new.GRP", dir / "link" / "new.GRP"},
        {dir / "out.GRP", dir / "file-link"},
        {dir / "out.GRP", dir / "." / "out.GRP"},
    };
    for (const auto& [data, index] : cases) {
        SCOPED_TRACE(data.string() + " and " + index.string());
        try {
            (void)WriteSavePair(doc, data, index);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_NE(e.Text().find(test::G(u8"是同一个文件")), std::string::npos) << e.Text();
        }
        // The refusal has to come before anything is written: no new file may appear and the
        // existing one must keep its bytes.
        EXPECT_FALSE(fs::exists(dir / "new.GRP"));
        EXPECT_EQ(ReadFile(dir / "out.GRP"), "existing");
    }
}

TEST_F(TransactionTest, FilesChangedOnDiskSinceTheReadAreWrittenOverOnlyWhenConfirmed)
{
    Prepare(dir.path(), kVariants[0]);
    Document doc = ThreeTypes();
    RecordedMessages messages;
    PairStamp stamp;
    ReadOptions read;
    read.stamp = &stamp;
    ASSERT_TRUE(LoadSavePair(doc, grp, idx, messages, read));
    doc.TypeBlocks[0][0] = 'Z';

    int asked = 0;
    bool answer = false;
    SaveOptions save;
    save.readAs = &stamp;
    // Captures `answer` by reference, so changing the variable later changes what the same options
    // reply.
    save.overwriteChanged = [&] {
        ++asked;
        return answer;
    };
    (void)WriteSavePair(doc, grp, idx, save);  // unchanged since the read: no question
    EXPECT_EQ(asked, 0);

    // Another program writes the pair after this one read it.
    ASSERT_TRUE(LoadSavePair(doc, grp, idx, messages, read));
    WriteFile(grp, "changed elsewhere, and longer");
    // The question was answered with no, so the save throws and the other program's bytes stay.
    EXPECT_THROW((void)WriteSavePair(doc, grp, idx, save), Error);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(grp), "changed elsewhere, and longer");
    answer = true;
    (void)WriteSavePair(doc, grp, idx, save);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadFile(grp)[0], 'Z');
}

TEST_F(TransactionTest, FileSystemsWithoutOwnersOrModesStillSave)
{
    struct Case {
        const char* what;
        // An error of 0 leaves that call working as usual.
        int ownerError, modeError;
        bool saves;
    };
    // ENOSYS and EOPNOTSUPP say that the file system has no such notion, and the save goes on
    // without it. EIO is a real failure of the same call, so it ends the save and the old data
    // must still be there.
    const Case cases[] = {
        {"fchown ENOSYS", ENOSYS, 0, true},           {"fchown EOPNOTSUPP", EOPNOTSUPP, 0, true},
        {"fchmod ENOSYS", 0, ENOSYS, true},           {"fchmod EOPNOTSUPP", 0, EOPNOTSUPP, true},
        {"both, and no links", ENOSYS, ENOSYS, true}, {"fchown EIO", EIO, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir directory;
        Prepare(directory.path(), kVariants[0]);
        const Document doc = Edited();
        Files files;
        files.ownerError = c.ownerError;
        files.modeError = c.modeError;
        // True only for the row with ENOSYS twice, which also runs without hard links.
        files.linksFail = c.ownerError == ENOSYS && c.modeError == ENOSYS;
        bool saved = true;
        try {
            (void)WriteSavePair(doc, grp, idx, Through(files));
        } catch (const Error&) {
            saved = false;
        }
        EXPECT_EQ(saved, c.saves);
        EXPECT_EQ(ReadFile(grp), c.saves ? newData : oldData);
    }
}

TEST_F(TransactionTest, TwoPairsLocksAreTakenInOneOrder)
{
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    const fs::path a = dir / "a" / "R1.GRP";
    const fs::path b = dir / "b" / "R2.GRP";
    for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        SCOPED_TRACE(first.string() + " then " + second.string());
        Files files;
        files.recording = true;
        const auto locks = PairLock::TakeTwo(first, true, second, true, &files);
        EXPECT_TRUE(locks.first.Covers(first));
        EXPECT_TRUE(locks.second.Covers(second));
        std::vector<std::string> opened;
        for (const auto& entry : files.log)
            if (entry.call == Files::kTryLock) opened.push_back(entry.file);
        // Whichever is asked first, a's lock is taken first: its path sorts first.
        EXPECT_EQ(opened,
                  (std::vector<std::string>{".R1.GRP.corbelle-lock", ".R2.GRP.corbelle-lock"}));
    }
    // Crosswise, in two processes: each waits for the other, none is refused.
    std::vector<pid_t> children;
    for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (int i = 0; i < 50; ++i) {
                    // If each process took its own first path first, one could hold the lock of a
                    // while the other held that of b, and both would wait until the time was up
                    // and throw.
                    const auto locks = PairLock::TakeTwo(first, true, second, true, nullptr, 1000);
                    ::usleep(1000);
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // One pair named twice is one lock.
    const auto same = PairLock::TakeTwo(a, true, dir / "a" / "." / "R1.GRP", true);
    EXPECT_TRUE(same.first.Held());
    // The second lock of the result stays empty and the first stands for both names. Taking it
    // twice would fail, since a lock already held is refused even to its holder.
    EXPECT_FALSE(same.second.Held());
}

// A pair large enough for pages: 100,000 records of 4 bytes, 1,000 of 2,
// 60,000 of 6.
class CopyTest : public ::testing::Test {
protected:
    using Files = test::FaultyFiles;
    void SetUp() override
    {
        std::string data = test::Letters(400000 + 2000 + 360000);
        pair = WritePair(dir, "R1", data, Index({400000, 402000, 762000}));
        ReadOptions options;
        options.stamp = &stamp;
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages, options));
    }
    // The data file is the blocks in the order of their types, with nothing before, between or
    // after them.
    std::string Expected(const Document& d) const
    {
        std::string out;
        for (const auto& block : d.TypeBlocks) out.append(block.begin(), block.end());
        return out;
    }
    TempDir dir;
    PairPaths pair;
    PairStamp stamp;
    Document doc = ThreeTypes();
};

TEST_F(CopyTest, ASaveWritesOnlyThePagesThatChangedAndCopiesTheRest)
{
    // Blocks at 0, 400,000 and 402,000: the last two start inside a page.
    struct Case {
        const char* what;
        std::function<void(Document&, ChangedRanges&)> edit;
        std::function<void(Files&)> files;
        // An upper limit. Changed ranges are widened to whole pages of 4,096 bytes: the field at
        // 200,000 lies in the page from 196,608 to 200,704, so that row allows one page. Cutting
        // the last record needs no data written at all, hence 0.
        std::uint64_t mostWritten;  // data bytes handed to Write
    };
    auto none = [](Files&) {};
    const std::uint64_t page = 4096;
    const std::uint64_t all = 762000;
    const Case cases[] = {
        {"one field changed",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[0][200001] ^= 1;
             c.Mark(0, 200000, 200004);
         },
         none, page},
        {"a record appended to the first type, moving the others",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[0].insert(d.TypeBlocks[0].end(), 4, 'N');
             ++d.RecordCounts[0];
             c.Mark(0, 400000, ChangedRanges::kToTheEnd);
         },
         none, page},
        {"the last record of the last type cut",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[2].erase(d.TypeBlocks[2].end() - 6, d.TypeBlocks[2].end());
             --d.RecordCounts[2];
             c.Mark(2, 359994, ChangedRanges::kToTheEnd);
         },
         none, 0},
        {"a field in each type, the middle one in a block shorter than a page",
         [](Document& d, ChangedRanges& c) {
             for (int t = 0; t < 3; ++t) {
                 Block& block = d.TypeBlocks[t];
                 block[block.size() / 2] ^= 1;
                 c.Mark(t, block.size() / 2, block.size() / 2 + 1);
             }
         },
         none, 3 * page},
        {"ranges counted too wide: only they are written",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[1][1] = 'q';
             // These 2,000 bytes lie at 400,000 to 402,000 in the file and cross the page boundary
             // at 401,408. That makes two pages, and with the ten marked below the twelve allowed.
             c.Mark(1, 0, 2000);
             c.Mark(0, 0, 10 * page);
         },
         none, 12 * page},
        {"the kernel copies a little at a time",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[2][7] = 'q';
             c.Mark(2, 6, 12);
         },
         [](Files& f) { f.kernelCopyShort = 1000; }, page},
        {"the kernel refuses (another file system)",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[2][7] = 'q';
             c.Mark(2, 6, 12);
         },
         [](Files& f) { f.kernelCopyError = EXDEV; }, all},
        {"the kernel has no such copy",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[1][0] = 'q';
             c.Mark(1, 0, 2);
         },
         [](Files& f) { f.kernelCopyError = ENOSYS; }, all},
        {"a file layer that copies no cheaper than it writes: all from memory",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[0][9] = 'q';
             c.Mark(0, 8, 12);
         },
         [](Files& f) { f.copiesCheaply = false; }, all},
        {"nothing known of what changed: all from memory",
         [](Document& d, ChangedRanges& c) {
             d.TypeBlocks[0][9] = 'q';
             c.Forget();
         },
         none, all},
        {"the file read changed on disk since: all from memory",
         [this](Document& d, ChangedRanges& c) {
             d.TypeBlocks[0][9] = 'q';
             c.Mark(0, 8, 12);
             // Runs after the pair has been read, so the stamp no longer fits the file. Nothing
             // may then be copied from it, although the ranges are known.
             WriteFile(pair.grp, test::Letters(762000, 'a'));
         },
         none, all},
    };
    const std::string original = ReadFile(pair.grp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(pair.grp, original);
        WriteFile(pair.idx, Index({400000, 402000, 762000}));
        // The first backup is kept from save to save, so one left by an earlier case would spoil
        // the comparison of the backup with `before`.
        fs::remove(dir / "R1.GRP.bak");
        fs::remove(dir / "R1.IDX.bak");
        Document edited = ThreeTypes();
        ReadOptions options;
        options.stamp = &stamp;
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(edited, pair.grp, pair.idx, messages, options));
        ChangedRanges changed;
        changed.Reset(edited);
        c.edit(edited, changed);
        Files files;
        c.files(files);
        // With links the old data file is kept without moving a byte, so the counts below belong
        // to the new files.
        files.linksFail = false;
        SaveOptions save = Through(files);
        save.readAs = &stamp;
        save.changed = &changed;
        // Needed for the row in which the data file changes after the read; without consent that
        // save would be refused.
        save.overwriteChanged = [] { return true; };
        // Read only after the edit, because one row writes the data file anew as part of it.
        const std::string before = ReadFile(pair.grp);
        ASSERT_TRUE(WriteSavePair(edited, pair.grp, pair.idx, save).warnings.empty());
        const std::string expected = Expected(edited);
        EXPECT_EQ(ReadFile(pair.grp), expected);
        EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), before);
        // The index and the journal are written too, a few hundred bytes.
        EXPECT_LE(files.bytesWritten, c.mostWritten + 1024);
        // Each byte of the new data file has to be either written or copied, so the two counts
        // together cannot be less than its length. This catches a copy that was not counted.
        EXPECT_GE(files.bytesWritten + files.bytesCopied, expected.size());
        Document back = ThreeTypes();
        ASSERT_TRUE(LoadSavePair(back, pair.grp, pair.idx, messages));
        EXPECT_EQ(back.TypeBlocks, edited.TypeBlocks);
    }
}

TEST(SavePairLargeTest, ALargePairsSumIsItsOwnCopiedInPiecesOrWrittenFromMemory)
{
    // Past 8 MiB the checksum is taken beside the writing, and a copy goes
    // in pieces of 8 MiB.
    TempDir dir;
    const std::uint32_t first = std::uint32_t{9} << 20;
    const std::string data = test::Letters(first + 12);
    // Type 0 has 9 MiB, type 1 is empty and type 2 holds two records of 6, so the data is just
    // past the 8 MiB mark and the change lies in its last record.
    const auto pair = WritePair(dir, "R1", data, Index({first, first, first + 12}));
    for (const bool copying : {true, false}) {
        SCOPED_TRACE(copying ? "copied" : "from memory");
        Document doc = ThreeTypes();
        PairStamp stamp;
        ReadOptions read;
        read.stamp = &stamp;
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages, read));
        ChangedRanges changed;
        changed.Reset(doc);
        doc.TypeBlocks[2][11] ^= 1;
        changed.Mark(2, 6, 12);
        test::FaultyFiles files;
        files.copiesCheaply = copying;
        files.recording = true;
        SaveOptions save = Through(files);
        save.readAs = &stamp;
        save.changed = &changed;
        const SaveOutcome outcome = WriteSavePair(doc, pair.grp, pair.idx, save);
        const std::string written = ReadFile(pair.grp);
        // Type 1 is left out because its block is empty.
        EXPECT_EQ(written, BlockText(doc, 0) + BlockText(doc, 2));
        EXPECT_EQ(outcome.written.dataSum, Sum(written));
        const long pieces = std::count_if(files.log.begin(), files.log.end(), [](auto& e) {
            return e.call == test::FaultyFiles::kCopyRange && e.file == ".R1.GRP.corbelle-new";
        });
        // The unchanged 9 MiB go as one piece of 8 MiB and one of 1 MiB; from memory nothing is
        // copied.
        EXPECT_EQ(pieces, copying ? 2 : 0);
    }
}

TEST_F(CopyTest, TheJournalNamesTheFilesReplacedWithoutReadingThemAgain)
{
    // The read's checksums, then the save's own, stand for the old files
    // while they are as read or as saved; a file changed since is read.
    const std::uint64_t size = 762000;
    SaveOptions save;
    save.readAs = &stamp;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) WriteFile(pair.grp, test::Letters(size, 'b'));  // another program's write
        // A different digit each time, so every round has an edit to save.
        doc.TypeBlocks[1][0] = static_cast<std::uint8_t>('0' + round);
        Files files;
        // Copying would go back to the old data file; with everything written from memory, the
        // bytes read are those needed to describe the old files.
        files.copiesCheaply = false;
        save.files = &files;
        save.overwriteChanged = [] { return true; };
        const SaveOutcome outcome = WriteSavePair(doc, pair.grp, pair.idx, save);
        // The save replaced the files, so its own stamp takes the place of the read's. The options
        // hold the address of `stamp`, so the next round uses it without being told.
        stamp = outcome.written;
        if (round < 2)
            EXPECT_LT(files.bytesRead, 4096u);
        else
            EXPECT_GE(files.bytesRead, size);
    }
    EXPECT_EQ(ReadFile(pair.grp), Expected(doc));
}

TEST_F(CopyTest, APairCutShortWhileReadIsAReadErrorNotACrash)
{
    // The pair is read, not mapped: a game truncating the data file under a
    // read makes the read fail, never kills the program.
    struct Truncating : Files {
        long Read(int fd, void* data, std::size_t size, std::uint64_t offset) override
        {
            // Waits for a read past the start, so the file shrinks after its length was accepted
            // and while its data is being fetched, and does so only once.
            if (offset > 0 && !cut) {
                cut = true;
                fs::resize_file(path, 1000);
            }
            return Files::Read(fd, data, size, offset);
        }
        fs::path path;
        bool cut = false;
    } files;
    files.path = pair.grp;
    Document read = ThreeTypes();
    const Document before = read;
    RecordedMessages messages;
    ReadOptions options;
    options.files = &files;
    try {
        (void)LoadSavePair(read, pair.grp, pair.idx, messages, options);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Stream read error");
    }
    EXPECT_TRUE(files.cut);
    EXPECT_EQ(read.TypeBlocks, before.TypeBlocks);

    // And under a reader that reads in parts.
    WriteFile(pair.grp, test::Letters(762000));
    PairReader reader;
    ASSERT_TRUE(reader.Open(ThreeTypes(), pair.grp, pair.idx, messages));
    // The reader is already open and has accepted the old length. Type 2 starts at 402,000, far
    // past the 10 bytes left, so the read must throw and not hand out a record it could not fill.
    fs::resize_file(pair.grp, 10);
    std::uint8_t record[6];
    EXPECT_THROW(reader.Read(record, sizeof record, static_cast<std::uint64_t>(reader.Start(2))),
                 Error);
}

TEST_F(CopyTest, AFileReadThatChangesWhileCopiedFailsTheSave)
{
    // Another program writes the data file in place while the save copies
    // from it: the bytes copied may no longer be the bytes read.
    struct Racing : Files {
        long long CopyRange(int from, std::uint64_t offset, int to, std::uint64_t size) override
        {
            // Strikes at the first copy, when the save has already compared the file with its
            // stamp, so only a check made after the copying can notice it.
            if (!raced) {
                raced = true;
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                // Far from the marked byte 0, so this place is copied from the file and not
                // written from memory.
                file.seekp(300000);
                file.put('!');
            }
            return Files::CopyRange(from, offset, to, size);
        }
        fs::path path;
        bool raced = false;
    } files;
    files.path = pair.grp;
    ChangedRanges changed;
    changed.Reset(doc);
    doc.TypeBlocks[0][0] = 'Z';
    changed.Mark(0, 0, 1);
    SaveOptions save = Through(files);
    save.readAs = &stamp;
    save.changed = &changed;
    try {
        (void)WriteSavePair(doc, pair.grp, pair.idx, save);
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_NE(e.Text().find(test::G(u8"在保存时被其他程序改动")), std::string::npos)
            << e.Text();
    }
    EXPECT_TRUE(files.raced);
    // The other program's byte is still there and the first byte is not the 'Z' of the edit, so
    // the failed save did not replace the file. The two entries counted below show that it made no
    // backup either.
    EXPECT_EQ(ReadFile(pair.grp)[300000], '!');
    EXPECT_EQ(ReadFile(pair.grp)[0], 'A');
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(TransactionTest, ASavedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    Prepare(dir.path(), kVariants[0]);
    // The numbers need no account on the system, as chown takes plain ids.
    ASSERT_EQ(::chown(grp.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(grp.c_str(), 0604), 0);
    const Document doc = Edited();
    test::FaultyFiles noLinks;
    noLinks.linksFail = true;  // the backup is a copy, and keeps them too
    (void)WriteSavePair(doc, grp, idx, Through(noLinks));
    for (const fs::path& path : {grp, dir / "R1.GRP.bak"}) {
        SCOPED_TRACE(path.string());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
        // The wider mask also catches a set-user, set-group or sticky bit that the save might have
        // added.
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
}

}  // namespace
}  // namespace corbelle
