// corbelle-cli as a user runs it: its output, its exit status and the files it
// leaves. Most runs call its logic in process; the bundled sample's are runs of
// the built program itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Document.h"
#include "core/Encoding.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/SavePair.h"
#include "core/Version.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

// Feeds argument lists to corbelle-cli and compares the exit status, both output streams and the
// bytes of the GRP/IDX pair with what is expected. SetUp writes a new pair for each fixture test,
// so commands inside one test build on each other's edits while tests stay independent. Runs that
// need a real process, for a closed stream, edits at the same time or the bundled sample, go
// through StartCli and WaitCli, which CliProcess joins for a single run. The sample tests take
// their expected text from the core library reading the same files, not from literals.
extern char** environ;

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::Hex;
using test::ReadFile;
using test::TempDir;
using test::U;

using Result = test::CliResult;
using test::CliTest;

// Starts the built corbelle-cli with `args` as its own process, its output
// caught in files so that neither stream can block the other; standard output
// closed when `outPath` is empty.
pid_t StartCli(const std::vector<std::string>& args, const fs::path& outPath,
               const fs::path& errPath)
{
    // posix_spawn takes writable char pointers, hence the copies of the path and the arguments.
    // argv points into these strings, so they must stay alive and unchanged until the spawn call
    // returns.
    std::vector<char*> argv;
    std::string program = CORBELLE_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    // The list has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions take effect in the child, so the test's own streams stay as they are. Closing 1
    // instead of sending it to a null device leaves that descriptor number free, which is the
    // state the closed-output test needs.
    if (outPath.empty())
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    // The open action puts the file on descriptor 2 itself, even when 1 has just been closed and
    // is the lowest free number.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number directly. ADD_FAILURE records the failure without
    // returning, so it can be used in a function with a result; the -1 then passes through WaitCli
    // as a status no test expects.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    return pid;
}

// Collects the child and gives its exit status. The result is -1 when it was not started, could
// not be waited for or was ended by a signal; real statuses are 0 to 255, so the two cannot be
// confused.
int WaitCli(pid_t pid)
{
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs the built corbelle-cli with `args` as its own process; standard output
// closed when `closedOutput`.
Result CliProcess(const std::vector<std::string>& args, bool closedOutput = false)
{
    // One directory serves all calls, and its two files are overwritten by the next run, so calls
    // must follow one another. Runs at the same time need StartCli with paths of their own.
    static TempDir scratch;
    const fs::path outPath = scratch / "stdout";
    const fs::path errPath = scratch / "stderr";
    // With the output closed the child does not open this file, and without the reset r.out would
    // hold the text of an earlier run.
    test::WriteFile(outPath, "");
    Result r;
    r.status = WaitCli(StartCli(args, closedOutput ? fs::path() : outPath, errPath));
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

// Turns the core's GBK lines into the UTF-8 text the tool prints by default, one line feed after
// each; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& gbkLines)
{
    std::string out;
    for (const std::string& line : gbkLines) out += GbkToUtf8(line) + "\n";
    return out;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    // compare cuts the range at the end of a shorter text, so such a text is simply unequal and
    // nothing throws.
    return text.compare(0, start.size(), start) == 0;
}

TEST_F(CliTest, ListsTypesFieldsAndRecords)
{
    Result r = Run({"types"});
    EXPECT_EQ(r.status, 0);
    // The columns are type, name, record size, number of fields and number of records. For type 1
    // the size is 2 + 6 + 2 + 2 = 12, and the pair holds 3 such records.
    EXPECT_EQ(r.out, U(u8"0\t总表\t5\t2\t1\n1\t人物\t12\t4\t3\n2\t空\t0\t0\t0\n"));
    EXPECT_EQ(r.err, readMessage);  // shown while reading; the command goes on

    // Without a pair there are no records to count, so the last column is missing.
    r = Cli({"--layout", layout, "types"});
    EXPECT_EQ(r.out, U(u8"0\t总表\t5\t2\n1\t人物\t12\t4\n2\t空\t0\t0\n"));

    r = Cli({"--layout", layout, "fields", "1"});
    EXPECT_EQ(r.status, 0);
    // The columns follow the order of the JSON keys tested further down: slot, offset, size,
    // isText, isLabel, refType, name, description. Offsets are running sums of the sizes: 0, 0+2,
    // 2+6, 8+2. Quotes and backslashes appear unescaped in this form.
    EXPECT_EQ(r.out, U(u8"0\t0\t2\t0\t0\t-1\t编号\t人物的编号\n"
                       u8"1\t2\t6\t1\t1\t-1\t名字\t人物的名字\n"
                       u8"2\t8\t2\t0\t0\t-1\tHP\t生命 \"当前\"\\值\n"
                       u8"3\t10\t2\t0\t0\t1\t同伴\t同行的人物\n"));

    r = Run({"records", "1"});
    EXPECT_EQ(r.status, 0);
    // The label follows the record number with nothing between them, so record 2, whose text is
    // empty, is a bare 2. The Big5 text 張三 is shown in its simplified form.
    EXPECT_EQ(r.out, U(u8"0张三\n1李四\n2\n"));
    EXPECT_EQ(Run({"records", "2"}).out, "");

    r = Run({"show", "1", "2"});
    EXPECT_EQ(r.status, 0);
    // Names are padded to 16 columns with a Chinese character counting as two, so 编号 gets 12
    // blanks and HP gets 14. Reference 5 has the missing mark because type 1 ends at record 2.
    EXPECT_EQ(
        r.out,
        U(u8"编号            2\n名字            \nHP              7\n同伴            5      ") +
            GbkToUtf8(MissingTargetMark()) + "\n");
}

TEST_F(CliTest, RecordsWhereAFilterHolds)
{
    struct Case {
        const char8_t* where;
        const char8_t* out;
    };
    // The three records hold HP 100, -5 and 7 and references 1, -1 and 5. So 非 同伴 = 1 keeps
    // records 1 and 2, and 编号 > 5 keeps none, which is still a success. 張三 matches although the
    // label is shown as 张三.
    const Case cases[] = {
        {u8"HP > 0", u8"0张三\n2\n"},
        {u8"名字 ~ 李", u8"1李四\n"},
        {u8"名字 = 張三 或 HP < 0", u8"0张三\n1李四\n"},
        {u8"同伴 ~ 李四", u8"0张三\n"},  // by the label of the record pointed at
        {u8"非 同伴 = 1", u8"1李四\n2\n"},
        {u8"编号 > 5", u8""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U(c.where));
        const Result r = Run({"records", "1", "--where", U(c.where)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, U(c.out));
    }
    // The encoding option covers the filter as well as the output, so both are GBK here.
    Result r = Run({"--encoding", "gbk", "records", "1", "--where", test::G(u8"名字 ~ 李")});
    EXPECT_EQ(r.out, test::G(u8"1李四\n"));
    EXPECT_EQ(Run({"--json", "records", "1", "--where", "HP < 0"}).out,
              U(u8"[\n  {\"record\":1,\"label\":\"李四\"}\n]\n"));

    // Refused where it fails, marked under the filter; nothing listed.
    r = Run({"records", "1", "--where", U(u8"名字 ~ 李 且 HP >")});
    // A filter that cannot be parsed gives status 1, while --where on a command that does not take
    // it is wrong usage, status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The position counts characters: the filter has 13, so the missing value is at 14. The caret
    // counts columns instead: 2 of indent and 17 for the filter, whose four Chinese characters
    // take two each.
    EXPECT_EQ(r.err, readMessage + U(u8"corbelle-cli: --where 第 14 个字符处：缺少要比较的值\n"
                                     u8"  名字 ~ 李 且 HP >\n"
                                     u8"                   ^\n"));
    EXPECT_EQ(Run({"show", "1", "0", "--where", "HP > 0"}).status, 2);

    // export takes the same filter: a row per selected record, in order.
    r = Run({"export", "1", "--where", "HP > 0"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string all = Run({"export", "1"}).out;
    const auto line = [&all](int n) {
        std::size_t begin = 0;
        for (int i = 0; i < n; ++i) begin = all.find("\r\n", begin) + 2;
        return all.substr(begin, all.find("\r\n", begin) + 2 - begin);
    };
    EXPECT_EQ(r.out, line(0) + line(1) + line(3));
    r = Run({"export", "1", "--format", "json", "--where", "HP < -100"});
    // No match gives an empty array, so the output is still valid JSON.
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(Run({"export", "1", "--record", "0", "--where", "HP > 0"}).status, 2);
    ExpectUntouched();
}

TEST_F(CliTest, GetsValuesByKind)
{
    struct Case {
        const char *t, *k, *f;
        std::string value;
    };
    // The 3-byte number is shown as its bytes in hex. The row with "$1", " 0x0" and "+2" checks
    // that arguments may have a hex prefix, a leading blank or a plus sign: it reads type 1,
    // record 0, field 2, which is 100.
    const Case cases[] = {
        {"0", "0", "0", "1000"}, {"0", "0", "1", "0A FF 00"}, {"1", "0", "1", U(u8"张三")},
        {"1", "1", "2", "-5"},   {"1", "1", "3", "-1"},       {"$1", " 0x0", "+2", "100"},
        {"1", "2", "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Result r = Run({"get", c.t, c.k, c.f});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.value + "\n");
    }
}

TEST_F(CliTest, JsonIsUtf8WithEveryKey)
{
    Result r = Run({"--json", "types"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              U(u8"[\n"
                u8"  {\"type\":0,\"name\":\"总表\",\"recordSize\":5,\"slots\":2,\"records\":1},\n"
                u8"  {\"type\":1,\"name\":\"人物\",\"recordSize\":12,\"slots\":4,\"records\":3},\n"
                u8"  {\"type\":2,\"name\":\"空\",\"recordSize\":0,\"slots\":0,\"records\":0}\n"
                u8"]\n"));

    // JSON stays UTF-8 under --encoding gbk, and escapes what it must.
    r = Run({"--json", "--encoding", "gbk", "fields", "1"});
    // The description holds two quotes and one backslash; in JSON each gets a backslash before it,
    // and this literal escapes them once more for C++.
    EXPECT_NE(r.out.find(U(u8"{\"slot\":2,\"offset\":8,\"size\":2,\"isText\":0,\"isLabel\":0,"
                           u8"\"refType\":-1,\"name\":\"HP\",\"description\":\"生命 "
                           u8"\\\"当前\\\"\\\\值\"}")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Run({"--json", "fields", "2"}).out, "[]\n");
    // An empty text is an empty string here, not null; null stands for a reference whose record
    // does not exist, as in the next check.
    EXPECT_EQ(Run({"--json", "records", "1"}).out,
              U(u8"[\n  {\"record\":0,\"label\":\"张三\"},\n  {\"record\":1,\"label\":\"李四\"},\n"
                u8"  {\"record\":2,\"label\":\"\"}\n]\n"));
    // A reference to a record that does not exist, and one to none.
    EXPECT_EQ(
        Run({"--json", "show", "1", "2"}).out,
        U(u8"[\n  {\"slot\":0,\"name\":\"编号\",\"value\":2},\n"
          u8"  {\"slot\":1,\"name\":\"名字\",\"value\":\"\"},\n"
          u8"  {\"slot\":2,\"name\":\"HP\",\"value\":7},\n"
          u8"  {\"slot\":3,\"name\":\"同伴\",\"value\":5,\"refType\":1,\"label\":null}\n]\n"));
    // A reference of -1 points at nothing, so its object has no label key at all, unlike reference
    // 5 above with its null label.
    EXPECT_NE(Run({"--json", "show", "1", "1"})
                  .out.find(U(u8"{\"slot\":3,\"name\":\"同伴\",\"value\":-1,\"refType\":1}")),
              std::string::npos);
    EXPECT_EQ(Run({"--json", "get", "1", "1", "1"}).out, U(u8"\"李四\"\n"));
    EXPECT_EQ(Run({"--json", "get", "1", "1", "2"}).out, "-5\n");
    // A field of 3 bytes is printed as hex text, so in JSON it is a string and not a number.
    EXPECT_EQ(Run({"--json", "get", "0", "0", "1"}).out, "\"0A FF 00\"\n");

    r = Run({"--json", "assign", "1", "0", "2", "+", "1", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, U(u8"{\n  \"message\": \"赋值完成\"\n}\n"));
    // set has nothing to say in plain text; under --json it still prints an object, with an empty
    // message.
    EXPECT_EQ(Run({"--json", "set", "1", "0", "2", "9"}).out, "{\n  \"message\": \"\"\n}\n");
}

TEST_F(CliTest, JsonErrorsAreObjectsOnStandardError)
{
    const Result missing = Run({"--json", "show", "1", "7"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    // The fixture's empty type 2 is reported while reading, as a warning.
    EXPECT_EQ(missing.err, "{\"warning\":\"Invalid length of Type: 2\"}\n" +
                               U(u8"{\"error\":\"第1类没有第7个项目\",\"status\":1}\n"));
}

// Under --json every refusal ends with exactly one {"error", "status"}
// object, the last line on standard error; what reading said before it stays
// {"warning"} lines.
TEST_F(CliTest, EveryJsonRefusalEndsWithOneErrorObject)
{
    const std::string none = (dir / "none.IDX").string();
    const fs::path shortIdx = dir / "short.IDX";
    // Four bytes are one index entry, while the layout has three types, so this index is too
    // short.
    test::WriteFile(shortIdx, Hex("05 00 00 00"));
    const fs::path badLayout = dir / "bad.ini";
    // The x stands where a number is expected, so the layout fails while its data line is read.
    test::WriteFile(badLayout,
                    "[R_Modify]\r\nTypeNumber=1\r\nTypeDataItem0=1\r\n"
                    "data(0,0)=1 x 2 0 0 -1 a b\r\n");
    test::WriteFile(dir / "bad.csv", "record,HP\r\n0,abc\r\n");
    const std::string missingLayout = (dir / "missing.ini").string();
    // The cases fail at different stages: reading the layout or the pair, checking a value, a
    // record or an import file, saving, and usage. Their statuses differ, so the loop compares the
    // object with the status of its own run.
    const std::vector<std::vector<std::string>> cases = {
        {"--layout", layout, "--pair", grp, none, "records", "1"},
        {"--layout", layout, "--pair", grp, shortIdx.string(), "records", "1"},
        {"--layout", layout, "--pair", grp, idx, "diff", "--bak"},
        {"--layout", layout, "--pair", grp, idx, "diff", grp, none},
        {"--layout", missingLayout, "types"},
        {"--layout", badLayout.string(), "types"},
        {"--layout", layout, "--pair", grp, idx, "set", "1", "0", "2", "70000"},
        {"--layout", layout, "--pair", grp, idx, "show", "1", "7"},
        {"--layout", layout, "--pair", grp, idx, "import", "1", (dir / "bad.csv").string()},
        {"--layout", layout, "--pair", grp, idx, "--out", grp, grp, "save"},
        {"--layout", layout, "--pair", grp, idx, "get", "1", "0"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> all = {"--json"};
        all.insert(all.end(), args.begin(), args.end());
        // Shows the last two arguments, so a case needs at least two.
        SCOPED_TRACE(args[args.size() - 2] + " " + args.back());
        const Result r = Cli(all);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        std::istringstream lines(r.err);
        std::vector<nlohmann::json> objects;
        // parse throws on a line that is not JSON, so stray plain text on standard error fails the
        // test.
        for (std::string line; std::getline(lines, line);)
            objects.push_back(nlohmann::json::parse(line));
        // Must stop here when nothing was printed, since back() on an empty vector is undefined.
        ASSERT_FALSE(objects.empty()) << r.err;
        // Written as i + 1 < size because size() is unsigned and size() - 1 would wrap on an empty
        // list.
        for (std::size_t i = 0; i + 1 < objects.size(); ++i)
            EXPECT_TRUE(objects[i].contains("warning")) << r.err;
        // On an object without the key, operator[] adds a null, which is not a string, so a
        // missing "error" shows as a failed check.
        EXPECT_TRUE(objects.back()["error"].is_string()) << r.err;
        EXPECT_EQ(objects.back()["status"], r.status) << r.err;
        ExpectUntouched();
    }
}

TEST_F(CliTest, GbkEncodingForOutputAndArguments)
{
    Result r = Run({"--encoding", "gbk", "records", "1"});
    EXPECT_EQ(r.out, test::G(u8"0张三\n1李四\n2\n"));
    r = Run({"--encoding", "gbk", "set", "1", "2", "1", test::G(u8"王五")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Read back without the option, so this shows that the GBK argument was converted and not
    // stored byte for byte.
    EXPECT_EQ(Run({"get", "1", "2", "1"}).out, U(u8"王五\n"));
    r = Run({"--encoding", "gbk", "assign", "1", "0", "2", test::G(u8"×"), "3", "2"});
    EXPECT_EQ(r.out, test::G(u8"赋值完成\n"));
    // The range 0 to 2 includes both ends and the factor is 3: record 1 goes from -5 to -15.
    EXPECT_EQ(Run({"get", "1", "1", "2"}).out, "-15\n");
}

TEST_F(CliTest, EditsAreWrittenWithBackups)
{
    Result r = Run({"set", "1", "2", "1", U(u8"龙")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(grp + ".bak"), originalGrp);
    EXPECT_EQ(ReadFile(idx + ".bak"), originalIdx);
    // Type 1 starts at byte 5, its records take 12 and the text begins at 2, so the name of record
    // 2 is at 5 + 2 * 12 + 2 = 31. The typed 龙 is stored as 龍, and zeros fill the rest of the 6
    // bytes.
    EXPECT_EQ(ReadFile(grp).substr(31, 6), Hex("C0 73 00 00 00 00"));  // stored as Big5

    // After "--" a value that looks like an option is a value.
    EXPECT_EQ(Run({"set", "1", "0", "1", "--", "--ab"}).status, 0);
    EXPECT_EQ(Run({"get", "1", "0", "1"}).out, "--ab\n");
    // 65535 fits a 2-byte field thought of as unsigned; 70000 fits none.
    EXPECT_EQ(Run({"set", "1", "0", "2", "65535"}).status, 0);
    // 65535 is stored as FF FF, which get reads as a signed number.
    EXPECT_EQ(Run({"get", "1", "0", "2"}).out, "-1\n");
    r = Run({"set", "1", "0", "2", "70000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, readMessage + "corbelle-cli: " +
                         U(u8"数值超出范围：2字节的字段可取 -32768 ... 65535\n"));
    // The refused 70000 must leave the value of the last good edit.
    EXPECT_EQ(Run({"get", "1", "0", "2"}).out, "-1\n");

    // The text exactly as get shows it leaves the stored characters alone,
    // though 干 alone would go back as 幹.
    EXPECT_EQ(Run({"set", "1", "1", "1", U(u8"乾")}).status, 0);
    // The name of record 1 is at 5 + 12 + 2 = 19. These are the bytes that setting the shown 干
    // must keep.
    EXPECT_EQ(ReadFile(grp).substr(19, 6), Hex("B0 AE 00 00 00 00"));
    EXPECT_EQ(Run({"get", "1", "1", "1"}).out, U(u8"干\n"));
    EXPECT_EQ(Run({"set", "1", "1", "1", U(u8"干")}).status, 0);
    EXPECT_EQ(ReadFile(grp).substr(19, 6), Hex("B0 AE 00 00 00 00"));
    // Puts the name back, since the record lists below expect 李四. The references set next are the
    // starting point for the two assign runs.
    EXPECT_EQ(Run({"set", "1", "1", "1", U(u8"李四")}).status, 0);
    EXPECT_EQ(Run({"set", "1", "1", "3", "2"}).status, 0);
    EXPECT_EQ(Run({"set", "1", "0", "3", "-1"}).status, 0);
    EXPECT_EQ(Run({"get", "1", "1", "3"}).out, "2\n");

    // ＋ leaves references alone; = sets them.
    r = Run({"assign", "1", "1", "2", U(u8"＋"), "10", "0", "2", "3"});
    EXPECT_EQ(r.out, U(u8"赋值完成\n"));
    EXPECT_TRUE(StartsWith(Run({"show", "1", "2"}).out, U(u8"编号            12\n")));
    EXPECT_EQ(Run({"get", "1", "1", "3"}).out, "2\n");
    Run({"assign", "1", "0", "2", "=", "1", "3"});
    EXPECT_EQ(Run({"get", "1", "2", "3"}).out, "1\n");

    // Adds two copies of record 1 as records 3 and 4. --number-first then sets the first field to
    // the record's own number, so record 4 holds 4 and not the 11 copied from the template.
    r = Run({"append", "1", "2", "--template", "1", "--number-first"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, U(u8"类：人物增加项目：2\n"));
    EXPECT_EQ(Run({"records", "1"}).out, U(u8"0--ab\n1李四\n2龙\n3李四\n4李四\n"));
    EXPECT_EQ(Run({"get", "1", "4", "0"}).out, "4\n");

    // The second number is a count taken from the end, not a record: 5 records less 3 leaves 0 and
    // 1.
    r = Run({"delete", "1", "3"});
    EXPECT_EQ(r.out, U(u8"类：人物删除项目：3\n"));
    EXPECT_EQ(Run({"records", "1"}).out, U(u8"0--ab\n1李四\n"));
    // The backups still hold the pair as it was before the first save.
    EXPECT_EQ(ReadFile(grp + ".bak"), originalGrp);
    EXPECT_EQ(ReadFile(idx + ".bak"), originalIdx);
    // The entries are the end offsets of the types: 5 for type 0, then 5 + 2 * 12 = 29 = 1D for
    // type 1. Type 2 is empty and ends at the same place.
    EXPECT_EQ(ReadFile(idx), Hex("05 00 00 00 1D 00 00 00 1D 00 00 00"));

    // Only in the command's place does -h ask for help; as a value it is stored.
    EXPECT_EQ(Run({"set", "1", "0", "1", "-h"}).status, 0);
    EXPECT_EQ(Run({"get", "1", "0", "1"}).out, "-h\n");
    r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(StartsWith(r.out, "usage: corbelle-cli"));
    EXPECT_EQ(Cli({"-h"}).out, r.out);
    // --version reads nothing: it works with no layout to be found.
    r = Cli({"--layout", (dir / "missing.ini").string(), "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "corbelle-cli " + std::string(kVersion) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OutWritesElsewhereAndLeavesThePairAlone)
{
    const std::string newGrp = (dir / "R2.GRP").string();
    const std::string newIdx = (dir / "R2.IDX").string();
    Result r = Run({"--out", newGrp, newIdx, "save"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, U(u8"保存完成\n"));
    EXPECT_EQ(ReadFile(newGrp), originalGrp);
    EXPECT_EQ(ReadFile(newIdx), originalIdx);
    ExpectUntouched();

    // Reads R1 again and writes over R2, which exists by now. So R2 gets the backup, and its bytes
    // are those the plain save left there.
    r = Run({"--out", newGrp, newIdx, "set", "0", "0", "0", "-2"});
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectUntouched();
    EXPECT_EQ(ReadFile(newGrp).substr(0, 2), Hex("FE FF"));
    EXPECT_EQ(ReadFile(newGrp + ".bak"), originalGrp);  // the replaced R2 pair
}

TEST_F(CliTest, RefusedCommandsWriteNothing)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string wrong = "Wrong Number\n";
    const std::string range = U(u8"范围错误\n");
    const std::string tooLong = "Error of string length\n";
    // An empty err means that some message must appear but its wording is not fixed here. The
    // records are 0 to 2, so 3 is the first number out of range; -2 is refused as a reference
    // although -1 is allowed for none. Deleting all 3 records is refused as well as deleting none.
    const Case cases[] = {
        {{"set", "1", "0", "1", U(u8"王五六七")}, tooLong},
        // € is one byte in GBK but two in Big5: the Big5 form is what must fit.
        {{"set", "1", "0", "1", U(u8"€€€€")}, tooLong},
        // Characters Big5 holds in neither form are named, never stored as "?".
        {{"set", "1", "0", "1", U(u8"∑∑∑∑")}, U(u8"Big5 无法保存这些字符：∑ (U+2211)\n")},
        {{"set", "1", "0", "1", U(u8"a😀の")},
         U(u8"Big5 无法保存这些字符：? (U+1F600) の (U+306E)\n")},
        {{"set", "1", "0", "1", "a\xFF\xC0\x80"},
         U(u8"参数不是有效的 UTF-8：a\\xFF\\xC0\\x80（GBK 文字请加 --encoding gbk）\n")},
        {{"set", "1", "0", "2", "12a"}, "'12a' is not a valid integer value\n"},
        {{"set", "1", "0", "3", "3"}, ""},
        {{"set", "1", "0", "3", "-2"}, ""},
        {{"set", "0", "0", "1", "1"}, ""},
        {{"set", "1", "3", "0", "1"}, ""},
        {{"set", "1", "0", "4", "1"}, ""},
        {{"set", "3", "0", "0", "1"}, ""},
        {{"assign", "1", "-1", "1", "+", "1", "2"}, range},
        {{"assign", "1", "0", "3", "+", "1", "2"}, range},
        {{"assign", "1", "2", "0", "+", "1", "2"}, range},  // a reversed range
        {{"assign", "1", "0", "2", "/", "0", "0", "2"}, "Division by zero\n"},
        {{"assign", "1", "0", "2", "+", "1", "2", "4"}, ""},
        {{"assign", "1", "0", "2", "+", "z", "2"}, "'z' is not a valid integer value\n"},
        {{"append", "1", "0"}, wrong},
        {{"append", "1", "1", "--template", "3"}, "Stream read error\n"},
        {{"append", "0", "1"}, ""},
        {{"append", "2", "1"}, "Division by zero\n"},
        {{"append", "1", "1", "--number-first", "--template", "x"}, ""},
        {{"delete", "1", "3"}, wrong},
        {{"delete", "1", "0"}, wrong},
        {{"delete", "1", "-1"}, wrong},
        {{"delete", "0", "1"}, ""},
        {{"delete", "2", "1"}, "No Items of type2\n"},
        {{"show", "1", "3"}, ""},
        {{"get", "1", "-1", "0"}, ""},
        {{"records", "3"}, ""},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Must stop on a mismatch: substr on the next line throws when the text is shorter than
        // readMessage.
        ASSERT_EQ(r.err.substr(0, readMessage.size()), readMessage);
        const std::string own = r.err.substr(readMessage.size());
        if (c.err.empty())
            EXPECT_FALSE(own.empty());
        else
            EXPECT_EQ(own, "corbelle-cli: " + c.err);
        // Checked after each case, so the next one starts from the same three records and no
        // backup.
        ExpectUntouched();
    }
}

// --number-first on a type whose first field is a text: refused with the
// editor's reason, nothing written.
TEST_F(CliTest, NumberFirstIsRefusedForATextFirstField)
{
    // Type 0 is one 2-byte number; type 1 is a 4-byte text and a 2-byte number, so the pair below
    // has one record of each: 2 bytes, then 6, ending at 8.
    const fs::path named = dir / "named.ini";
    test::WriteFile(named, Utf8ToGbk("[R_Modify]\r\nTypeNumber=2\r\nTypeDataItem0=1\r\n"
                                     "data(0,0)=1 1 2 0 0 -1 a b\r\nTypeDataItem1=2\r\n"
                                     "data(1,0)=1 1 4 1 1 -1 名字 名字\r\n"
                                     "data(1,1)=1 1 2 0 0 -1 n n\r\n"));
    const test::PairPaths pair =
        test::WritePair(dir, "R7", Hex("01 00 61 62 63 64 05 00"), test::Index({2, 8}));
    const std::string before = ReadFile(pair.grp);
    const Result r = Cli({"--layout", named.string(), "--pair", pair.grp.string(),
                          pair.idx.string(), "append", "1", "1", "--number-first"});
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is the refusal, because this layout has no empty type to report.
    EXPECT_EQ(r.err, "corbelle-cli: " + U(u8"第一个字段是文本，不能自动设置第一条目值\n"));
    EXPECT_EQ(ReadFile(pair.grp), before);

    // Without it the record is copied as it is.
    EXPECT_EQ(Cli({"--layout", named.string(), "--pair", pair.grp.string(), pair.idx.string(),
                   "append", "1", "1"})
                  .status,
              0);
    // The 8 bytes of the pair are followed by a second copy of the 6-byte record, 14 in all.
    EXPECT_EQ(ReadFile(pair.grp), Hex("01 00 61 62 63 64 05 00 61 62 63 64 05 00"));
}

TEST_F(CliTest, FailedReadsAndWritesExitOne)
{
    Result r =
        Cli({"--layout", layout, "--pair", grp, (dir / "none.IDX").string(), "records", "1"});
    EXPECT_EQ(r.status, 1);
    // The layout is read before the pair, so its message comes first even though the pair cannot
    // be opened.
    EXPECT_EQ(r.err, readMessage + "corbelle-cli: Failed in Opening Files\n");

    // No layout file to read is a failure, named with its path.
    r = Cli({"--layout", (dir / "missing.ini").string(), "types"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corbelle-cli: No match of Types????\n" +
                         U(u8"没有可以读取的布局文件。找过：\n") + (dir / "missing.ini").string() +
                         "\n");

    // A directory with the name of the new GRP makes writing it fail. The index must not be left
    // behind alone, as the two files belong together.
    fs::create_directory(dir / "R3.GRP");
    r = Run({"--out", (dir / "R3.GRP").string(), (dir / "R3.IDX").string(), "save"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "R3.IDX"));
    ExpectUntouched();
}

// A usage error is one line saying what is wrong, then where to look.
TEST_F(CliTest, WrongUsageExitsTwoWithOneLine)
{
    struct Case {
        std::vector<std::string> args;
        const char8_t* message;
    };
    // Run puts --layout and --pair before these arguments, so even the empty case has options and
    // lacks just the command.
    const Case cases[] = {
        {{}, u8"没有给出命令"},
        {{"frobnicate"}, u8"未知的命令 frobnicate"},
        {{"fields"}, u8"命令 fields 的参数个数不对：fields T"},
        {{"get", "1", "0"}, u8"命令 get 的参数个数不对：get T K F"},
        {{"get", "1", "0", "0", "0"}, u8"命令 get 的参数个数不对：get T K F"},
        {{"assign", "1", "0", "0", "%", "1", "0"},
         u8"未知的运算符 %（可用 + - x * / = ＋ － × ÷）"},
        {{"assign", "1", "0", "0", "+", "1"},
         u8"命令 assign 的参数个数不对：assign T FIRST LAST OP OPERAND F [F ...]"},
        {{"--encoding", "latin1", "types"}, u8"未知的编码 latin1（可用 utf-8、gbk）"},
        {{"--encoding=latin1", "types"}, u8"未知的编码 latin1（可用 utf-8、gbk）"},
        {{"export", "1", "--format=xml"}, u8"未知的格式 xml（可用 csv、json）"},
        {{"--bogus", "types"}, u8"未知的选项 --bogus"},
        {{"--bogus=1", "types"}, u8"未知的选项 --bogus"},
        {{"--json=yes", "types"}, u8"选项 --json 不带值"},
        {{"--template", "1", "delete", "1", "1"}, u8"--template 只用于 append"},
        {{"show", "1", "0", "--where", "HP > 0"}, u8"--where 只用于 records、export"},
        {{"--out", "a.GRP", "b.IDX", "types"}, u8"--out 只用于修改存档的命令"},
        {{"export", "1", "--record", "0", "--where", "HP > 0"},
         u8"--where 和 --record 不能同时使用"},
        {{"diff", "a.GRP"}, u8"diff 需要 B.GRP B.IDX，或 --bak"},
        {{"--pair", grp}, u8"选项 --pair 需要 2 个值：GRP IDX"},
        {{"records", "1", "--where"}, u8"选项 --where 需要 1 个值：EXPR"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Compared whole and without readMessage: usage is refused before the layout is read, so
        // nothing is reported about type 2.
        EXPECT_EQ(r.err, "corbelle-cli: " + U(c.message) + "\n用 corbelle-cli --help 查看用法。\n");
        ExpectUntouched();
    }
    const Result r = Cli({"--layout", layout, "records", "1"});  // no --pair
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        U(u8"corbelle-cli: 命令 records 需要 --pair GRP IDX\n用 corbelle-cli --help 查看用法。\n"));
    // Under --json the error object alone, in the one shape.
    EXPECT_EQ(Run({"--json", "--bogus"}).err,
              U(u8"{\"error\":\"未知的选项 --bogus\",\"status\":2}\n"));
    ExpectUntouched();
}

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheRun)
{
    std::ostream broken(nullptr);  // takes nothing: every write fails
    std::ostringstream err;
    // Nothing was to be saved, so lost output is a plain failure, status 1; compare status 4 in
    // the next test.
    EXPECT_EQ(cli::RunCli({"--layout", layout, "--pair", grp, idx, "types"}, broken, err), 1);
    EXPECT_EQ(err.str(), readMessage + U(u8"corbelle-cli: 不能写入标准输出\n"));
    ExpectUntouched();
}

TEST_F(CliTest, ExitFourWhenThePairIsWrittenButTheOutputIsNot)
{
    std::ostream broken(nullptr);  // takes nothing: every write fails
    std::ostringstream err;
    // Status 4 tells a caller that the edit is already in the files; running the command again
    // after it would append a second record.
    EXPECT_EQ(cli::RunCli(Args({"append", "1", "1"}), broken, err), 4) << err.str();
    EXPECT_NE(err.str().find(U(u8"不能写入标准输出")), std::string::npos);
    // Bytes 4 to 7 are the end of type 1, which moves from 41 to 41 + 12 = 53 = 35 hex.
    EXPECT_EQ(ReadFile(idx).substr(4, 4), Hex("35 00 00 00"));  // one record more
    EXPECT_EQ(ReadFile(grp + ".bak"), originalGrp);
}

TEST_F(CliTest, OneNewFileInTwoSpellingsIsRefused)
{
    const std::string out = (dir / "out.GRP").string();
    // The extra "." makes the strings differ although both lead to the same place. The file does
    // not exist yet, so the check has to work without a file to look at.
    const std::string same = (dir / "." / "out.GRP").string();
    const Result r = Run({"--out", out, same, "save"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(U(u8"是同一个文件")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    ExpectUntouched();
}

TEST_F(CliTest, EditsOfOnePairAtOnceRunOneAfterTheOther)
{
    // Each sets the number of its own record; none may undo another's edit.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> running;
        // All three are started before the first is waited for, so they can overlap, and each has
        // its own output files. The numbers change with the round, as in 21 for record 1 in round
        // 2, so a value left from an earlier round is noticed.
        for (int k = 0; k < 3; ++k)
            running.push_back(
                StartCli(Args({"set", "1", std::to_string(k), "2", std::to_string(round * 10 + k)}),
                         dir / ("out" + std::to_string(k)), dir / ("err" + std::to_string(k))));
        for (pid_t pid : running) EXPECT_EQ(WaitCli(pid), 0);
        // Read after all three have ended: a run that saved a pair it had read before another's
        // edit would bring that record's old number back.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Run({"get", "1", std::to_string(k), "2"}).out,
                      std::to_string(round * 10 + k) + "\n");
    }
}

TEST_F(CliTest, AClosedStandardOutputIsNoFileOfThePair)
{
    // The first file the tool opens would otherwise take the closed stream's
    // place, and the message meant for it would be written into the pair.
    const Result r = CliProcess(Args({"append", "1", "1"}), true);
    // The record was saved and only the message was lost, hence 4 and not 1.
    EXPECT_EQ(r.status, 4) << r.err;
    Document doc;
    RecordedMessages messages;
    // The pair is read back through the core, which would show a message written into either file
    // as a failed load or a wrong count.
    ASSERT_TRUE(LoadLayout(doc, layout, messages));
    ASSERT_TRUE(LoadSavePair(doc, grp, idx, messages));
    EXPECT_EQ(doc.RecordCounts[1], 4);
    // get changes no file, so the same closed output is status 1 here.
    EXPECT_EQ(CliProcess(Args({"get", "1", "0", "2"}), true).status, 1);
}

// The bundled sample beside the executables, read by default.
TEST(CliSampleTest, ShowsTheSampleAsTheCoreDoes)
{
    const fs::path bin = test::BinDir();
    Document doc;
    RecordedMessages messages;
    LoadLayout(doc, bin / "setting.ini", messages);
    ASSERT_TRUE(LoadSavePair(doc, bin / "R1.GRP", bin / "R1.IDX", messages));
    const std::string grp = (bin / "R1.GRP").string();
    const std::string idx = (bin / "R1.IDX").string();

    // No --layout is given, so the program has to find the bundled one by itself; the test loads
    // setting.ini from the same directory to compare.
    const Result types = CliProcess({"--pair", grp, idx, "types"});
    EXPECT_EQ(types.status, 0);
    EXPECT_EQ(types.err, "");
    std::string expected;
    // Builds the five columns of types from the loaded document, so the test holds whatever the
    // sample contains.
    for (int t = 0; t < doc.TypeCount(); ++t)
        expected += std::to_string(t) + "\t" + GbkToUtf8(doc.TypeNames[t]) + "\t" +
                    std::to_string(doc.RecordSizes[t]) + "\t" +
                    std::to_string(doc.FieldTables[t].size()) + "\t" +
                    std::to_string(doc.RecordCounts[t]) + "\n";
    EXPECT_EQ(types.out, expected);

    for (int t = 0; t < doc.TypeCount(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(CliProcess({"--pair", grp, idx, "records", std::to_string(t)}).out,
                  Joined(RecordLabelList(doc, t)));
        std::vector<std::string> lines;
        // The last record is the furthest from the start of its type, so a wrong record size shows
        // most clearly there.
        const int k = doc.RecordCounts[t] - 1;
        for (int f = 0; f < static_cast<int>(doc.FieldTables[t].size()); ++f)
            lines.push_back(FieldLine(doc, t, k, f));
        EXPECT_EQ(
            CliProcess({"--pair", grp, idx, "show", std::to_string(t), std::to_string(k)}).out,
            Joined(lines));
    }
}

TEST(CliSampleTest, SavesTheSampleUnchangedAndEditsACopy)
{
    const fs::path bin = test::BinDir();
    TempDir dir;
    const std::string grp = (dir / "R1.GRP").string();
    const std::string idx = (dir / "R1.IDX").string();
    // Writes the copy through --out, so later edits change the temporary pair and the bundled
    // sample stays as it is for other tests.
    Result r = CliProcess({"--pair", (bin / "R1.GRP").string(), (bin / "R1.IDX").string(), "--out",
                           grp, idx, "save"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(grp), ReadFile(bin / "R1.GRP"));
    EXPECT_EQ(ReadFile(idx), ReadFile(bin / "R1.IDX"));

    // Every plain number of record 3 of 人物 (type 1) doubled, texts and
    // references left as they were.
    const std::string before = CliProcess({"--pair", grp, idx, "show", "1", "3"}).out;
    std::vector<std::string> args = {"--pair", grp, idx, "assign", "1", "3", "3", U(u8"×"), "2"};
    // The check below goes over all fields of type 1, so this list must include each plain 2-byte
    // number among them.
    for (int f = 0; f < 27; ++f) args.push_back(std::to_string(f));
    r = CliProcess(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Document doc;
    RecordedMessages messages;
    LoadLayout(doc, bin / "setting.ini", messages);
    // Copied after the layout is loaded and before a pair is, so both documents have the same
    // fields and differ just in their records.
    Document old = doc;
    ASSERT_TRUE(LoadSavePair(old, bin / "R1.GRP", bin / "R1.IDX", messages));
    ASSERT_TRUE(LoadSavePair(doc, grp, idx, messages));
    for (int f = 0; f < static_cast<int>(doc.FieldTables[1].size()); ++f) {
        const TInfo& d = doc.FieldTables[1][f];
        SCOPED_TRACE(GbkToUtf8(d.Name));
        const std::uint8_t* now = FieldBytes(doc, 1, 3, f);
        const std::uint8_t* was = FieldBytes(old, 1, 3, f);
        // These are the fields × applies to here: no text, no reference and 2 bytes long. Others
        // must keep their bytes.
        if (d.IsText <= 0 && d.RefType < 0 && d.Size == 2)
            EXPECT_EQ(LoadI16Le(now), static_cast<std::int16_t>(LoadI16Le(was) * 2));
        else
            EXPECT_TRUE(std::equal(now, now + d.Size, was));
    }
    // Guards against a run that changes nothing, which the loop would accept if all the plain
    // numbers were 0.
    EXPECT_NE(CliProcess({"--pair", grp, idx, "show", "1", "3"}).out, before);
}

}  // namespace
}  // namespace corbelle
