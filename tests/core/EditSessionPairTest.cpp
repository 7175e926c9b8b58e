// The session's pair: the layout read as the programs read it, a pair opened
// with its paths and files as read, and saves that check those files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/Layout.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::Field;
using test::ReadFile;
using test::WriteFile;

LayoutPlaces Given(const std::filesystem::path& layout)
{
    LayoutPlaces places;
    places.given = layout;
    return places;
}

// Two types of 2-byte numbers, as a layout file and as a pair of it.
constexpr const char* kLayout =
    "[R_Modify]\r\nTypeNumber=2\r\nTypeName0=A\r\nTypeDataItem0=1\r\n"
    "data(0,0)=1 1 2 0 0 -1 a x\r\nTypeName1=B\r\nTypeDataItem1=1\r\n"
    "data(1,0)=1 1 2 0 0 -1 b y\r\n";

class EditSessionPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "setting.ini", kLayout);
        Document doc;
        test::AddType(doc, "A", {Field("a", 2)}, 1, true);
        test::AddType(doc, "B", {Field("b", 2)}, 3, true);
        pair = test::WritePair(dir, "R1", doc);
        ASSERT_TRUE(session.ReadLayout(Given(dir / "setting.ini"), messages));
    }

    test::TempDir dir;
    test::PairPaths pair;
    RecordedMessages messages;
    EditSession session;
};

TEST_F(EditSessionPairTest, TheLayoutFoundBecomesTheDocument)
{
    EXPECT_EQ(session.LayoutPath(), dir / "setting.ini");
    EXPECT_EQ(session.Doc().TypeCount(), 2);
    EXPECT_FALSE(session.HasPair());

    // A layout that is not there: said with the path looked at, and no types.
    const std::filesystem::path missing = dir / "none.ini";
    EXPECT_FALSE(session.ReadLayout(Given(missing), messages));
    EXPECT_EQ(session.LayoutPath(), missing);
    EXPECT_EQ(session.Doc().TypeCount(), 0);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), NoLayoutMessage({missing}));

    // A malformed data line: the error goes on, the types read so far stay.
    WriteFile(dir / "bad.ini",
              "[R_Modify]\r\nTypeNumber=2\r\nTypeName0=A\r\nTypeDataItem0=1\r\n"
              "data(0,0)=1 1 2 0 0 -1 a x\r\nTypeName1=B\r\nTypeDataItem1=1\r\n"
              "data(1,0)=1 1 zz 0 0 -1 b y\r\n");
    EXPECT_THROW((void)session.ReadLayout(Given(dir / "bad.ini"), messages), Error);
    EXPECT_EQ(session.Doc().TypeCount(), 2);
    EXPECT_FALSE(session.CanUndo());
}

TEST_F(EditSessionPairTest, APairOpensWithItsPathsAndARefusedOneChangesNothing)
{
    ASSERT_TRUE(session.OpenPair(pair.grp, pair.idx, messages));
    EXPECT_EQ(session.DataPath(), pair.grp);
    EXPECT_EQ(session.IndexPath(), pair.idx);
    EXPECT_EQ(session.Doc().RecordCounts[1], 3);
    ASSERT_TRUE(session.SetField(1, 0, 0, "7"));

    const Document before = session.Doc();
    EXPECT_FALSE(session.OpenPair(dir / "none.GRP", dir / "none.IDX", messages));
    EXPECT_EQ(session.DataPath(), pair.grp);
    EXPECT_EQ(session.Doc().TypeBlocks, before.TypeBlocks);
    EXPECT_TRUE(session.IsModified());

    // Another layout sets the pair aside.
    ASSERT_TRUE(session.ReadLayout(Given(dir / "setting.ini"), messages));
    EXPECT_FALSE(session.HasPair());
}

TEST_F(EditSessionPairTest, AnotherLayoutIsTakenOnlyWhenTheOpenPairFitsIt)
{
    ASSERT_TRUE(session.OpenPair(pair.grp, pair.idx, messages));
    ASSERT_TRUE(session.SetField(1, 0, 0, "7"));
    const Document before = session.Doc();

    // Records of 4 bytes: the 6 bytes of type 1 are no whole number of them.
    Document wider;
    test::AddType(wider, "A", {Field("a", 2)}, 0);
    test::AddType(wider, "B", {Field("b", 4)}, 0);
    RecordedMessages refused;
    EXPECT_FALSE(session.ReplaceLayout(wider, dir / "wider.ini", refused));
    EXPECT_FALSE(refused.texts.empty());
    EXPECT_EQ(session.Doc().TypeBlocks, before.TypeBlocks);
    EXPECT_EQ(session.Doc().FieldTables[1][0].Size, 2);
    EXPECT_TRUE(session.CanUndo());

    // The same records named otherwise: read again from the files, the
    // unsaved edit gone with the history.
    Document renamed;
    test::AddType(renamed, "A2", {Field("a", 2)}, 0);
    test::AddType(renamed, "B2", {Field("b", 1), Field("c", 1)}, 0);
    ASSERT_TRUE(session.ReplaceLayout(renamed, dir / "renamed.ini", messages));
    EXPECT_EQ(session.LayoutPath(), dir / "renamed.ini");
    EXPECT_EQ(session.Doc().TypeNames[1], "B2");
    EXPECT_EQ(session.Doc().RecordCounts[1], 3);
    EXPECT_EQ(session.DataPath(), pair.grp);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.IsModified());
}

TEST_F(EditSessionPairTest, ASaveAsksBeforeWritingOverFilesChangedSinceTheRead)
{
    ASSERT_TRUE(session.OpenPair(pair.grp, pair.idx, messages));
    ASSERT_TRUE(session.SetField(1, 2, 0, "9"));
    int asked = 0;
    bool answer = false;
    EditSession::SaveRequest request{pair.grp, pair.idx, nullptr, [&] {
                                         ++asked;
                                         return answer;
                                     }};

    // Another program writes the data file after the read.
    const std::string theirs = ReadFile(pair.grp) + "and more";
    WriteFile(pair.grp, theirs);
    EXPECT_THROW((void)session.Save(request), Error);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(pair.grp), theirs);
    EXPECT_TRUE(session.IsModified());
    // Without a question the save is refused too.
    EXPECT_THROW((void)session.Save({pair.grp, pair.idx, nullptr, {}}), Error);

    answer = true;
    (void)session.Save(request);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(session.IsModified());
    // The files as written are the ones the next save checks against.
    ASSERT_TRUE(session.SetField(1, 2, 0, "10"));
    (void)session.Save(request);
    EXPECT_EQ(asked, 2);
}

TEST_F(EditSessionPairTest, ASaveIntoNewFilesMovesThePairToThem)
{
    ASSERT_TRUE(session.OpenPair(pair.grp, pair.idx, messages));
    ASSERT_TRUE(session.SetField(1, 1, 0, "5"));
    (void)session.Save({dir / "R2.GRP", dir / "R2.IDX", nullptr, {}});
    EXPECT_EQ(session.DataPath(), dir / "R2.GRP");
    EXPECT_EQ(session.IndexPath(), dir / "R2.IDX");
    EXPECT_FALSE(session.IsModified());

    // The old files may change now: the next save goes to the new ones.
    WriteFile(pair.grp, "changed");
    ASSERT_TRUE(session.SetField(1, 1, 0, "6"));
    (void)session.Save({session.DataPath(), session.IndexPath(), nullptr, {}});
    RecordedMessages read;
    EditSession again;
    ASSERT_TRUE(again.ReadLayout(Given(dir / "setting.ini"), read));
    ASSERT_TRUE(again.OpenPair(dir / "R2.GRP", dir / "R2.IDX", read));
    EXPECT_EQ(again.Doc().TypeBlocks, session.Doc().TypeBlocks);
}

TEST(ChangedRangesTest, RangesAreJoinedWithinTheirBoundAndNeverLost)
{
    Document doc;
    test::AddType(doc, "A", {Field("a", 2)}, 1 << 20);
    ChangedRanges changed;
    changed.Reset(doc);
    // 209,716 ranges of 3 bytes, 7 apart, marked from both ends: more than
    // are kept, so they are joined over their gaps.
    std::vector<std::uint64_t> marked;
    for (std::uint64_t at = 0; at < (std::uint64_t{1} << 21); at += 10) marked.push_back(at);
    for (std::size_t i = 0; i < marked.size(); ++i) {
        const std::uint64_t at = i % 2 == 0 ? marked[i / 2] : marked[marked.size() - 1 - i / 2];
        changed.Mark(0, at, at + 3);
    }
    changed.Mark(0, std::uint64_t{3} << 21, ChangedRanges::kToTheEnd);
    const std::vector<ByteRange>& ranges = changed.Ranges(0);
    EXPECT_LE(ranges.size(), std::size_t{1} << 16);
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i)
        ASSERT_LT(ranges[i].to, ranges[i + 1].from) << i;
    marked.push_back(std::uint64_t{3} << 21);
    for (const std::uint64_t at : marked) {
        const auto after = std::upper_bound(
            ranges.begin(), ranges.end(), at,
            [](std::uint64_t offset, const ByteRange& r) { return offset < r.from; });
        ASSERT_NE(after, ranges.begin()) << at;
        EXPECT_LE(at + 3, std::prev(after)->to) << at;
    }
    EXPECT_EQ(ranges.back().to, ChangedRanges::kToTheEnd);

    // A type the ranges do not know: nothing can be copied any more.
    changed.Mark(1, 0, 1);
    EXPECT_FALSE(changed.Known());
}

// Every kind of edit, saved with what no edit changed copied from the file
// read, gives the files a save written wholly from memory gives: the bytes
// the session counts as changed are never too few.
// Whether this system copies a range of one file into another in the kernel
// (copy_file_range); Windows has no such call, and there a copy goes through
// memory, every byte written.
bool CopiesInTheKernel()
{
    test::TempDir dir;
    WriteFile(dir / "from", "x");
    test::FaultyFiles files;
    const int from = files.Open(dir / "from", FileSystem::OpenFor::Reading, 0);
    const int to = files.Open(dir / "to", FileSystem::OpenFor::NewFile, 0600);
    const bool copied =
        from >= 0 && to >= 0 && files.CopyRange(from, 0, to, 1) == 1 && files.bytesCopied == 1;
    if (from >= 0) files.Close(from);
    if (to >= 0) files.Close(to);
    return copied;
}

TEST(EditSessionCopyTest, ASaveThatCopiesWritesWhatOneFromMemoryWrites)
{
    const bool kernelCopies = CopiesInTheKernel();
    if (!kernelCopies)
        std::printf("No copy in the kernel here: the saves are compared, not what they wrote.\n");
    // Blocks of 2, 42,000, 32,000 and 20,000 bytes, the later ones starting
    // inside a page; patterned, so that a byte copied from the wrong place shows.
    Document layout;
    test::AddType(layout, "G", {Field("g", 2)}, 1, true);
    test::AddType(layout, "P", {Field("a", 2), Field("name", 10, 1, 1), Field("b", 2)}, 3000, true);
    test::AddType(layout, "Q", {Field("x", 2), Field("rest", 14, 0, 0, 3)}, 2000, true);
    test::AddType(layout, "R", {Field("v", 2), Field("w", 2)}, 5000, true);

    using Save = std::function<void(const char* base)>;
    struct Case {
        const char* what;
        std::function<void(EditSession&, const Save&)> edits;  // saves at least once
    };
    auto done = [](const EditOutcome& outcome) {
        ASSERT_TRUE(outcome.Done()) << GbkToUtf8(outcome.message);
    };
    auto batch = [](int t, BatchOperator op, const char* operand, const char* from,
                    const char* to) {
        AssignRequest request;
        request.type = t;
        request.op = op;
        request.operand = operand;
        request.range = true;
        request.from = from;
        request.to = to;
        request.fields = {0};
        return request;
    };
    const Case cases[] = {
        {"a number",
         [&](EditSession& s, const Save& save) {
             done(s.SetField(1, 1500, 0, "7"));
             save("R1");
         }},
        {"a text",
         [&](EditSession& s, const Save& save) {
             done(s.SetField(1, 20, 1, "abc"));
             save("R1");
         }},
        {"bytes typed in a run",
         [&](EditSession& s, const Save& save) {
             done(s.WriteBytes(2, 100, 3, Block{1, 2, 3}));
             done(s.WriteBytes(2, 100, 6, Block{4, 5}, true));
             save("R1");
         }},
        {"a batch, and one that keeps old values",
         [&](EditSession& s, const Save& save) {
             done(s.Assign(batch(3, BatchOperator::Add, "5", "100", "4000")));
             done(s.Assign(batch(1, BatchOperator::Assign, "3", "10", "12")));
             save("R1");
         }},
        {"an append, moving the blocks after it",
         [&](EditSession& s, const Save& save) {
             done(s.Append(1, 0, "3", true));
             save("R1");
         }},
        {"a delete, moving the blocks after it",
         [&](EditSession& s, const Save& save) {
             done(s.Delete(2, "7"));
             save("R1");
         }},
        {"records cut and appended again from another template",
         [&](EditSession& s, const Save& save) {
             done(s.Delete(3, "10"));
             done(s.Append(3, 7, "10", false));
             save("R1");
         }},
        {"an import that appends",
         [&](EditSession& s, const Save& save) {
             const ImportOutcome planned = PlanImport(s.Doc(), 1, "record,a\n7,9\n3000,4\n3001,5\n",
                                                      ExchangeFormat::Csv, TextForm::Traditional);
             ASSERT_TRUE(planned.plan) << GbkToUtf8(planned.refusal.Message());
             done(ApplyImport(s, *planned.plan));
             save("R1");
         }},
        {"an undo after a save",
         [&](EditSession& s, const Save& save) {
             done(s.SetField(2, 5, 0, "9"));
             done(s.Append(1, 2, "1", false));
             save("R1");
             done(s.Undo());
             done(s.Undo());
             save("R1");
         }},
        {"a redo after a save",
         [&](EditSession& s, const Save& save) {
             done(s.Delete(3, "4"));
             done(s.SetField(0, 0, 0, "1"));
             done(s.Undo());
             done(s.Undo());
             save("R1");
             done(s.Redo());
             done(s.Redo());
             save("R1");
         }},
        {"steps dropped by the history's bound",
         [&](EditSession& s, const Save& save) {
             (void)s.SetHistoryBound(400);
             for (const char* k : {"10", "900", "1700", "2500"})
                 done(s.Assign(batch(1, BatchOperator::Assign, "1", k, k)));
             EXPECT_TRUE(s.History().Dropped());
             save("R1");
         }},
        {"edits too large for the history, made without a step",
         [&](EditSession& s, const Save& save) {
             (void)s.SetHistoryBound(64);
             done(s.Assign(batch(3, BatchOperator::Assign, "2", "0", "4999")));
             done(s.Delete(2, "100"));
             save("R1");
         }},
        {"a save into new files, then edits saved there",
         [&](EditSession& s, const Save& save) {
             done(s.SetField(3, 1, 0, "4"));
             save("R2");
             done(s.SetField(3, 4000, 1, "8"));
             done(s.Undo());
             done(s.Append(2, 0, "2", false));
             save("R2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same edits twice: copying what no edit changed, and all from memory.
        std::vector<std::string> saved[2];
        std::uint64_t written[2] = {0, 0};
        std::uint64_t copied = 0;
        for (int copying = 1; copying >= 0; --copying) {
            test::TempDir dir;
            const test::PairPaths pair = test::WritePair(dir, "R1", layout);
            test::FaultyFiles files;
            files.copiesCheaply = copying == 1;
            EditSession session;
            session.SetFileSystem(&files);
            session.SetDocument(LayoutOnly(layout));
            RecordedMessages messages;
            ASSERT_TRUE(session.OpenPair(pair.grp, pair.idx, messages));
            c.edits(session, [&](const char* base) {
                const auto grp = dir / (std::string(base) + ".GRP");
                const auto idx = dir / (std::string(base) + ".IDX");
                (void)session.Save({grp, idx, nullptr, {}});
                std::string expected;
                for (const Block& block : session.Doc().TypeBlocks)
                    expected.append(block.begin(), block.end());
                EXPECT_EQ(ReadFile(grp), expected);
                saved[copying].push_back(ReadFile(grp) + ReadFile(idx));
            });
            written[copying] = files.bytesWritten;
            if (copying == 1) copied = files.bytesCopied;
        }
        EXPECT_EQ(saved[1], saved[0]);
        if (!kernelCopies) continue;
        EXPECT_GT(copied, 0u);
        EXPECT_LT(written[1], written[0]);
    }
}

}  // namespace
}  // namespace corbelle
