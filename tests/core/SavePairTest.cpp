#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/SavePair.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::Index;
using test::PairPaths;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::WritePair;

// Three types of 4, 2 and 6 bytes a record; one 2-byte field each.
Document ThreeTypes()
{
    Document doc;
    doc.TypeNames = {"a", "b", "c"};
    doc.RecordSizes = {4, 2, 6};
    doc.FieldTables.resize(3);
    for (int t = 0; t < 3; ++t) doc.FieldTables[t] = {TInfo{2, 0, 0, -1, "v", "", 0}};
    doc.RecordCounts.assign(3, 0);
    doc.TypeBlocks.assign(3, {});
    return doc;
}

std::string Bytes(std::size_t n, char first = 'A')
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    return out;
}

std::string BlockText(const Document& doc, int t)
{
    return {doc.TypeBlocks[t].begin(), doc.TypeBlocks[t].end()};
}

TEST(SavePairTest, ReadsBlocksAndCountsAndWritesThemBackUnchanged)
{
    TempDir dir;
    const std::string data = Bytes(8 + 6 + 12);
    const auto pair = WritePair(dir, "R1", data, Index({8, 14, 26}));
    Document doc = ThreeTypes();
    RecordedMessages messages;
    ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(doc.RecordCounts, (std::vector<std::int32_t>{2, 3, 2}));
    EXPECT_EQ(BlockText(doc, 1), data.substr(8, 6));

    const auto out = dir / "out";
    fs::create_directory(out);
    WriteSavePair(doc, out / "R2.GRP", out / "R2.IDX");
    EXPECT_EQ(ReadFile(out / "R2.GRP"), data);
    EXPECT_EQ(ReadFile(out / "R2.IDX"), Index({8, 14, 26}));
    EXPECT_FALSE(fs::exists(out / "R2.GRP.bak"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST(SavePairTest, EqualEndOffsetsGiveAnEmptyType)
{
    TempDir dir;
    const auto pair = WritePair(dir, "R1", Bytes(8 + 6), Index({8, 8, 14}));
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
    const Case cases[] = {
        {"index too short", Bytes(26), Index({8, 14}), "Invalid length of IDX file"},
        {"index too long", Bytes(26), Index({8, 14, 26, 26}), "Invalid length of IDX file"},
        {"data one byte longer", Bytes(27), Index({8, 14, 26}), "Invalid length of GRP file"},
        {"data one byte short", Bytes(25), Index({8, 14, 26}), "Invalid length of GRP file"},
        {"not whole records", Bytes(26), Index({8, 13, 26}), "Invalid block of Type: 1"},
        {"end goes back", Bytes(26), Index({8, 4, 26}), "Invalid block of Type: 1"},
        {"end past the data", Bytes(26), Index({40, 30, 26}), "Invalid block of Type: 0"},
        {"negative end", Bytes(26), Index({0xFFFFFFF8u, 14, 26}), "Invalid block of Type: 0"},
        {"sized type in empty refused type", Bytes(26), Index({8, 14, 26}),
         "Invalid block of Type: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A first good read, which a refused second read must leave alone.
        const auto good = WritePair(dir, "R1", Bytes(8 + 6 + 12, 'a'), Index({8, 14, 26}));
        Document doc = ThreeTypes();
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, good.grp, good.idx, messages));
        if (std::string(c.what) == "sized type in empty refused type") doc.RecordSizes[2] = 0;
        const Document before = doc;

        const auto bad = WritePair(dir, "R2", c.data, c.index);
        EXPECT_FALSE(LoadSavePair(doc, bad.grp, bad.idx, messages));
        EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(doc.TypeBlocks, before.TypeBlocks);
        EXPECT_EQ(doc.RecordCounts, before.RecordCounts);
    }
}

TEST(SavePairTest, MissingFilesAndNoTypesAreRefused)
{
    TempDir dir;
    const auto pair = WritePair(dir, "R1", Bytes(26), Index({8, 14, 26}));
    Document doc = ThreeTypes();
    RecordedMessages messages;
    EXPECT_FALSE(LoadSavePair(doc, "", pair.idx, messages));
    EXPECT_FALSE(LoadSavePair(doc, pair.grp, dir / "nothing.IDX", messages));
    EXPECT_FALSE(LoadSavePair(doc, dir.path(), pair.idx, messages));  // a directory
    // A named pipe is no file either, and opening it must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.IDX").c_str(), 0600), 0);
    EXPECT_FALSE(LoadSavePair(doc, pair.grp, dir / "pipe.IDX", messages));
    EXPECT_EQ(messages.texts, std::vector<std::string>(4, "Failed in Opening Files"));

    Document empty;
    RecordedMessages noTypes;
    EXPECT_FALSE(LoadSavePair(empty, pair.grp, pair.idx, noTypes));
    EXPECT_EQ(noTypes.texts, std::vector<std::string>{"No match of Types????"});
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair = WritePair(dir, "R1", original, Index({8, 14, 26}));
        RecordedMessages messages;
        ASSERT_TRUE(LoadSavePair(doc, pair.grp, pair.idx, messages));
        doc.TypeBlocks[0][0] = 'Z';  // an edit
        edited = original;
        edited[0] = 'Z';
    }

    // Everything in the directory, by name.
    std::vector<std::pair<std::string, std::string>> Snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.is_regular_file())
                files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir;
    const std::string original = Bytes(26);
    std::string edited;
    PairPaths pair;
    Document doc = ThreeTypes();
};

TEST_F(SaveTest, SavingOverThePairKeepsTheFirstBackup)
{
    ::chmod(pair.grp.c_str(), 0640);
    WriteSavePair(doc, pair.grp, pair.idx);
    EXPECT_EQ(ReadFile(pair.grp), edited);
    EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), original);
    EXPECT_EQ(ReadFile(dir / "R1.IDX.bak"), Index({8, 14, 26}));
    struct stat st {};
    ASSERT_EQ(::stat(pair.grp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    doc.TypeBlocks[0][1] = 'Y';
    WriteSavePair(doc, pair.grp, pair.idx);
    EXPECT_EQ(ReadFile(pair.grp)[1], 'Y');
    EXPECT_EQ(ReadFile(dir / "R1.GRP.bak"), original);  // still the pair before the first save
    EXPECT_EQ(Snapshot().size(), 4u);                   // no temporary files left behind
}

TEST_F(SaveTest, AFailedSaveLeavesFilesAndBackupsAsTheyWere)
{
    WriteFile(dir / "R1.IDX.bak", "older backup");
    fs::create_directory(dir / "adir");
    const auto before = Snapshot();

    struct Case {
        const char* what;
        fs::path data, index;
        long failAfter;  // bytes the writer takes before the disk is "full"; -1 never
        std::string error;
    };
    const Case cases[] = {
        {"missing directory for the index", pair.grp, dir / "no" / "R1.IDX", -1,
         "Cannot create file \"" + (dir / "no" / "R1.IDX").string() +
             "\". No such file or directory"},
        {"data target is a directory", dir / "adir", pair.idx, -1,
         "Cannot create file \"" + (dir / "adir").string() +
             "\". It exists and is not a regular file"},
        {"disk full in the data file", pair.grp, pair.idx, 10,
         "Cannot create file \"" + pair.grp.string() + "\". No space left on device"},
        {"disk full in the index file", pair.grp, pair.idx, 30,
         "Cannot create file \"" + pair.idx.string() + "\". No space left on device"},
        {"empty path", "", pair.idx, -1, "Cannot create file \"\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        long budget = c.failAfter;
        WriteFunction write = [&budget](int fd, const void* data, std::size_t size) -> long {
            if (budget < 0) return ::write(fd, data, size);
            if (budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            const auto n = std::min<std::size_t>(size, static_cast<std::size_t>(budget));
            budget -= static_cast<long>(n);
            return ::write(fd, data, n);
        };
        try {
            WriteSavePair(doc, c.data, c.index, write);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), c.error);
        }
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(SaveTest, ErrorTextsNameThePathInGbk)
{
    const std::string utf8Dir = reinterpret_cast<const char*>(u8"存档");
    const auto target = dir / utf8Dir / "R1.IDX";
    try {
        WriteSavePair(doc, pair.grp, target);
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot create file \"" + dir.path().string() + "/" +
                                test::G(u8"存档") + "/R1.IDX\". No such file or directory");
    }
}

TEST_F(SaveTest, ADeviceIsNeverReplaced)
{
    if (!fs::exists("/dev/null")) GTEST_SKIP();
    EXPECT_THROW(WriteSavePair(doc, pair.grp, "/dev/null"), Error);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(ReadFile(pair.grp), original);
}

}  // namespace
}  // namespace corbelle
