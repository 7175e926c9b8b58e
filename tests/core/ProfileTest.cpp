/*
 * Pins down how INI text is read: which line a section and key select, and how its value is
 * trimmed, unquoted and cut. A table of cases gives the bytes of a file with a query and the
 * expected answer, and a single loop runs them through Profile::FromBytes and Find. The later
 * tests cover what GetString adds, namely the default for a missing key, and what FromFile does
 * with real, missing and oversized files. Text is compared as GBK bytes, also where the file was
 * UTF-16.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Profile.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::G;
using test::Hex;
using test::TempDir;
using namespace std::string_literals;

// Put before most cases so that their keys belong to a section; a key above the first header is
// not found.
const std::string kHeader = "[R_Modify]\r\n";

// An empty value and a missing one differ: "k=" expects an empty string, while a line without '='
// expects nothing.
struct ReadCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> value;  // nothing: the default applies
};

// Counts pieces, not bytes: 1500 times a two-byte character makes 3000 bytes.
std::string Repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// UTF-16LE bytes with their BOM.
std::string Utf16File(std::u16string_view text)
{
    // FF FE is U+FEFF with its low byte first, the mark of little-endian UTF-16.
    return "\xFF\xFE" + test::Utf16Le(text);
}

// Cases with a NUL inside the file use the s suffix, which keeps the literal's full length; a
// plain literal turned into a std::string would end at the NUL. Order matters in the quoted one:
// the outer quotes go first, leaving a, NUL, b, and the cut then leaves a. Cutting first would
// leave a lone opening quote, which counts as data.
std::vector<ReadCase> ReadCases()
{
    // The longest value returned, in bytes. A cut must not split a GBK character: 1500 two-byte
    // characters are cut to 1023, which take 2046 bytes, since byte 2047 would be the first half
    // of the next one. After 2045 letters such a character ends exactly at 2047 and stays; after
    // 2046 it would end at 2048 and goes.
    const std::string a2047 = std::string(2047, 'a');
    const std::string name = G(u8"名");
    // Names compare without case for ASCII letters only. In 81 41 the second byte has the value of
    // 'A' but belongs to a GBK character, so folding it to 81 61 would match a different key;
    // likewise the 5D in 81 5D is no closing ']'. A UTF-8 mark is not stripped: it stands before
    // the '[', so that line is no header and its keys have no section, while a mark on a line of
    // its own does no harm.
    return {
        // Names and line ends.
        {"lower-case file, upper-case query", "[r_modify]\r\ntypenumber=7\r\n", "R_Modify",
         "TYPENUMBER", "7"},
        {"blanks around requested names", kHeader + "TypeNumber=7\r\n", " R_Modify\t",
         "  TypeNumber ", "7"},
        {"CR-only lines", "[R_Modify]\rTypeNumber=12\rX=1\r", "R_Modify", "TypeNumber", "12"},
        {"CR-only, a later line", "[R_Modify]\rTypeNumber=12\rX=1\r", "R_Modify", "x", "1"},
        {"LF-only lines", "[R_Modify]\nTypeNumber=12\nX=1\n", "R_Modify", "TypeNumber", "12"},
        {"no line end at the end of the file", "[R_Modify]\nX=1", "R_Modify", "X", "1"},
        {"GBK trail byte in A-Z is not folded", kHeader + Hex("81 41") + "=v\r\n", "R_Modify",
         Hex("81 61"), std::nullopt},
        {"ASCII after a GBK character is folded", kHeader + Hex("81 41") + "Key=v\r\n", "R_Modify",
         Hex("81 41") + "KEY", "v"},
        {"GBK section name", "[" + G(u8"人物") + "]\r\nk=v\r\n", G(u8"人物"), "K", "v"},

        // Blanks.
        {"header and key trimmed", "  [ R_Modify ]  \r\n   TypeName3 \t=  \t abc def \t \r\n",
         "R_Modify", "TypeName3", "abc def"},
        {"^Z is a blank", kHeader + "k=v\x1A\r\n", "R_Modify", "k", "v"},
        {"value holds later '='", kHeader + "k = a=b\r\n", "R_Modify", "k", "a=b"},

        // Quotes.
        {"double-quoted", kHeader + "k=\"  spaced  \"\r\n", "R_Modify", "k", "  spaced  "},
        {"single-quoted", kHeader + "k='x y'\r\n", "R_Modify", "k", "x y"},
        {"one pair only", kHeader + "k=\"\"x\"\"\r\n", "R_Modify", "k", "\"x\""},
        {"empty quotes", kHeader + "k=\"\"\r\n", "R_Modify", "k", ""},
        {"lone quote", kHeader + "k=\"\r\n", "R_Modify", "k", "\""},
        {"mixed quotes", kHeader + "k=\"abc'\r\n", "R_Modify", "k", "\"abc'"},
        {"data line with quoted name and description",
         kHeader + G(u8"data(3,12)=\"名字 甲\" 1 2 3 4 5 6 \"乙 丙\"\r\n"), "R_Modify",
         "data(3,12)", G(u8"名字 甲\" 1 2 3 4 5 6 \"乙 丙")},

        // Bytes.
        {"GBK bytes unchanged",
         kHeader + "TypeName3=" + Hex("81 5C 81 5D 81 41 C3 FB D7 D6") + "\r\n", "R_Modify",
         "TypeName3", Hex("81 5C 81 5D 81 41 C3 FB D7 D6")},

        {"value ends at its first NUL", kHeader + "TypeNumber=2\0 3\r\n"s, "R_Modify", "TypeNumber",
         "2"},
        {"quotes go before the NUL cut", kHeader + "k=\"a\0b\"\r\n"s, "R_Modify", "k", "a"},

        // Comments.
        {"';' later in a line is data", kHeader + "k=v ; note\r\n", "R_Modify", "k", "v ; note"},
        {"';' without blanks", kHeader + "k=v;note\r\n", "R_Modify", "k", "v;note"},
        {"comment line skipped", kHeader + ";k=commented\r\n  ;k=indented\r\nk=real\r\n",
         "R_Modify", "k", "real"},
        {"'#' is data", kHeader + "#k=v\r\n", "R_Modify", "#k", "v"},

        // Duplicates.
        {"first key wins", kHeader + "k=first\r\nK=second\r\n", "R_Modify", "k", "first"},
        {"first section of a name", kHeader + "a=1\r\n[Other]\r\n[r_modify]\r\na=2\r\nb=3\r\n",
         "R_Modify", "a", "1"},
        {"keys of a repeated section are not seen",
         kHeader + "a=1\r\n[Other]\r\n[R_Modify]\r\na=2\r\nb=3\r\n", "R_Modify", "b", std::nullopt},
        {"a later section is searched on its own", kHeader + "a=1\r\n[Other]\r\nb=2\r\n", "Other",
         "b", "2"},
        {"no key of another section", kHeader + "a=1\r\n[Other]\r\nb=2\r\n", "R_Modify", "b",
         std::nullopt},

        // Empty and missing.
        {"line without '='", kHeader + "name3\r\n", "R_Modify", "name3", std::nullopt},
        {"empty value", kHeader + "k=\r\n", "R_Modify", "k", ""},
        {"blank value", kHeader + "k=   \r\n", "R_Modify", "k", ""},
        {"missing section", kHeader + "k=v\r\n", "Other", "k", std::nullopt},
        {"key before any header", "k=v\r\n" + kHeader, "R_Modify", "k", std::nullopt},
        {"empty file", "", "R_Modify", "k", std::nullopt},

        // Headers.
        {"'[' line without ']' is no header", "[broken\r\nk=v\r\n", "broken", "k", std::nullopt},
        {"'[' line without ']' keeps the section", kHeader + "[broken\r\nk=v\r\n", "R_Modify", "k",
         "v"},
        {"']' as a GBK trail byte closes nothing", kHeader + "[" + Hex("81 5D") + "\r\nk=v\r\n",
         "R_Modify", "k", "v"},
        {"name runs to the last ']'", "[a]b] tail\r\nk=v\r\n", "a]b", "k", "v"},
        {"indented key", kHeader + "  TypeName3=abc\r\n", "R_Modify", "TypeName3", "abc"},
        {"':' in a key", kHeader + "a:b=1\r\n", "R_Modify", "a:b", "1"},

        // The 2047-byte cut.
        {"3000 bytes cut", kHeader + "k=" + std::string(3000, 'a'), "R_Modify", "k", a2047},
        {"2047 bytes whole", kHeader + "k=" + a2047, "R_Modify", "k", a2047},
        {"2048 bytes cut", kHeader + "k=" + std::string(2048, 'a'), "R_Modify", "k", a2047},
        {"quotes removed before the cut", kHeader + "k=\"" + std::string(3000, 'a') + "\"",
         "R_Modify", "k", a2047},
        {"GBK cut before a half character", kHeader + "k=" + Repeat(name, 1500), "R_Modify", "k",
         Repeat(name, 1023)},
        {"GBK character ending at byte 2047 stays",
         kHeader + "k=" + std::string(2045, 'a') + name + "tail", "R_Modify", "k",
         std::string(2045, 'a') + name},
        {"GBK character straddling byte 2047 goes",
         kHeader + "k=" + std::string(2046, 'a') + name + "tail", "R_Modify", "k",
         std::string(2046, 'a')},

        // Encodings.
        {"UTF-16LE with BOM", Utf16File(u"[R_Modify]\r\nk=名字\r\n"), "R_Modify", "k",
         Hex("C3 FB D7 D6")},
        {"UTF-16LE with an odd last byte", Utf16File(u"[R_Modify]\r\nk=v") + "\x41", "R_Modify",
         "k", "v"},
        {"UTF-16LE, character outside code page 936", Utf16File(u"[R_Modify]\r\nk=a\U0001F600b"),
         "R_Modify", "k", "a?b"},
        {"UTF-8 BOM hides the header", "\xEF\xBB\xBF" + kHeader + "k=v\r\n", "R_Modify", "k",
         std::nullopt},
        {"UTF-8 BOM on a line of its own", "\xEF\xBB\xBF\r\n" + kHeader + "k=v\r\n", "R_Modify",
         "k", "v"},
    };
}

TEST(ProfileTest, ReadsAsWindowsDoes)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Profile::FromBytes(c.file).Find(c.section, c.key), c.value);
    }
}

TEST(ProfileTest, DefaultAppliesOnlyWhenMissing)
{
    const Profile profile = Profile::FromBytes(kHeader + "k=v\r\nempty=\r\n");
    EXPECT_EQ(profile.GetString("R_Modify", "k", "x"), "v");
    // The key exists with an empty value, so the default does not apply.
    EXPECT_EQ(profile.GetString("R_Modify", "empty", "x"), "");
    // A default loses its trailing blanks, ^Z among them, but keeps leading ones, unlike an
    // unquoted value from the file, which is trimmed on both sides.
    EXPECT_EQ(profile.GetString("R_Modify", "missing", "x  "), "x");
    EXPECT_EQ(profile.GetString("R_Modify", "missing", " x\t\x1A"), " x");
    EXPECT_EQ(profile.GetString("Other", "k", G(u8"未知")), G(u8"未知"));
    // The 2047-byte limit holds for defaults too.
    EXPECT_EQ(profile.GetString("R_Modify", "missing", std::string(3000, 'd')),
              std::string(2047, 'd'));
}

TEST(ProfileTest, ReadsFiles)
{
    TempDir dir;
    test::WriteFile(dir / "setting.ini", kHeader + "TypeNumber=3\r\n");
    EXPECT_EQ(Profile::FromFile(dir / "setting.ini").Find("R_Modify", "TypeNumber"), "3");

    test::WriteFile(dir / "unicode.ini", Utf16File(u"[R_Modify]\r\nTypeName0=名字\r\n"));
    EXPECT_EQ(Profile::FromFile(dir / "unicode.ini").Find("R_Modify", "TypeName0"), G(u8"名字"));
}

TEST(ProfileTest, UnreadableFilesHaveNoSections)
{
    TempDir dir;
    EXPECT_EQ(Profile::FromFile(dir / "missing.ini").GetString("R_Modify", "k", "d"), "d");
    // The path here is the folder itself, which exists but cannot be read as a file.
    EXPECT_EQ(Profile::FromFile(dir.path()).GetString("R_Modify", "k", "d"), "d");

    // Sparse, so the test writes almost nothing; the reader must refuse it by its size.
    const std::filesystem::path huge = dir / "huge.ini";
    // The key is valid and stands near the start, so finding nothing must come from the size, one
    // byte above 256 MiB, and not from the content.
    test::WriteFile(huge, kHeader + "k=v\r\n");
    std::filesystem::resize_file(huge, (256u << 20) + 1);
    EXPECT_EQ(Profile::FromFile(huge).Find("R_Modify", "k"), std::nullopt);
}

}  // namespace
}  // namespace corbelle
