#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "core/LayoutCheck.h"
#include "tests/support/TestSupport.h"

namespace corbelle {

// Has to be in the namespace of Finding, outside the unnamed one, for GoogleTest to find it by
// argument lookup. Dump prints findings through it.
void PrintTo(const Finding& f, std::ostream* os)
{
    *os << f.line << ":" << f.column << ": " << SeverityName(f.severity) << ": "
        << GbkToUtf8(f.message) << " [" << f.check << "] type " << f.type << " slot " << f.slot;
}

namespace {

using test::TempDir;

// The layout's lines given as UTF-8, stored as GBK with CRLF.
std::string Gbk(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    // The last line gets its end too, so a test can append raw bytes and know they start on a new
    // line.
    for (const auto& line : lines) text += line + end;
    return Utf8ToGbk(text);
}

// Returns the first finding of the named check, or null. The pointer refers into the check's own
// list, so the check has to outlive it and must not gain findings while it is in use.
const Finding* Find(const LayoutCheck& check, const std::string& name)
{
    for (const Finding& f : check.findings)
        if (f.check == name) return &f;
    return nullptr;
}

std::string Dump(const LayoutCheck& check)
{
    std::string out;
    for (const Finding& f : check.findings) out += testing::PrintToString(f) + "\n";
    return out;
}

const std::vector<std::string> kHead = {"[R_Modify]", "TypeNumber=1", "TypeName0=T"};

std::vector<std::string> Layout(std::vector<std::string> rest)
{
    std::vector<std::string> lines = kHead;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// One layout and the place where one check must report it. The type defaults to 0 and the slot to
// -1, which stands for no particular slot; rows about the file as a whole set the type to -1 too.
struct Row {
    const char* check;
    Severity severity;
    std::uint32_t line;
    std::uint32_t column;
    std::vector<std::string> lines;
    int type = 0;
    int slot = -1;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.check;
}

class CheckRow : public testing::TestWithParam<Row> {};

// Looks only at the first finding of the named check, and the layout may give others. The first
// two rows share one layout for that reason, each naming a different check.
TEST_P(CheckRow, FindsItWhereTheAuthorWroteIt)
{
    const Row& row = GetParam();
    const LayoutCheck check = CheckLayoutBytes(Gbk(row.lines));
    const Finding* f = Find(check, row.check);
    ASSERT_NE(f, nullptr) << Dump(check);
    EXPECT_EQ(f->severity, row.severity) << Dump(check);
    EXPECT_EQ(f->line, row.line) << Dump(check);
    EXPECT_EQ(f->column, row.column) << Dump(check);
    EXPECT_EQ(f->type, row.type) << Dump(check);
    EXPECT_EQ(f->slot, row.slot) << Dump(check);
    EXPECT_FALSE(f->message.empty());
}

// "data(0,0)=" is 10 characters long, so the values start at column 11. They are the repeat count,
// the number of lines in the group, the width, the text flag, the label flag, the reference and
// the name. With one-digit values the width stands at column 15 and the reference at 21; the 10
// here moves what follows it one column right.
const std::string kName = "data(0,0)=1 1 10 1 1 -1 名 说明";  // slot 0, 10 bytes, the label

const Row kRows[] = {
    // A member wider than the group's first line: the record counts 2 bytes a member.
    {"group-member-wider", Severity::Warning, 7, 15,
     Layout(
         {"TypeDataItem0=3", kName, "data(0,1)=2 2 2 0 0 -1 甲 a", "data(0,2)=0 0 4 0 0 -1 乙 b"}),
     0, 2},
    {"field-past-record", Severity::Warning, 7, 15,
     Layout(
         {"TypeDataItem0=3", kName, "data(0,1)=2 2 2 0 0 -1 甲 a", "data(0,2)=0 0 4 0 0 -1 乙 b"}),
     0, 4},
    {"uncovered-bytes", Severity::Warning, 4, 15,
     Layout(
         {"TypeDataItem0=3", kName, "data(0,1)=2 2 2 0 0 -1 甲 a", "data(0,2)=0 0 1 0 0 -1 乙 b"})},
    {"unreached-line", Severity::Warning, 6, 11,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=0 0 2 0 0 -1 甲 a"})},
    {"member-also-placed", Severity::Warning, 7, 11,
     Layout(
         {"TypeDataItem0=3", kName, "data(0,1)=2 2 2 0 0 -1 甲 a", "data(0,2)=1 1 2 0 0 -1 乙 b"}),
     0, 5},
    {"empty-group", Severity::Warning, 6, 13,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=1 0 2 0 0 -1 甲 a"})},
    {"group-past-count", Severity::Note, 6, 13,
     Layout(
         {"TypeDataItem0=2", kName, "data(0,1)=1 2 2 0 0 -1 甲 a", "data(0,2)=0 0 2 0 0 -1 乙 b"}),
     0, 1},
    // Keys the reader never asks for; blanks before a key move its column.
    {"unknown-key", Severity::Warning, 6, 3,
     Layout({"TypeDataItem0=1", kName, "  TypeDataltem0=1"}), -1},
    {"unknown-key", Severity::Warning, 5, 1,
     Layout({"TypeDataItem0=1", "data(0, 0)=1 1 2 0 0 -1 a b"}), -1},
    {"duplicate-key", Severity::Warning, 6, 1,
     Layout({"TypeDataItem0=1", kName, "DATA(0,0)=1 1 2 0 0 -1 a b"}), -1},
    {"line-past-count", Severity::Warning, 6, 1,
     Layout({"TypeDataItem0=1", kName, "data(0,1)=1 1 2 0 0 -1 a b"})},
    {"type-past-count", Severity::Warning, 6, 1, Layout({"TypeDataItem0=1", kName, "TypeName1=U"}),
     -1},
    {"repeated-section", Severity::Warning, 6, 1,
     Layout({"TypeDataItem0=1", kName, "[r_modify]", "TypeNumber=2"}), -1},
    {"key-outside-section",
     Severity::Warning,
     1,
     1,
     {"TypeName1=U", "[R_Modify]", "TypeNumber=1", "TypeName0=T", "TypeDataItem0=1", kName},
     -1},
    {"not-a-key", Severity::Warning, 6, 1, Layout({"TypeDataItem0=1", kName, "TypeNumber 2"}), -1},
    {"missing-type-name",
     Severity::Warning,
     0,
     0,
     {"[R_Modify]", "TypeNumber=1", "TypeDataItem0=1", kName}},
    // Fields.
    {"label-not-text", Severity::Warning, 5, 19,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 2 0 1 -1 a b"}), 0, 0},
    {"reference-to-missing-type", Severity::Warning, 6, 21,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=1 1 2 0 0 5 甲 a"}), 0, 1},
    {"reference-to-unlabelled-type",
     Severity::Note,
     7,
     21,
     {"[R_Modify]", "TypeNumber=2", "TypeName0=T", "TypeName1=U", "TypeDataItem0=2", kName,
      "data(0,1)=1 1 2 0 0 1 甲 a", "TypeDataItem1=1", "data(1,0)=1 1 2 0 0 -1 x y"},
     0,
     1},
    {"text-and-reference", Severity::Warning, 5, 22,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 10 1 1 0 名 a"}), 0, 0},
    {"empty-text", Severity::Warning, 6, 15,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=1 1 0 1 0 -1 甲 a"}), 0, 1},
    {"number-width", Severity::Note, 6, 15,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=1 1 3 0 0 -1 甲 a"}), 0, 1},
    {"duplicate-name", Severity::Note, 6, 24,
     Layout({"TypeDataItem0=2", kName, "data(0,1)=1 1 2 0 0 -1 名 a"}), 0, 1},
    // Values and tokens; a GBK character counts two columns.
    {"extra-tokens", Severity::Warning, 5, 35,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 10 1 1 -1 名字 说明 多余"})},
    {"unclosed-quote", Severity::Warning, 5, 28,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 10 1 1 -1 名 \"说明"})},
    {"value-cut", Severity::Warning, 5, 11 + 2047,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 10 1 1 -1 名 " + std::string(3000, 'a')})},
    {"outer-quotes-removed", Severity::Warning, 5, 11,
     Layout({"TypeDataItem0=1", "data(0,0)=\"1 1 10 1 1 -1 名 说明\""})},
    // Errors: the reader's own, on the line that caused them.
    {"no-types",
     Severity::Error,
     2,
     12,
     {"[R_Modify]", "TypeNumber=3x", "TypeDataItem0=1", kName},
     -1},
    {"no-types", Severity::Error, 0, 0, {"[Other]", "TypeNumber=1"}, -1},
    {"invalid-length", Severity::Error, 4, 15, Layout({"TypeDataItem0=0"})},
    {"not-an-integer", Severity::Error, 5, 15,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 ab 0 0 -1 a b"})},
    {"missing-token", Severity::Error, 5, 27,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 10 1 1 -1 名"})},
    {"missing-data-line", Severity::Error, 4, 15, Layout({"TypeDataItem0=2", kName})},
    {"missing-data-line", Severity::Error, 5, 13,
     Layout({"TypeDataItem0=1", "data(0,0)=1 2 2 0 0 -1 a b"})},
    {"negative-count", Severity::Error, 5, 11,
     Layout({"TypeDataItem0=1", "data(0,0)=-1 1 2 0 0 -1 a b"})},
    {"type-too-large", Severity::Error, 4, 15,
     Layout({"TypeDataItem0=1", "data(0,0)=1 1 20000000 0 0 -1 a b"})},
};

// Test names may hold only letters, digits and underscores, so the dashes are replaced. The index
// is added because several rows share a check name and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Checks, CheckRow, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.check;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_" + std::to_string(info.index);
                         });

// The checker and the reader agree on every layout of the table: the same
// tables, and "reads" exactly when the reader fills them without an error.
TEST(LayoutCheckTest, AgreesWithTheReader)
{
    TempDir dir;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.check);
        const std::string bytes = Gbk(row.lines);
        test::WriteFile(dir / "setting.ini", bytes);
        // A new document for each row, so no table from the layout before it can take part in the
        // comparison.
        Document doc;
        RecordedMessages messages;
        bool reads = true;
        try {
            // A layout counts as read only when LoadLayout returns true and leaves at least one
            // type; an Error thrown on the way counts as not read.
            reads = LoadLayout(doc, dir / "setting.ini", messages) && doc.TypeCount() > 0;
        } catch (const Error&) {
            reads = false;
        }
        const LayoutCheck check = CheckLayoutBytes(bytes);
        EXPECT_EQ(check.readable, reads);
        // The tables are compared for refused layouts as well, so the checker has to end up with
        // the same partly filled tables as the reader.
        EXPECT_EQ(check.layout.TypeNames, doc.TypeNames);
        EXPECT_EQ(check.layout.RecordSizes, doc.RecordSizes);
        ASSERT_EQ(check.layout.FieldTables.size(), doc.FieldTables.size());
        for (std::size_t t = 0; t < doc.FieldTables.size(); ++t)
            EXPECT_EQ(check.layout.FieldTables[t].size(), doc.FieldTables[t].size());
        // Every error refuses something, so the layout has problems.
        EXPECT_TRUE(check.HasProblems() || row.severity == Severity::Note) << Dump(check);
    }
}

TEST(LayoutCheckTest, RepeatedKeyNamesTheLineTheReaderUsed)
{
    const LayoutCheck check = CheckLayoutBytes(Gbk(Layout(
        {"TypeDataItem0=1", "data(0,0)=1 1 2 0 0 -1 a b", "", "; a comment", "TYPEDATAITEM0=4"})));
    const Finding* f = Find(check, "duplicate-key");
    ASSERT_NE(f, nullptr) << Dump(check);
    EXPECT_EQ(f->line, 8u);
    EXPECT_NE(f->message.find(test::G(u8"第 4 行")), std::string::npos) << Dump(check);
}

// Lines are numbered as editors number them, whatever ends them; blank lines count.
TEST(LayoutCheckTest, LinesAsEditorsNumberThem)
{
    const std::vector<std::string> lines =
        Layout({"TypeDataItem0=1", "", kName, "", "", "Nonsense=1"});
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const LayoutCheck check = CheckLayoutBytes(Gbk(lines, end));
        const Finding* f = Find(check, "unknown-key");
        ASSERT_NE(f, nullptr) << Dump(check);
        EXPECT_EQ(f->line, 9u);
        EXPECT_EQ(f->column, 1u);
    }
    // Far into a file of mixed line ends and blank lines, every finding on
    // its own line: each unknown key names its number.
    {
        std::string text = Gbk(Layout({"TypeDataItem0=1", kName}));
        std::uint32_t line = 6;
        const char* const ends[] = {"\r\n", "\n", "\r", "\n\n", "\r\r\n"};
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < 300; ++i) {
            text += "Stray" + std::to_string(i) + "=1";
            expected.push_back(line);
            const std::string end = ends[i % 5];
            text += end;
            // The first three ends close one line. "\n\n" closes two, and so does "\r\r\n", a lone
            // CR followed by a CRLF pair, so the next key is two lines further down.
            line += i % 5 < 3 ? 1 : 2;
        }
        const LayoutCheck check = CheckLayoutBytes(text);
        std::vector<std::uint32_t> found;
        for (const Finding& f : check.findings)
            if (f.check == "unknown-key") found.push_back(f.line);
        EXPECT_EQ(found, expected);
    }
    // LF then CR is two line ends, not one.
    const LayoutCheck check =
        CheckLayoutBytes(Gbk(kHead) + "TypeDataItem0=1\n\r" + Gbk({kName}) + "x=1\r\n");
    ASSERT_NE(Find(check, "unknown-key"), nullptr) << Dump(check);
    EXPECT_EQ(Find(check, "unknown-key")->line, 7u);
}

TEST(LayoutCheckTest, AtMostAThousandFindingsOfACheck)
{
    std::vector<std::string> lines = Layout({"TypeDataItem0=1", kName});
    for (int i = 0; i < 1500; ++i) lines.push_back("Stray" + std::to_string(i) + "=1");
    const LayoutCheck check = CheckLayoutBytes(Gbk(lines));
    std::size_t listed = 0;
    const Finding* more = nullptr;
    for (const Finding& f : check.findings) {
        if (f.check != "unknown-key") continue;
        if (f.line > 0)
            ++listed;
        else
            more = &f;
    }
    EXPECT_EQ(listed, kFindingsPerCheck);
    ASSERT_NE(more, nullptr);
    EXPECT_NE(more->message.find("500"), std::string::npos);
    EXPECT_EQ(check.findings.back().check, "unknown-key");  // without a place: last
}

// The message has to contain the key that was probably meant. The cases are a small l in place of
// a capital I, a blank inside the key, a leading zero and full-width punctuation. The key
// data(0,1) is suggested although the layout has only one field line.
TEST(LayoutCheckTest, SuggestsTheKeyMeant)
{
    const struct {
        const char* written;
        const char* meant;
    } cases[] = {{"TypeDataltem0", "TypeDataItem0"},
                 {"data(0, 1)", "data(0,1)"},
                 {"data(00,1)", "data(0,1)"},
                 {"Type Name0", "TypeName0"},
                 {"data（0，1）", "data(0,1)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const LayoutCheck check = CheckLayoutBytes(
            Gbk(Layout({"TypeDataItem0=1", kName, std::string(c.written) + "=1"})));
        const Finding* f = Find(check, "unknown-key");
        ASSERT_NE(f, nullptr) << Dump(check);
        EXPECT_NE(f->message.find(c.meant), std::string::npos) << Dump(check);
    }
}

// Files that are no layout at all give findings or a refusal, never a crash.
TEST(LayoutCheckTest, BadInputs)
{
    TempDir dir;
    {
        // Not GBK: bytes no GBK character starts with, and a UTF-8 file.
        const LayoutCheck check = CheckLayoutBytes(Gbk(kHead) + "TypeDataItem0=1\r\n" +
                                                   "data(0,0)=1 1 2 0 0 -1 a \x80\xFF\r\n");
        // The two bad bytes are appended after the conversion to GBK, which therefore never sees
        // them. The values start at column 11, "a" is at 24 and the blank at 25, so the first bad
        // byte is at 26.
        const Finding* f = Find(check, "not-gbk");
        ASSERT_NE(f, nullptr) << Dump(check);
        EXPECT_EQ(f->line, 5u);
        EXPECT_EQ(f->column, 26u);
        const LayoutCheck utf8 =
            CheckLayoutBytes(std::string("[R_Modify]\r\nTypeNumber=1\r\nTypeName0=") +
                             "\xE4\xBA\xBA\xE7\x89\xA9\xE5\x90\x8D" + "\r\n");
        ASSERT_NE(Find(utf8, "utf8-text"), nullptr) << Dump(utf8);
        EXPECT_EQ(Find(utf8, "utf8-text")->line, 3u);
    }
    {
        // Binary garbage around a layout: whatever is found lies inside the file.
        std::string bytes = Gbk(Layout({"TypeDataItem0=1", kName}));
        // A xorshift generator with a fixed seed, so the 65536 garbage bytes are the same on each
        // run and a failure can be repeated.
        std::uint64_t x = 88172645463325252ull;
        for (int i = 0; i < 1 << 16; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            bytes.push_back(static_cast<char>(x));
        }
        // An upper limit and not the exact number of lines, as a CRLF pair is counted twice here.
        const auto lines =
            static_cast<std::uint32_t>(1 + std::count(bytes.begin(), bytes.end(), '\n') +
                                       std::count(bytes.begin(), bytes.end(), '\r'));
        const LayoutCheck check = CheckLayoutBytes(bytes);
        EXPECT_FALSE(check.findings.empty());
        for (const Finding& f : check.findings) {
            EXPECT_LE(f.line, lines);
            // A finding has both a line and a column or neither; half a place is not allowed.
            EXPECT_EQ(f.line == 0, f.column == 0);
        }
    }
    {
        // A line of 2 MB: its value is cut where the reader cuts it.
        const LayoutCheck check =
            CheckLayoutBytes(Gbk(Layout({"TypeDataItem0=1"})) + "data(0,0)=1 1 2 0 0 -1 a " +
                             std::string(2 << 20, 'b'));
        const Finding* f = Find(check, "value-cut");
        ASSERT_NE(f, nullptr) << Dump(check);
        // The value starts at column 11 and its first 2047 bytes are kept, so the first byte lost
        // is at 11 + 2047 = 2058. The cut falls inside the last text, which is why the layout is
        // still readable.
        EXPECT_EQ(f->column, 11u + 2047u);
        EXPECT_TRUE(check.readable);
    }
    {
        // A file past the reader's limit is refused without being read.
        const auto big = dir / "big.ini";
        // The temporary stream closes the file at the end of this statement, before resize_file
        // extends it to one byte past 256 MB without the test writing that much data.
        std::ofstream(big) << "[R_Modify]\r\n";
        std::filesystem::resize_file(big, (std::uintmax_t{256} << 20) + 1);
        const LayoutCheck check = CheckLayout(big);
        EXPECT_FALSE(check.readable);
        ASSERT_EQ(check.findings.size(), 1u);
        EXPECT_EQ(check.findings[0].check, "too-large");
        EXPECT_EQ(check.findings[0].severity, Severity::Error);

        // A file that cannot be opened is reported as a finding, like the one that is too large,
        // and not by an exception.
        const LayoutCheck missing = CheckLayout(dir / "missing.ini");
        EXPECT_FALSE(missing.readable);
        ASSERT_EQ(missing.findings.size(), 1u);
        EXPECT_EQ(missing.findings[0].check, "unreadable");
    }
}

TEST(LayoutCheckTest, AgainstThePair)
{
    TempDir dir;
    // Records are 4 bytes in type 0, none in type 1, whose line places no field, and 2 bytes in
    // type 2.
    const std::string layout =
        Gbk({"[R_Modify]", "TypeNumber=3", "TypeName0=A", "TypeName1=B", "TypeName2=C",
             "TypeDataItem0=1", "data(0,0)=1 1 4 0 0 -1 a b", "TypeDataItem1=1",
             "data(1,0)=0 0 2 0 0 -1 a b", "TypeDataItem2=1", "data(2,0)=1 1 2 0 0 -1 a b"});
    {
        // Type 0's block of 6 bytes is not whole records of 4; type 1 has
        // records of 0 bytes but a block of 2.
        const auto pair =
            test::WritePair(dir, "R1", std::string(10, '\0'), test::Index({6, 8, 10}));
        LayoutCheck check = CheckLayoutBytes(layout);
        ASSERT_TRUE(check.readable);
        CheckAgainstPair(check, pair.grp, pair.idx);
        ASSERT_NE(Find(check, "pair-refused"), nullptr) << Dump(check);
        EXPECT_EQ(Find(check, "pair-refused")->severity, Severity::Error);
        ASSERT_NE(Find(check, "block-not-whole"), nullptr) << Dump(check);
        EXPECT_EQ(Find(check, "block-not-whole")->type, 0);
        ASSERT_NE(Find(check, "block-without-records"), nullptr) << Dump(check);
        EXPECT_EQ(Find(check, "block-without-records")->type, 1);
        EXPECT_EQ(Find(check, "block-without-records")->line, 0u);
    }
    {
        const auto pair =
            test::WritePair(dir, "R2", std::string(10, '\0'), test::Index({8, 8, 10}));
        LayoutCheck check = CheckLayoutBytes(layout);
        // The layout has a finding of its own, for the line of type 1 that places nothing. The
        // test therefore compares the number of findings and does not ask for an empty list.
        const std::size_t before = check.findings.size();
        CheckAgainstPair(check, pair.grp, pair.idx);
        EXPECT_EQ(check.findings.size(), before) << Dump(check);
    }
}

// The layouts the project ships and measures with are checked clean.
TEST(LayoutCheckTest, ProjectLayoutsAreClean)
{
    TempDir dir;
    // One type with 262144 field lines, each with its own name, so the duplicate-name check has
    // nothing to report. The second text holds blanks and therefore needs its quotes.
    std::string lines = "[R_Modify]\r\nTypeNumber=1\r\nTypeName0=Type\r\nTypeDataItem0=262144\r\n";
    for (int k = 0; k < 262144; ++k)
        lines += "data(0," + std::to_string(k) + ")=1 1 2 0 0 -1 Field" + std::to_string(k) +
                 " \"Field number " + std::to_string(k) + "\"\r\n";
    // The large pair's layout, when its generator is built.
    const auto generator = test::BinDir() / "corbelle_make_large";
    // The generator is optional. When it is there it must succeed and leave setting.ini in the
    // temporary directory.
    const bool large = std::filesystem::exists(generator);
    if (large) {
        const std::string command = generator.string() + " --layout-only " + dir.path().string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The three checks run here, before the loop. Without the generator the last one looks for a
    // file that does not exist, and the loop skips its result.
    const std::pair<const char*, LayoutCheck> layouts[] = {
        {"sample", CheckLayout(test::BinDir() / "setting.ini")},
        {"262,144 lines", CheckLayoutBytes(lines)},
        {"large pair", CheckLayout(dir / "setting.ini")},
    };
    for (const auto& [name, check] : layouts) {
        SCOPED_TRACE(name);
        if (!large && std::string(name) == "large pair") continue;
        EXPECT_TRUE(check.readable);
        // Not even a Note is allowed, so a new check that is too eager fails on these layouts
        // first.
        EXPECT_TRUE(check.findings.empty()) << Dump(check);
    }
}

}  // namespace
}  // namespace corbelle
