// The reading commands read only the parts of the pair they show: each is run
// on a pair read whole and on one read in parts, and the two runs must say
// the same, byte for byte. The fixtures hold no zero byte outside their texts'
// padding, so that a byte shown without being read (still zero) shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Document.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/SavePair.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::G;
using test::TempDir;
using test::U;

// Runs the command with an empty standard input. The setup decides how the pair is read:
// `{nullptr, true}` reads it whole and `{}` in parts, while a FaultyFiles pointer in the first
// place sends the file calls through that object, so that a test can count or disturb them.
CliResult RunWith(const std::vector<std::string>& args, const cli::RunSetup& setup)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.status = cli::RunCli(args, in, out, err, setup);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Three types: 小队 (4 records) and 人物 (20,000 records, far more than one
// read takes) point at 人物, at 小队 and at 据点, which has no label; some
// references point at no record.
constexpr int kPeople = 20000;
// A name of 10 bytes and four numbers of 2. This and kTeamSize (10 + 5 * 2) have to agree with the
// fields in LargeLayout, because WriteLargePair places the records by them.
constexpr int kPersonSize = 18;
constexpr int kTeams = 4;
constexpr int kTeamSize = 20;
constexpr int kPlaces = 50;

// In a field's line the third number is its width in bytes, the fifth marks a label and the last
// is the type a reference points at, -1 for none: `1 1 2 0 0 1` is a 2-byte reference to 人物. The
// count given to `type` has to match the `line` calls that follow it.
std::string LargeLayout()
{
    std::string text = "[R_Modify]\r\nTypeNumber=3\r\n";
    const auto type = [&](int t, const char8_t* name, int lines) {
        text += "TypeName" + std::to_string(t) + "=" + G(name) + "\r\nTypeDataItem" +
                std::to_string(t) + "=" + std::to_string(lines) + "\r\n";
    };
    const auto line = [&](int t, int k, const std::string& head, const char8_t* name) {
        text += "data(" + std::to_string(t) + "," + std::to_string(k) + ")=" + head + " " +
                G(name) + " " + G(name) + "\r\n";
    };
    type(0, u8"小队", 6);
    line(0, 0, "1 1 10 1 1 -1", u8"名称");
    line(0, 1, "1 1 2 0 0 1", u8"队长");
    line(0, 2, "1 1 2 0 0 1", u8"副手");
    line(0, 3, "1 1 2 0 0 -1", u8"人数");
    line(0, 4, "1 1 2 0 0 0", u8"盟友");
    line(0, 5, "1 1 2 0 0 2", u8"据点");
    type(1, u8"人物", 5);
    line(1, 0, "1 1 10 1 1 -1", u8"姓名");
    line(1, 1, "1 1 2 0 0 -1", u8"等级");
    line(1, 2, "1 1 2 0 0 1", u8"师父");
    line(1, 3, "1 1 2 0 0 0", u8"小队");
    line(1, 4, "1 1 2 0 0 2", u8"据点");
    type(2, u8"据点", 2);
    line(2, 0, "1 1 2 0 0 -1", u8"甲");
    line(2, 1, "1 1 2 0 0 -1", u8"乙");
    return text;
}

struct LargePair {
    fs::path layout, grp, idx;
};

// The seed is fixed and the C++ standard defines mt19937's sequence, so the bytes are the same on
// every run. Blocks are filled at random first, then names and references are put over them; 人数
// and 等级 keep their random bytes.
LargePair WriteLargePair(const fs::path& dir)
{
    std::mt19937 random(20);
    const auto noZeros = [&](std::size_t n) {
        std::string bytes(n, '\0');
        // The remainder is 0 to 254, so the byte is 1 to 255.
        for (char& b : bytes) b = static_cast<char>(1 + random() % 255);
        return bytes;
    };
    const std::vector<std::string> names = {test::Big5(u8"張三"), test::Big5(u8"李四王"),
                                            test::Big5(u8"趙六"), test::Big5(u8"孫七八")};
    const auto put16 = [](std::string& block, std::size_t at, int v) {
        block.replace(at, 2, test::I16(v));
    };
    test::PairBytes pair;
    std::string teams = noZeros(std::size_t{kTeams} * kTeamSize);
    // Team by team, the leaders are the first person, the last, one in between and none. In the
    // next rows 30000, 9 and kPlaces + 10 point past the end of their types, so references that
    // resolve and ones that do not are both shown.
    const int leaders[kTeams] = {0, kPeople - 1, 12345, -1};
    const int seconds[kTeams] = {777, 30000, 5000, 2};
    const int allies[kTeams] = {1, 0, 3, 9};
    const int places[kTeams] = {0, kPlaces - 1, kPlaces + 10, -1};
    for (int k = 0; k < kTeams; ++k) {
        const std::size_t at = std::size_t{kTeamSize} * k;
        teams.replace(at, 10, test::ZeroFilled(names[k], 10));
        // Offsets follow the field widths: the name takes 0 to 9, then each number takes 2 bytes.
        // Offset 14, 人数, is no reference and is left as it was filled.
        put16(teams, at + 10, leaders[k]);
        put16(teams, at + 12, seconds[k]);
        put16(teams, at + 16, allies[k]);
        put16(teams, at + 18, places[k]);
    }
    std::string people = noZeros(std::size_t{kPeople} * kPersonSize);
    for (int k = 0; k < kPeople; ++k) {
        const std::size_t at = std::size_t{kPersonSize} * k;
        people.replace(at, 10, test::ZeroFilled(names[k % 4], 10));
        // Of every ten people one has no 师父 and one points past the last person. The others are
        // scattered over the whole type, so that labels have to be fetched from far apart: person
        // 5 points at 39595 % 20000 = 19595. The largest product, about 158 million, still fits an
        // int.
        put16(people, at + 12, k % 10 == 3 ? -1 : k % 10 == 4 ? 25000 : (k * 7919) % kPeople);
        // Runs from 0 to 4 while the teams end at 3, so each fifth person points at no team;
        // likewise, on the next line, 50 to 59 lie past the last place.
        put16(people, at + 14, k % (kTeams + 1));
        put16(people, at + 16, k % 60);
    }
    pair.blocks = {teams, people, noZeros(std::size_t{kPlaces} * 4)};
    LargePair out{dir / "setting.ini", {}, {}};
    test::WriteFile(out.layout, LargeLayout());
    const test::PairPaths paths = test::WritePair(dir, "R1", pair);
    out.grp = paths.grp;
    out.idx = paths.idx;
    return out;
}

class PartialReadTest : public ::testing::Test {
protected:
    // Written anew for each test, which lets a test cut or rewrite the files without touching
    // another's.
    void SetUp() override { large = WriteLargePair(dir); }

    std::vector<std::string> On(const LargePair& p, std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--layout", p.layout.string(), "--pair", p.grp.string(),
                                        p.idx.string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // The same run on the pair read whole and read in parts, with and without --json.
    void ExpectSameBothWays(const std::vector<std::string>& args, int status) const
    {
        for (const bool json : {false, true}) {
            std::vector<std::string> given = args;
            if (json) given.insert(given.begin(), "--json");
            SCOPED_TRACE(json ? "--json" : "plain");
            const CliResult whole = RunWith(given, {nullptr, true});
            const CliResult parts = RunWith(given, {});
            EXPECT_EQ(whole.status, status) << whole.err;
            EXPECT_EQ(parts.status, whole.status);
            EXPECT_EQ(parts.out, whole.out);
            EXPECT_EQ(parts.err, whole.err);
            // Two empty outputs would compare equal too, so a run that succeeds must also have
            // shown something.
            if (status == 0) {
                EXPECT_FALSE(parts.out.empty());
            }
        }
    }

    TempDir dir;
    LargePair large;
};

// Refusals are compared as well as successes: an unknown type, a record one past the last, a
// negative one, a field that does not exist, words that are no number and a broken condition have
// to give the same status and message whichever way the pair is read.
TEST_F(PartialReadTest, EveryReadingCommandShowsWhatTheWholePairShows)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"types"}, 0},
        {{"fields", "1"}, 0},
        {{"fields", "7"}, 1},
        {{"records", "0"}, 0},
        {{"records", "1"}, 0},
        {{"records", "1", "--where", U(u8"等级 > 0")}, 0},
        // ~ on a reference compares the label of the record it points at.
        {{"records", "1", "--where", U(u8"师父 ~ 張 或 小队 ~ 趙")}, 0},
        {{"records", "0", "--where", U(u8"非 队长 ~ 李")}, 0},
        {{"records", "1", "--where", U(u8"等级 >")}, 1},
        {{"records", "x"}, 1},
        {{"show", "0", "0"}, 0},
        {{"show", "0", "1"}, 0},
        {{"show", "0", "3"}, 0},
        {{"show", "1", "12345"}, 0},
        {{"show", "1", std::to_string(kPeople - 1)}, 0},
        {{"show", "1", std::to_string(kPeople)}, 1},
        {{"show", "1", "-1"}, 1},
        {{"show", "9", "0"}, 1},
        {{"get", "1", "777", "0"}, 0},
        {{"get", "1", "777", "2"}, 0},
        {{"get", "0", "2", "9"}, 1},
        {{"get", "0", "z", "1"}, 1},
        {{"export", "0"}, 0},
        {{"export", "0", "--format", "json"}, 0},
        {{"export", "1", "--format", "json"}, 0},
        {{"export", "1", "--record", "5000", "--format", "json"}, 0},
        {{"export", "1", "--record", std::to_string(kPeople)}, 1},
        {{"export", "1", "--where", U(u8"师父 ~ 孫"), "--format", "json"}, 0},
        {{"export", "0", "--where", U(u8"队长 ~ 李")}, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        ExpectSameBothWays(On(large, c.args), c.status);
    }
    // Into a file, under the pair's lock from the read to the write.
    for (const bool whole : {true, false}) {
        const fs::path file = dir / (whole ? "whole.json" : "parts.json");
        const CliResult r =
            RunWith(On(large, {"export", "0", "--format", "json", "--output", file.string()}),
                    {nullptr, whole});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(test::ReadFile(dir / "parts.json"), test::ReadFile(dir / "whole.json"));
    // The file must also hold exactly what the same export writes to standard output.
    EXPECT_EQ(test::ReadFile(dir / "parts.json"),
              RunWith(On(large, {"export", "0", "--format", "json"}), {}).out);
}

// The document is loaded here only to learn how many types and records the sample has. The layout
// comes before the pair, and both are asserted because the loop takes its bounds from them.
TEST_F(PartialReadTest, TheSampleShowsWhatTheWholePairShows)
{
    const fs::path bin = test::BinDir();
    const LargePair sample{bin / "setting.ini", bin / "R1.GRP", bin / "R1.IDX"};
    Document doc;
    RecordedMessages messages;
    ASSERT_TRUE(LoadLayout(doc, sample.layout, messages));
    ASSERT_TRUE(LoadSavePair(doc, sample.grp, sample.idx, messages));
    ExpectSameBothWays(On(sample, {"types"}), 0);
    for (int t = 0; t < doc.TypeCount(); ++t) {
        SCOPED_TRACE(t);
        const std::string type = std::to_string(t);
        // The last record ends where its type's block ends, so a wrong bound on a partial read
        // would show here.
        const std::string last = std::to_string(doc.RecordCounts[t] - 1);
        ExpectSameBothWays(On(sample, {"fields", type}), 0);
        ExpectSameBothWays(On(sample, {"records", type}), 0);
        ExpectSameBothWays(On(sample, {"show", type, "0"}), 0);
        ExpectSameBothWays(On(sample, {"show", type, last}), 0);
        ExpectSameBothWays(On(sample, {"get", type, last, "1"}), 0);
        ExpectSameBothWays(On(sample, {"export", type}), 0);
        ExpectSameBothWays(On(sample, {"export", type, "--format", "json"}), 0);
    }
}

// Sets an upper limit on the bytes read, in addition to the index. `show 0 0` may take 76: team 0
// and its ally, team 1, at 20 each, and people 0 and 777 at 18 each. Its place costs nothing, as
// that type has no label to fetch. The JSON export of the teams may take 80 + 7 * 18 = 206, since
// 30000 and -1 lead to no person.
TEST_F(PartialReadTest, ACommandReadsOnlyTheIndexAndWhatItShows)
{
    struct Case {
        std::vector<std::string> args;
        std::uint64_t mostDataRead;
    };
    const std::uint64_t people = std::uint64_t{kPeople} * kPersonSize;
    const Case cases[] = {
        {{"types"}, 0},
        {{"fields", "0"}, 0},
        {{"get", "1", "777", "2"}, kPersonSize},
        // The record, the two people and the team it points at.
        {{"show", "0", "0"}, 2 * kTeamSize + 2 * kPersonSize},
        {{"records", "1"}, people},
        {{"export", "0"}, kTeams * kTeamSize},
        // The teams and the six people they point at; people 0 and 2 are
        // read in one call, the one between them with them.
        {{"export", "0", "--format", "json"}, kTeams * kTeamSize + 7 * kPersonSize},
    };
    // One 4-byte entry for each of the three types.
    const std::uint64_t index = 3 * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A new object for each case, so that the count starts from zero.
        test::FaultyFiles files;
        const CliResult r = RunWith(On(large, c.args), {&files, false});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LE(files.bytesRead, index + c.mostDataRead);
        // The lower limit shows that the reads went through `files`; if they had not, the count
        // would stay at zero and the upper limit would prove nothing.
        EXPECT_GE(files.bytesRead, index);
    }
}

// The pair is read, not mapped: another program cutting the files short
// between the checks and the reads makes the read fail, whether the command
// reads the pair whole or in parts, with the reading's message and status 1.
TEST_F(PartialReadTest, FilesCutShortWhileACommandReadsAreAReadError)
{
    // Plays the other program. Open remembers the descriptor of the data file, and the first Read
    // on it shortens both files before the read goes on. `data`, `index` and `keep` have to be set
    // before the command runs, and `data` has to be the path given to the command, since it is
    // compared with what Open receives.
    struct Cutting : test::FaultyFiles {
        int Open(const fs::path& path, OpenFor how, unsigned mode) override
        {
            const int fd = FaultyFiles::Open(path, how, mode);
            if (path == data) dataFd = fd;
            return fd;
        }
        long Read(int fd, void* bytes, std::size_t size, std::uint64_t offset) override
        {
            if (fd == dataFd && !cut) {
                // Set first and never cleared, so the files are cut once and later reads meet them
                // as they were left.
                cut = true;
                fs::resize_file(data, keep);
                fs::resize_file(index, 0);
            }
            return FaultyFiles::Read(fd, bytes, size, offset);
        }
        fs::path data, index;
        std::uintmax_t keep = 0;
        int dataFd = -1;
        bool cut = false;
    };
    const std::string data = test::ReadFile(large.grp);
    const std::string index = test::ReadFile(large.idx);
    struct Case {
        std::vector<std::string> args;
        // False for the export of team 2 alone: its record is at bytes 40 to 59, within the 80 of
        // the teams, and the plain export needs no label from another type.
        bool readsPastTheTeams;  // whether it reads in parts past the first type
    };
    const Case cases[] = {
        {{"records", "1"}, true},
        {{"show", "0", "0"}, true},
        {{"get", "1", "777", "2"}, true},
        {{"export", "1", "--format", "json"}, true},
        {{"export", "0", "--record", "2"}, false},
    };
    const std::uintmax_t teams = kTeams * kTeamSize;
    // Nothing left, or the 80 bytes of the teams and half of the first person's 18. With 89 bytes
    // kept, `show 0 0` still gets its team but fails on person 0, at bytes 80 to 97.
    for (const std::uintmax_t keep : {std::uintmax_t{0}, teams + 9}) {
        for (const Case& c : cases) {
            // The round before left the pair cut, so it is restored before the uncut run that
            // gives the output to compare with, and again before each cut run.
            test::WriteFile(large.grp, data);
            test::WriteFile(large.idx, index);
            const CliResult uncut = RunWith(On(large, c.args), {});
            ASSERT_EQ(uncut.status, 0);
            for (const bool whole : {false, true}) {
                SCOPED_TRACE(c.args[0] + (whole ? " whole" : " in parts") + ", kept " +
                             std::to_string(keep));
                test::WriteFile(large.grp, data);
                test::WriteFile(large.idx, index);
                Cutting files;
                files.data = large.grp;
                files.index = large.idx;
                files.keep = keep;
                const CliResult r = RunWith(On(large, c.args), {&files, whole});
                // Without this a command that never read the data file would pass as one that
                // survived the cut.
                EXPECT_TRUE(files.cut);
                if (whole || keep == 0 || c.readsPastTheTeams) {
                    EXPECT_EQ(r.status, 1);
                    // A listing that fails shows nothing at all, not the records read before the
                    // failure.
                    EXPECT_EQ(r.out, "");
                    EXPECT_EQ(r.err, "corbelle-cli: Stream read error\n");
                } else {
                    // What it shows was still there to be read.
                    EXPECT_EQ(r.status, 0);
                    EXPECT_EQ(r.out, uncut.out);
                }
            }
        }
    }
}

}  // namespace
}  // namespace corbelle
