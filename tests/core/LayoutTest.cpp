/*
 * Tests how LoadLayout turns an ini file into a Document's type names, field tables, offsets and
 * record sizes, and how it reports trouble. Most tests pass lines through Load, which stores them
 * in a temporary folder and loads them into a Loaded, then compare the document and the recorded
 * messages. Two kinds of failure are kept apart: a refused type or unreadable file leaves a
 * message, while a malformed data line raises Error. Tests that depend on the file's exact bytes,
 * size or absence call LoadLayout directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::G;
using test::TempDir;

// Writes a layout given as UTF-8 lines, stored as GBK with CRLF as users' files are.
std::filesystem::path WriteLayout(const TempDir& dir, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    const auto path = dir / "setting.ini";
    test::WriteFile(path, Utf8ToGbk(text));
    return path;
}

// What a load leaves behind, kept together because a test usually checks both: a refused type
// shows in doc as an empty table and in messages as a text.
struct Loaded {
    Document doc;
    RecordedMessages messages;
};

// Drops LoadLayout's result, so callers judge the load by doc and messages; a raised Error passes
// through to them.
void Load(Loaded& out, const TempDir& dir, const std::vector<std::string>& lines)
{
    LoadLayout(out.doc, WriteLayout(dir, lines), out.messages);
}

// Returns the raised Error's text. A load that finishes gives "no error", so a missing exception
// shows up as a plain text mismatch in the caller.
std::string LoadError(const TempDir& dir, const std::vector<std::string>& lines)
{
    Loaded loaded;
    try {
        Load(loaded, dir, lines);
    } catch (const Error& e) {
        return e.Text();
    }
    return "no error";
}

TEST(LayoutTest, TypeNumberDecidesWhetherTablesExist)
{
    struct Case {
        const char* value;
        int types;
    };
    // Both 0x and $ mark a hexadecimal number. A value that is not a number as a whole counts as 0
    // (3x does not become 3), and so do a negative count and 65537.
    for (const Case c : {Case{"0", 0}, Case{"0x3", 3}, Case{"3x", 0}, Case{"-2", 0}, Case{"abc", 0},
                         Case{"$2", 2}, Case{"65537", 0}}) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        Loaded loaded;
        Load(loaded, dir, {"[R_Modify]", std::string("TypeNumber=") + c.value});
        EXPECT_EQ(loaded.doc.TypeCount(), c.types);
        EXPECT_EQ(loaded.doc.RecordSizes.size(), static_cast<std::size_t>(c.types));
        if (c.types == 0) {
            ASSERT_EQ(loaded.messages.texts.size(), 1u);
            EXPECT_EQ(loaded.messages.texts[0], "No match of Types????");
        } else {
            // Every type without data lines is refused, and named 未知 by default.
            ASSERT_EQ(loaded.messages.texts.size(), static_cast<std::size_t>(c.types));
            // Refusals come in type order: for 0x3 the messages name types 0, 1 and 2, so the last
            // one names 2.
            EXPECT_EQ(loaded.messages.texts.back(),
                      "Invalid length of Type: " + std::to_string(c.types - 1));
            EXPECT_EQ(loaded.doc.TypeNames[0], G(u8"未知"));
        }
    }
}

TEST(LayoutTest, UnreadableFileIsNamedWithEveryPathLookedAt)
{
    TempDir dir;
    // A folder gives a path that exists but cannot be read as a file; it must be reported just
    // like a missing one.
    std::filesystem::create_directory(dir / "folder.ini");
    for (const std::filesystem::path& path : {dir / "missing.ini", dir / "folder.ini"}) {
        SCOPED_TRACE(path.string());
        Document doc;
        RecordedMessages messages;
        EXPECT_FALSE(LoadLayout(doc, path, messages));
        EXPECT_EQ(doc.TypeCount(), 0);
        EXPECT_EQ(messages.texts,
                  std::vector<std::string>{"No match of Types????\n" +
                                           test::G(u8"没有可以读取的布局文件。找过：\n") +
                                           path.string()});
    }

    // A search names every file it tried, in order.
    Document doc;
    RecordedMessages messages;
    EXPECT_FALSE(LoadLayout(doc, dir / "a.ini", messages, {dir / "a.ini", dir / "b.ini"}));
    // With a list of tried files the message names those; without one, as in the loop above, it
    // names the path itself.
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{NoLayoutMessage({dir / "a.ini", dir / "b.ini"})});
    // Spelled out as well, since the comparison above uses NoLayoutMessage on both sides of the
    // wording and would not notice a change in it.
    EXPECT_EQ(messages.texts[0], "No match of Types????\n" +
                                     test::G(u8"没有可以读取的布局文件。找过：\n") +
                                     (dir / "a.ini").string() + "\n" + (dir / "b.ini").string());

    // A file that reads but names no types is no failure to read.
    test::WriteFile(dir / "empty.ini", "[R_Modify]\r\n");
    // The recorder still holds the failed load's message, which would spoil the exact comparison
    // below.
    messages.texts.clear();
    EXPECT_TRUE(LoadLayout(doc, dir / "empty.ini", messages));
    EXPECT_EQ(messages.texts, std::vector<std::string>{"No match of Types????"});
}

TEST(LayoutTest, SingleFieldsGroupsAndRepeatsGetSlotsAndOffsets)
{
    TempDir dir;
    Loaded loaded;
    // The tokens of a data line are repeat count, group width in lines, size, text flag, label
    // flag, referenced type, name and description. data(0,1) repeats 3 times over 2 lines, so it
    // takes in data(0,2) as its second member and the two alternate: offsets 2, 4, 6, 8, 10, 12.
    // Repeated fields get the round's number after their name; fields with a count of 1 keep the
    // name as it is. Quotes keep the blank in a name.
    Load(loaded, dir,
         {"[R_Modify]", "TypeNumber=6", "TypeName0=角色", "TypeDataItem0=5",
          "data(0,0)=1 1 2 0 0 -1 HP 生命", "data(0,1)=3 2 2 0 0 5 物品 物品编号",
          "data(0,2)=0 0 2 0 0 -1 数量 物品数量", "data(0,3)=1 1 10 1 1 -1 \"名字 甲\" 角色的名字",
          "data(0,4)=2 1 4 0 0 -1 技能 技能点", "TypeName1=空", "TypeDataItem1=0"});
    const Document& doc = loaded.doc;
    EXPECT_EQ(doc.TypeNames[0], G(u8"角色"));
    EXPECT_EQ(doc.TypeNames[1], G(u8"空"));
    EXPECT_EQ(doc.TypeNames[2], G(u8"未知"));

    struct Slot {
        const char8_t* name;
        int size, isText, isLabel, refType, offset;
    };
    const Slot expected[] = {
        {u8"HP", 2, 0, 0, -1, 0},     {u8"物品0", 2, 0, 0, 5, 2},      {u8"数量0", 2, 0, 0, -1, 4},
        {u8"物品1", 2, 0, 0, 5, 6},   {u8"数量1", 2, 0, 0, -1, 8},     {u8"物品2", 2, 0, 0, 5, 10},
        {u8"数量2", 2, 0, 0, -1, 12}, {u8"名字 甲", 10, 1, 1, -1, 14}, {u8"技能0", 4, 0, 0, -1, 24},
        {u8"技能1", 4, 0, 0, -1, 28},
    };
    ASSERT_EQ(doc.FieldTables[0].size(), std::size(expected));
    for (std::size_t f = 0; f < std::size(expected); ++f) {
        SCOPED_TRACE(f);
        const TInfo& d = doc.FieldTables[0][f];
        EXPECT_EQ(d.Name, G(expected[f].name));
        EXPECT_EQ(d.Size, expected[f].size);
        EXPECT_EQ(d.IsText, expected[f].isText);
        EXPECT_EQ(d.IsLabel, expected[f].isLabel);
        EXPECT_EQ(d.RefType, expected[f].refType);
        EXPECT_EQ(d.Offset, expected[f].offset);
    }
    EXPECT_EQ(doc.FieldTables[0][1].Description, G(u8"物品编号"));
    // 2 for HP, 3 * 2 * 2 for the group, 10 for the text and 2 * 4 for the last pair make 32.
    EXPECT_EQ(doc.RecordSizes[0], 32);
    // Slot 7 is the one field whose line sets the label flag; a type without such a field gives
    // -1, as type 1 does below.
    EXPECT_EQ(FindLabelField(doc, 0), 7);

    EXPECT_EQ(doc.RecordSizes[1], 0);
    EXPECT_TRUE(doc.FieldTables[1].empty());
    EXPECT_EQ(FindLabelField(doc, 1), -1);
    // Types 1 to 5 have no data lines; type 0 still loaded.
    ASSERT_EQ(loaded.messages.texts.size(), 5u);
    EXPECT_EQ(loaded.messages.texts[0], "Invalid length of Type: 1");
}

TEST(LayoutTest, RecordSizeCountsTheGroupsFirstLineOnly)
{
    TempDir dir;
    Loaded loaded;
    Load(loaded, dir,
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=2", "data(0,0)=2 2 2 0 0 -1 a a",
          "data(0,1)=0 0 4 0 0 -1 b b"});
    // Repeat 2 * width 2 * first size 2 = 8, although the slots are placed by their own sizes: a0
    // at 0, b0 at 2, a1 at 6 and b1 at 8, ending at 12.
    EXPECT_EQ(loaded.doc.RecordSizes[0], 8);
    EXPECT_EQ(loaded.doc.FieldTables[0][3].Offset, 8);  // b1 lies past the 8-byte record
    EXPECT_EQ(loaded.doc.FieldTables[0][3].Size, 4);
}

TEST(LayoutTest, AGroupWithoutMembersPlacesNothingHoweverOftenItRepeats)
{
    TempDir dir;
    Loaded loaded;
    Load(loaded, dir,
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=2", "data(0,0)=2147483647 0 2 0 0 -1 a b",
          "data(0,1)=1 1 2 0 0 -1 HP c"});
    // Width 0 makes the huge repeat count harmless: it adds no slots and no bytes, and reading
    // goes on with the next line, so HP starts at offset 0.
    EXPECT_TRUE(loaded.messages.texts.empty());
    ASSERT_EQ(loaded.doc.FieldTables[0].size(), 1u);
    EXPECT_EQ(loaded.doc.FieldTables[0][0].Name, "HP");
    EXPECT_EQ(loaded.doc.FieldTables[0][0].Offset, 0);
    EXPECT_EQ(loaded.doc.RecordSizes[0], 2);
}

TEST(LayoutTest, MalformedDataLinesRaiseTheReadersErrors)
{
    struct Case {
        std::vector<std::string> lines;
        std::string error;
    };
    // The number in the message is the index of the token that could not be read, so these texts
    // also pin the order of reading: 0 is the repeat count, 2 the size, 6 the name and 7 the
    // description. With both name and description missing, a single field therefore reports 6 and
    // a later group member 7.
    const Case cases[] = {
        // The group reaches past K: the missing member's first token read is its size.
        {{"TypeDataItem0=2", "data(0,0)=2 3 2 0 0 -1 a b", "data(0,1)=0 0 2 0 0 -1 c d"},
         "List index out of bounds (2)"},
        // A missing line among 0 … K-1 fails in the first pass, at its first token.
        {{"TypeDataItem0=2", "data(0,0)=1 1 2 0 0 -1 a b"}, "List index out of bounds (0)"},
        {{"TypeDataItem0=1", "data(0,0)=1 1 2 0 0 -1 a"}, "List index out of bounds (7)"},
        // A single field takes its name first, a group member its description first.
        {{"TypeDataItem0=1", "data(0,0)=1 1 2 0 0 -1"}, "List index out of bounds (6)"},
        {{"TypeDataItem0=2", "data(0,0)=2 2 2 0 0 -1 a b", "data(0,1)=0 0 2 0 0 -1"},
         "List index out of bounds (7)"},
        {{"TypeDataItem0=1", "data(0,0)=1 1 two 0 0 -1 a b"}, "'two' is not a valid integer value"},
        {{"TypeDataItem0=1", "data(0,0)=1 1 2 0 0 none a b"},
         "'none' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        std::vector<std::string> lines = {"[R_Modify]", "TypeNumber=1"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(LoadError(dir, lines), c.error);
    }
}

TEST(LayoutTest, AbsurdTypesAreRefusedWithoutTouchingTheOthers)
{
    // Each line becomes the only data line of type 1, between two sound types of different sizes,
    // 2 and 6, so that a shifted or mixed-up result would show.
    const char* absurd[] = {
        "data(1,0)=-1 1 2 0 0 -1 a b",                   // negative repeat
        "data(1,0)=1 -3 2 0 0 -1 a b",                   // negative group width
        "data(1,0)=2147483647 2147483647 2 0 0 -1 a b",  // slots past any limit
        "data(1,0)=1 1 2147483647 0 0 -1 a b",           // record past 16 MiB
        "data(1,0)=1 1 -4 0 0 -1 a b",                   // negative size
    };
    for (const char* line : absurd) {
        SCOPED_TRACE(line);
        TempDir dir;
        Loaded loaded;
        Load(loaded, dir,
             {"[R_Modify]", "TypeNumber=3", "TypeDataItem0=1", "data(0,0)=1 1 2 0 0 -1 a b",
              "TypeDataItem1=1", line, "TypeDataItem2=1", "data(2,0)=1 1 6 1 1 -1 c d"});
        // Exactly one message: the neighbours are not reported, and nothing is raised, unlike for
        // lines with missing tokens.
        EXPECT_EQ(loaded.messages.texts, std::vector<std::string>{"Invalid length of Type: 1"});
        EXPECT_EQ(loaded.doc.RecordSizes[1], 0);
        EXPECT_TRUE(loaded.doc.FieldTables[1].empty());
        EXPECT_EQ(loaded.doc.RecordSizes[0], 2);
        EXPECT_EQ(loaded.doc.RecordSizes[2], 6);
        EXPECT_EQ(FindLabelField(loaded.doc, 2), 0);
    }
}

}  // namespace
}  // namespace corbelle

namespace corbelle {
namespace {

// The layout's keys are found as the profile reader finds them: names in any
// case, the first of two keys winning, a repeated section never searched, a
// number written otherwise than the reader writes it not the same key.
TEST(LayoutTest, KeysAreFoundAsTheProfileReaderFindsThem)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int size;  // record size of type 0, or -1 for a raised error
    };
    // Sizes differ between competing lines, so the result tells which one was read. In the last
    // case the first data(0,1) counts: 2 + 3 = 5, where the later one would give 2 + 9 = 11. Where
    // a key is not found, the data line is empty and its first token fails.
    const Case cases[] = {
        {"names in any case",
         {"[r_modify]", "typenumber=1", "TYPEDATAITEM0=1", "DATA(0,0)=1 1 4 0 0 -1 a b"},
         4},
        {"the first key wins",
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=1", "data(0,0)=1 1 4 0 0 -1 a b",
          "data(0,0)=1 1 8 0 0 -1 a b", "TypeDataItem0=0"},
         4},
        {"a repeated section is not searched",
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=1", "[Other]", "data(0,0)=1 1 8 0 0 -1 a b",
          "[ r_MODIFY ]", "data(0,0)=1 1 6 0 0 -1 a b"},
         -1},
        {"keys before the section are not in it",
         {"data(0,0)=1 1 8 0 0 -1 a b", "[R_Modify]", "TypeNumber=1", "TypeDataItem0=1",
          "data(0,0)=1 1 2 0 0 -1 a b"},
         2},
        {"a leading zero names another key",
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=2", "data(0,0)=1 1 2 0 0 -1 a b",
          "data(0,01)=1 1 2 0 0 -1 a b"},
         -1},
        {"blanks inside a key name another key",
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=1", "data(0, 0)=1 1 2 0 0 -1 a b"},
         -1},
        {"a later line of the same key after a duplicate of another",
         {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=2", "data(0,1)=1 1 3 0 0 -1 b b",
          "data(0,0)=1 1 2 0 0 -1 a a", "data(0,1)=1 1 9 0 0 -1 c c"},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Loaded loaded;
        try {
            Load(loaded, dir, c.lines);
            // No record size is ever -1 here, so a case that should raise an error but loads fails
            // at this line.
            EXPECT_EQ(loaded.doc.RecordSizes.at(0), c.size);
        } catch (const Error& e) {
            // An error in a case that expects a size fails here, and the text says which token was
            // missing.
            EXPECT_EQ(c.size, -1) << e.Text();
            EXPECT_EQ(e.Text(), "List index out of bounds (0)");
        }
    }
}

TEST(LayoutTest, AUtf16FileReadsAsItsGbkText)
{
    TempDir dir;
    const std::u16string text =
        u"[R_Modify]\r\nTypeNumber=1\r\nTypeName0=角色\r\nTypeDataItem0=1\r\n"
        u"data(0,0)=1 1 2 0 0 -1 \"名 字\" 描述\r\n";
    // The byte order mark FF FE comes first, then the text with the low byte of each unit first.
    // WriteLayout is not used, as it would store GBK.
    const std::string bytes = "\xFF\xFE" + test::Utf16Le(text);
    test::WriteFile(dir / "setting.ini", bytes);
    Document doc;
    RecordedMessages messages;
    LoadLayout(doc, dir / "setting.ini", messages);
    ASSERT_EQ(doc.TypeCount(), 1);
    // Names are held as GBK whatever the file's encoding, so the expected values are the same as
    // for a GBK layout.
    EXPECT_EQ(doc.TypeNames[0], G(u8"角色"));
    ASSERT_EQ(doc.FieldTables[0].size(), 1u);
    EXPECT_EQ(doc.FieldTables[0][0].Name, G(u8"名 字"));
    EXPECT_EQ(doc.FieldTables[0][0].Description, G(u8"描述"));
}

// A file past the reader's limit is refused before any of it is read, with a
// message that says why; the file here is sparse, so it costs no disk.
TEST(LayoutTest, AFilePastTheSizeLimitIsRefusedWithAMessageSayingSo)
{
    TempDir dir;
    const auto path = WriteLayout(dir, {"[R_Modify]", "TypeNumber=1"});
    // One byte past the limit: 256 << 20 is 268435456. The file still begins with a valid
    // TypeNumber=1, so a type count of 0 below shows that this beginning was not used.
    std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
    Document doc;
    RecordedMessages messages;
    EXPECT_FALSE(LoadLayout(doc, path, messages));
    EXPECT_EQ(doc.TypeCount(), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(test::G(u8"布局文件大于 256 MiB，没有读取")),
              std::string::npos)
        << messages.texts[0];
    EXPECT_NE(messages.texts[0].find(path.string()), std::string::npos);
}

// A type of more data lines than kMaxDataLines is refused when its lines pass
// the limit, like a type of too many slots; the other types still load.
TEST(LayoutTest, ATypeOfTooManyDataLinesIsRefused)
{
    TempDir dir;
    std::string text =
        "[R_Modify]\nTypeNumber=2\nTypeDataItem0=" + std::to_string(kMaxDataLines + 1) +
        "\nTypeDataItem1=1\ndata(1,0)=1 1 2 0 0 -1 a b\n";
    // The loop includes kMaxDataLines itself, so the file really holds the kMaxDataLines + 1 lines
    // it declares and no line is missing. Repeat 0 and width 0 ask for no slots, which leaves the
    // number of lines as the only reason to refuse the type.
    for (std::int64_t k = 0; k <= kMaxDataLines; ++k)
        text += "data(0," + std::to_string(k) + ")=0 0\n";
    test::WriteFile(dir / "setting.ini", text);
    Document doc;
    RecordedMessages messages;
    LoadLayout(doc, dir / "setting.ini", messages);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Invalid length of Type: 0"});
    EXPECT_EQ(doc.RecordSizes[1], 2);
}

}  // namespace
}  // namespace corbelle
