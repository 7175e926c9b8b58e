// corbelle-cli's exit table under faults of its output and its libraries: a
// closed pipe, a full disk, a standard error that takes nothing, a dictionary
// that cannot be read. Each run is the built program where the fault needs a
// real file descriptor; the disk is a small tmpfs of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::U;

// Takes `room` bytes, then fails every write as a full disk does.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t room) : m_room(room) {}
    const std::string& Taken() const { return m_taken; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::size_t fits = std::min(static_cast<std::size_t>(n), m_room - m_taken.size());
        m_taken.append(s, fits);
        if (fits < static_cast<std::size_t>(n)) errno = ENOSPC;
        return static_cast<std::streamsize>(fits);
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::size_t m_room;
    std::string m_taken;
};

// Starts `program` with `args`, its standard output on `out` (a descriptor of
// the test's) and its standard error into `errPath`; answers its exit status,
// or -1 when a signal ended it.
int Spawn(const std::string& program, const std::vector<std::string>& args, int out,
          const fs::path& errPath)
{
    std::vector<std::string> copies = {program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -2;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) return -2;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The fixture's layout with 10,000 records of type 1, so that a listing is
// larger than a pipe or the small disk holds.
class ExitTableTest : public test::CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        std::string people;
        for (int k = 0; k < kPeople; ++k)
            people += test::I16(k) + std::string(6, '\0') + test::I16(k) + test::I16(-1);
        const test::PairPaths pair =
            test::WritePair(dir, "R9", test::Hex("E8 03 0A FF 00") + people,
                            test::Index({5, 5 + 12 * kPeople, 5 + 12 * kPeople}));
        bigGrp = pair.grp.string();
        bigIdx = pair.idx.string();
    }

    std::vector<std::string> Big(std::vector<std::string> args) const
    {
        std::vector<std::string> all = {"--layout", layout, "--pair", bigGrp, bigIdx};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // The built corbelle-cli with standard output on `out`.
    int Process(const std::vector<std::string>& args, int out) const
    {
        return Spawn(CORBELLE_CLI, args, out, dir / "stderr");
    }
    std::string Err() const { return ReadFile(dir / "stderr"); }

    int RecordsOf(const std::string& grpPath, const std::string& idxPath) const
    {
        const test::CliResult r =
            test::Cli({"--layout", layout, "--pair", grpPath, idxPath, "--json", "types"});
        const std::size_t at = r.out.find("\"records\":", r.out.find("\"type\":1"));
        return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 10);
    }

    static constexpr int kPeople = 10000;
    std::string bigGrp, bigIdx;
};

TEST_F(ExitTableTest, AFullStandardOutputStopsTheCommand)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string full = U(u8"不能写入标准输出：磁盘已满");
    const std::string plain = readMessage + "corbelle-cli: " + full + "\n";
    const std::string json =
        "{\"warning\":\"Invalid length of Type: 2\"}\n{\"error\":\"" + full + "\",\"status\":";
    const Case cases[] = {
        {{"records", "1"}, 1, plain},
        {{"records", "1", "--where", "HP >= 0"}, 1, plain},
        {{"--json", "records", "1"}, 1, json + "1}\n"},
        {{"export", "1"}, 1, plain},
        {{"export", "1", "--format", "json"}, 1, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        FullDisk disk(100);
        std::ostream out(&disk);
        std::ostringstream err;
        EXPECT_EQ(cli::RunCli(Big(c.args), out, err), c.status);
        EXPECT_EQ(disk.Taken().size(), 100u);
        EXPECT_EQ(err.str(), c.err);
    }

    // The pair was written before the message that did not fit: 4.
    FullDisk disk(0);
    std::ostream out(&disk);
    std::ostringstream err;
    EXPECT_EQ(cli::RunCli(Big({"--json", "append", "1", "1"}), out, err), 4);
    EXPECT_EQ(err.str(), json + "4}\n");
    EXPECT_EQ(RecordsOf(bigGrp, bigIdx), kPeople + 1);
}

TEST_F(ExitTableTest, AStandardErrorThatTakesNothing)
{
    // The fixture's pair says "Invalid length of Type: 2" while it is read.
    std::ostringstream out;
    std::ostream err(nullptr);
    EXPECT_EQ(cli::RunCli(Args({"records", "1"}), out, err), 1);
    EXPECT_EQ(out.str(), U(u8"0张三\n1李四\n2\n"));
    EXPECT_EQ(cli::RunCli(Args({"append", "1", "1"}), out, err), 4);
    EXPECT_EQ(RecordsOf(grp, idx), 4);
}

TEST_F(ExitTableTest, AClosedPipeIsAnOutputErrorNotASignal)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody reads: every write fails with EPIPE
    const std::string closed =
        readMessage + U(u8"corbelle-cli: 不能写入标准输出：读取的一方已关闭\n");
    EXPECT_EQ(Process(Big({"records", "1"}), ends[1]), 1);
    EXPECT_EQ(Err(), closed);
    EXPECT_EQ(Process(Big({"append", "1", "1"}), ends[1]), 4);
    EXPECT_EQ(Err(), closed);
    EXPECT_EQ(RecordsOf(bigGrp, bigIdx), kPeople + 1);
    close(ends[1]);
}

// A tmpfs of 16 KiB of the test's own, mounted over a folder of its own.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : m_at(at)
    {
        fs::create_directory(at);
        m_mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted) umount(m_at.c_str());
    }
    bool Mounted() const { return m_mounted; }

private:
    fs::path m_at;
    bool m_mounted = false;
};

TEST_F(ExitTableTest, AFullDiskStopsTheListing)
{
    SmallDisk disk(dir / "small");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path listing = dir / "small" / "listing";
    int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    EXPECT_EQ(Process(Big({"records", "1"}), out), 1);
    close(out);
    EXPECT_EQ(Err(), readMessage + U(u8"corbelle-cli: 不能写入标准输出：磁盘已满\n"));
    EXPECT_LE(fs::file_size(listing), 16u * 1024);

    // The disk full already: the pair, elsewhere, is written; the message is not.
    out = open(listing.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(out, 0);
    EXPECT_EQ(Process(Big({"append", "1", "1"}), out), 4);
    close(out);
    EXPECT_EQ(RecordsOf(bigGrp, bigIdx), kPeople + 1);
}

// A read of a Chinese conversion dictionary that fails (injected by strace):
// a refusal with OpenCC's own words, the lock released, the pair as it was.
TEST_F(ExitTableTest, ADictionaryThatCannotBeReadIsAFailureNotACrash)
{
    const fs::path trace = dir / "trace";
    const int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const std::vector<std::string> edit = Args({"set", "1", "0", "1", U(u8"龙")});
    const auto traced = [&](std::vector<std::string> options) {
        // LeakSanitizer, in a sanitizer build, cannot run under a tracer.
        options.insert(options.begin(),
                       {"-f", "-o", trace.string(), "-E", "ASAN_OPTIONS=detect_leaks=0"});
        options.push_back(CORBELLE_CLI);
        options.insert(options.end(), edit.begin(), edit.end());
        return options;
    };
    // The first dictionary the edit opens, found on an edit into another pair.
    std::vector<std::string> find = traced({"-e", "trace=openat"});
    find.insert(find.end(), {"--out", (dir / "R5.GRP").string(), (dir / "R5.IDX").string()});
    if (Spawn("strace", find, out, dir / "stderr") != 0) GTEST_SKIP() << "strace cannot run here";
    std::istringstream opened(ReadFile(trace));
    std::string dictionary;
    for (std::string line; dictionary.empty() && std::getline(opened, line);) {
        const std::size_t end = line.find(".ocd2\"");
        if (end == std::string::npos || line.find("= -1") != std::string::npos) continue;
        const std::size_t begin = line.rfind('"', end) + 1;
        dictionary = line.substr(begin, end + 5 - begin);
    }
    ASSERT_FALSE(dictionary.empty()) << ReadFile(trace);

    const std::vector<std::string> args =
        traced({"-P", dictionary, "-e", "trace=read", "-e", "inject=read:error=EIO:when=1"});
    EXPECT_EQ(Spawn("strace", args, out, dir / "stderr"), 1);
    close(out);
    const std::string err = Err();
    EXPECT_EQ(err.rfind(readMessage + U(u8"corbelle-cli: 不能读取简繁对照表 \""), 0), 0u) << err;
    EXPECT_NE(err.find("Invalid"), std::string::npos) << err;  // OpenCC's reason
    ExpectUntouched();
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("R1.GRP.corbelle"), std::string::npos)
            << e.path();

    // A diff builds the conversion on a thread of its own once it finds a
    // difference (the name the edit into R5 stored): every read of the
    // dictionary failing there fails the command all the same.
    std::vector<std::string> diff = {
        "-f",       "-o", trace.string(), "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
        dictionary, "-e", "trace=read",   "-e", "inject=read:error=EIO",       CORBELLE_CLI};
    for (const std::string& a :
         Args({"diff", (dir / "R5.GRP").string(), (dir / "R5.IDX").string()}))
        diff.push_back(a);
    const int diffOut = open((dir / "stdout").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(diffOut, 0);
    EXPECT_EQ(Spawn("strace", diff, diffOut, dir / "stderr"), 1);
    close(diffOut);
    EXPECT_NE(Err().find(U(u8"corbelle-cli: 不能读取简繁对照表 \"")), std::string::npos) << Err();
    EXPECT_EQ(ReadFile(dir / "stdout"), "");
}

}  // namespace
}  // namespace corbelle
