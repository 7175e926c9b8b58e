/*
 * Checks the generated sample, a GBK layout file and a GRP/IDX save pair, that other tests also
 * rely on. It goes from the layout's raw bytes to its parsed field tables, then to the loaded
 * records and their references, and at last writes the pair back and reruns the generator to
 * compare bytes. The helpers load a fresh document for each caller; the layout must be loaded
 * before the pair, whose records are cut up by it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Platform.h"
#include "core/SavePair.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::BinDir;
using test::G;
using test::ReadFile;
using test::TempDir;

Document SampleLayout()
{
    Document doc;
    RecordedMessages messages;
    LoadLayout(doc, BinDir() / "setting.ini", messages);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.texts.empty()) << GbkToUtf8(messages.texts.front());
    return doc;
}

Document SampleDocument()
{
    Document doc = SampleLayout();
    RecordedMessages messages;
    EXPECT_TRUE(LoadSavePair(doc, BinDir() / "R1.GRP", BinDir() / "R1.IDX", messages));
    EXPECT_TRUE(messages.texts.empty());
    return doc;
}

// Gives -1 when no type has the name; callers assert on that before they use the number as an
// index.
int TypeNamed(const Document& doc, const char8_t* name)
{
    const auto it = std::find(doc.TypeNames.begin(), doc.TypeNames.end(), G(name));
    return it == doc.TypeNames.end() ? -1 : static_cast<int>(it - doc.TypeNames.begin());
}

int SlotNamed(const Document& doc, int t, const std::string& gbkName)
{
    const auto& table = doc.FieldTables[t];
    for (std::size_t f = 0; f < table.size(); ++f)
        if (table[f].Name == gbkName) return static_cast<int>(f);
    return -1;
}

TEST(SampleTest, LayoutFileIsGbkWithWindowsLineEnds)
{
    const std::string text = ReadFile(BinDir() / "setting.ini");
    EXPECT_NE(text.find(G(u8"TypeName1=人物\r\n")), std::string::npos);
    // The bytes come back the same only if each character converts to UTF-8 and back, so this also
    // shows that the text is valid GBK.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(text)), text);
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
        // Keeps text[i - 1] inside the text when the file starts with a line feed.
        ASSERT_GT(i, 0u);
        ASSERT_EQ(text[i - 1], '\r') << "bare line feed at byte " << i;
    }
    // The type count is written in hexadecimal, and read as such below.
    EXPECT_NE(text.find("\r\nTypeNumber=0x"), std::string::npos);
}

TEST(SampleTest, LayoutLoadsCleanlyAndIsConsistent)
{
    const Document doc = SampleLayout();
    ASSERT_EQ(doc.TypeCount(), 7);
    for (int t = 0; t < doc.TypeCount(); ++t) {
        SCOPED_TRACE(t);
        const auto& table = doc.FieldTables[t];
        ASSERT_FALSE(table.empty());
        // Fields must lie without gaps: each offset is the sum of the sizes before it, and the
        // record size checked below is the sum of them all.
        std::int32_t offset = 0;
        for (const TInfo& field : table) {
            SCOPED_TRACE(GbkToUtf8(field.Name));
            EXPECT_FALSE(field.Name.empty());
            EXPECT_FALSE(field.Description.empty());
            EXPECT_EQ(field.Offset, offset);
            offset += field.Size;
            if (field.IsText > 0) {
                EXPECT_TRUE(field.Size == 10 || field.Size == 12);
                EXPECT_LT(field.RefType, 0);
            } else {
                EXPECT_EQ(field.Size, 2);
                EXPECT_EQ(field.IsLabel, 0);
                // Only the upper end is checked, as a negative number marks a field that refers to
                // no type.
                EXPECT_LT(field.RefType, doc.TypeCount());
            }
        }
        EXPECT_EQ(doc.RecordSizes[t], offset);
        // Type 0 is the party's header, which has no label; every other type
        // names its records by a text field.
        const int label = FindLabelField(doc, t);
        if (t == 0) {
            EXPECT_EQ(label, -1);
        } else {
            ASSERT_GE(label, 0);
            EXPECT_GT(table[label].IsText, 0);
        }
    }
}

TEST(SampleTest, LayoutShowsGroupsRepeatsAndQuotedTokens)
{
    const Document doc = SampleLayout();
    const int hero = TypeNamed(doc, u8"人物");
    const int skill = TypeNamed(doc, u8"技能");
    ASSERT_GE(hero, 0);
    ASSERT_GE(skill, 0);

    // A group of two members repeated four times: members alternate, each
    // repetition numbered, offsets running on without gaps.
    const int first = SlotNamed(doc, hero, G(u8"技能0"));
    ASSERT_GE(first, 0);
    const auto& table = doc.FieldTables[hero];
    ASSERT_LE(first + 8, static_cast<int>(table.size()));
    // i % 2 picks the member and i / 2 the repetition: i = 5 is 熟练2, 10 bytes after 技能0.
    for (int i = 0; i < 8; ++i) {
        const TInfo& field = table[first + i];
        const std::string stem = G(i % 2 == 0 ? u8"技能" : u8"熟练");
        EXPECT_EQ(field.Name, stem + std::to_string(i / 2));
        EXPECT_EQ(field.RefType, i % 2 == 0 ? skill : -1);
        EXPECT_EQ(field.Offset, table[first].Offset + 2 * i);
    }

    // A single field repeated six times, referring to heroes.
    const int member = SlotNamed(doc, 0, G(u8"队员0"));
    ASSERT_GE(member, 0);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(doc.FieldTables[0][member + r].Name, G(u8"队员") + std::to_string(r));
        EXPECT_EQ(doc.FieldTables[0][member + r].RefType, hero);
    }
    EXPECT_EQ(SlotNamed(doc, 0, G(u8"队员6")), -1);

    // Quoted tokens keep their blanks; a doubled quote stands for one.
    EXPECT_GE(SlotNamed(doc, hero, G(u8"最大 生命")), 0);
    const int fame = SlotNamed(doc, 0, G(u8"声望"));
    ASSERT_GE(fame, 0);
    EXPECT_EQ(doc.FieldTables[0][fame].Description, G(u8"正数为善 负数为恶"));
    const int item = TypeNamed(doc, u8"物品");
    ASSERT_GE(item, 0);
    EXPECT_EQ(doc.FieldTables[item][0].Description, G(u8"物品的名称，如 \"铁剑\""));
}

TEST(SampleTest, PairFitsTheLayoutWithLiveReferencesAndBig5Texts)
{
    const Document doc = SampleDocument();
    ASSERT_EQ(doc.TypeCount(), 7);
    EXPECT_EQ(doc.RecordCounts[0], 1);
    int total = 0;
    for (int t = 0; t < doc.TypeCount(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_GT(doc.RecordCounts[t], 0);
        EXPECT_EQ(doc.TypeBlocks[t].size(), static_cast<std::size_t>(doc.RecordCounts[t]) *
                                                static_cast<std::size_t>(doc.RecordSizes[t]));
        total += doc.RecordCounts[t];

        const int label = FindLabelField(doc, t);
        // Starts anew for each type: two types may share a label, two records of one type may not.
        std::set<std::string> labels;
        for (int k = 0; k < doc.RecordCounts[t]; ++k) {
            for (int f = 0; f < static_cast<int>(doc.FieldTables[t].size()); ++f) {
                const TInfo& field = doc.FieldTables[t][f];
                const std::uint8_t* bytes = FieldBytes(doc, t, k, f);
                SCOPED_TRACE(testing::Message() << "record " << k << " field " << f);
                if (field.IsText > 0) {
                    const std::string text(reinterpret_cast<const char*>(bytes),
                                           static_cast<std::size_t>(field.Size));
                    // A text must hold at least one byte, end in a NUL inside its field and be
                    // filled with NULs from there on. The first assertion comes before the others
                    // because end is npos, not a position, when there is no NUL.
                    const std::size_t end = text.find('\0');
                    ASSERT_NE(end, std::string::npos);
                    ASSERT_GT(end, 0u);
                    EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos);
                    // A '?' commonly replaces a character that does not convert, so the sample
                    // must yield none.
                    const std::string shown = ToSimplifiedGbk(text);
                    EXPECT_EQ(shown.find('?'), std::string::npos) << GbkToUtf8(shown);
                    if (f == label) {
                        EXPECT_TRUE(labels.insert(shown).second) << GbkToUtf8(shown);
                    }
                } else if (field.RefType >= 0) {
                    // The value is a signed 16-bit record number in the type the field refers to.
                    // The sample holds no negative value for "none": each reference must point to
                    // a record that exists.
                    const int target = LoadI16Le(bytes);
                    EXPECT_GE(target, 0);
                    EXPECT_LT(target, doc.RecordCounts[field.RefType]);
                }
            }
        }
    }
    EXPECT_GE(total, 200);
    EXPECT_LE(total, 1000);
}

// Every text field of the sample converts through the character table as
// through the whole conversion.
TEST(SampleTest, TextsConvertAsTheWholeConversionConvertsThem)
{
    const Document doc = SampleDocument();
    int texts = 0;
    for (int t = 0; t < doc.TypeCount(); ++t)
        for (int k = 0; k < doc.RecordCounts[t]; ++k)
            for (int f = 0; f < static_cast<int>(doc.FieldTables[t].size()); ++f) {
                const TInfo& d = doc.FieldTables[t][f];
                if (d.IsText <= 0) continue;
                // Takes the whole field, NUL padding included, so both conversions see the bytes
                // as stored.
                const std::string bytes(reinterpret_cast<const char*>(doc.TypeBlocks[t].data()) +
                                            FieldPosition(doc, t, k, f),
                                        static_cast<std::size_t>(d.Size));
                EXPECT_EQ(ToSimplifiedGbk(bytes), ToSimplifiedGbkByPhrases(bytes))
                    << t << " " << k << " " << f;
                ++texts;
            }
    // Guards against passing without having compared anything, as with an empty document.
    EXPECT_GT(texts, 100);
}

TEST(SampleTest, PairWrittenBackUnchangedIsByteIdentical)
{
    const Document doc = SampleDocument();
    TempDir dir;
    (void)WriteSavePair(doc, dir / "R1.GRP", dir / "R1.IDX");
    EXPECT_EQ(ReadFile(dir / "R1.GRP"), ReadFile(BinDir() / "R1.GRP"));
    EXPECT_EQ(ReadFile(dir / "R1.IDX"), ReadFile(BinDir() / "R1.IDX"));
}

TEST(SampleTest, GeneratorIsRepeatableAndLeavesNoBackups)
{
    TempDir dir;
    const std::vector<std::string> arguments = {Utf8FromPath(BinDir() / "setting.ini"),
                                                Utf8FromPath(dir / "R1.GRP"),
                                                Utf8FromPath(dir / "R1.IDX")};
    // The second run finds the files of the first in place. It must replace them with the same
    // bytes and leave no copy of the old ones, which the folder listing below would show.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(test::RunProgram(BinDir() / "corbelle_make_sample", arguments), 0);
        EXPECT_EQ(ReadFile(dir / "R1.GRP"), ReadFile(BinDir() / "R1.GRP"));
        EXPECT_EQ(ReadFile(dir / "R1.IDX"), ReadFile(BinDir() / "R1.IDX"));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"R1.GRP", "R1.IDX"}));
}

}  // namespace
}  // namespace corbelle
