// The session's pair: the layout read as the programs read it, a pair opened
// with its paths and files as read, and saves that check those files.

#include <gtest/gtest.h>

#include <string>

#include "core/EditSession.h"
#include "core/Error.h"
#include "core/Layout.h"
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

}  // namespace
}  // namespace corbelle
