// corbelle-cli's command line as shells and scripts use it: `--option=value`,
// `-` for the standard streams, --help, the shell completion, and the man
// page, which must know the options --help and the completion know.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::ReadFile;
using test::U;
using test::WriteFile;
using Result = test::CliResult;

// Adds nothing to the shared fixture but a suite name. What the tests use unqualified, such as
// layout, grp, idx, dir, Run and Args, is inherited from it.
class CliCommandLineTest : public test::CliTest {};

TEST_F(CliCommandLineTest, AValueAfterEqualsIsTheNextWord)
{
    // One command line written twice; the two differ in nothing but the blank or "=" between an
    // option and its value.
    struct Case {
        std::vector<std::string> spaced, joined;
    };
    const Case cases[] = {
        {{"--layout", layout, "types"}, {"--layout=" + layout, "types"}},
        {{"--layout", layout, "--pair", grp, idx, "records", "1"},
         {"--layout", layout, "--pair=" + grp, idx, "records", "1"}},
        {{"--layout", layout, "--pair", grp, idx, "records", "1", "--where", "HP > 0"},
         {"--layout", layout, "--pair", grp, idx, "records", "1", "--where=HP > 0"}},
        // Only the first "=" ends the option's name.
        {{"--layout", layout, "--pair", grp, idx, "records", "1", "--where", U(u8"名字 = 張三")},
         {"--layout", layout, "--pair", grp, idx, "records", "1", U(u8"--where=名字 = 張三")}},
        {{"--layout", layout, "--encoding", "gbk", "--pair", grp, idx, "records", "1"},
         {"--layout", layout, "--encoding=gbk", "--pair", grp, idx, "records", "1"}},
        {{"--layout", layout, "--pair", grp, idx, "export", "1", "--format", "json", "--record",
          "1"},
         {"--layout", layout, "--pair", grp, idx, "export", "1", "--format=json", "--record=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined.back());
        const Result spaced = Cli(c.spaced);
        const Result joined = Cli(c.joined);
        // The spaced form has to succeed and print something first. Otherwise two runs that fail
        // alike would count as equal.
        EXPECT_EQ(spaced.status, 0) << spaced.err;
        EXPECT_FALSE(spaced.out.empty());
        EXPECT_EQ(joined.status, spaced.status) << joined.err;
        EXPECT_EQ(joined.out, spaced.out);
    }
    // A value that is empty after "=" is still the option's value.
    EXPECT_EQ(Run({"records", "1", "--where="}).status, 1);

    // No --format is given here, so the .json ending has to choose the format. The file must then
    // hold what --format json prints.
    const fs::path file = dir / "t1.json";
    ASSERT_EQ(Run({"export", "1", "--output=" + file.string()}).status, 0);
    EXPECT_EQ(ReadFile(file), Run({"export", "1", "--format", "json"}).out);
    // Record 1 is the template, so the listing below ends in "3李四": the new record 3 carries the
    // label of record 1.
    ASSERT_EQ(Run({"append", "1", "1", "--template=1"}).status, 0);
    EXPECT_EQ(Run({"records", "1"}).out, U(u8"0张三\n1李四\n2\n3李四\n"));
}

TEST_F(CliCommandLineTest, DashIsStandardInputAndOutput)
{
    const std::string all = Run({"export", "1"}).out;
    // A program that took "-" for a file name would create it in the working directory. The
    // assertion stops the test if such a file is there already, since the later checks for it
    // would then prove nothing.
    const fs::path dash = fs::current_path() / "-";
    ASSERT_FALSE(fs::exists(dash));
    EXPECT_EQ(Run({"export", "1", "--output", "-"}).out, all);
    EXPECT_EQ(Run({"export", "1", "--output=-", "--format", "json"}).out,
              Run({"export", "1", "--format", "json"}).out);
    EXPECT_FALSE(fs::exists(dash));

    // CSV unless --format says otherwise: standard input has no name.
    Result r = Cli(Args({"import", "1", "-"}), "record,HP\r\n0,55\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The message counts one changed field and no new record. The get below then reads the 55 back
    // from the saved pair.
    EXPECT_EQ(r.out, U(u8"导入完成：改动字段：1，增加项目：0\n"));
    EXPECT_EQ(Run({"get", "1", "0", "2"}).out, "55\n");
    r = Cli(Args({"import", "1", "-", "--format=json"}), R"([{"record":1,"HP":66}])");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Run({"get", "1", "1", "2"}).out, "66\n");
    // A bad row from standard input is refused as one from a file is.
    r = Cli(Args({"import", "1", "-"}), "record,HP\r\n0,abc\r\n");
    EXPECT_EQ(r.status, 1);
    // Still the 55 of the first import, so the refused row has not replaced it.
    EXPECT_EQ(Run({"get", "1", "0", "2"}).out, "55\n");
    EXPECT_FALSE(fs::exists(dash));
}

// The words of `line` that name options: "--where", "--number-first".
std::set<std::string> OptionsIn(const std::string& line)
{
    std::set<std::string> names;
    // Lowercase letters and hyphens make up a name; a blank, "=", "]" or digit ends it.
    // "[--where=EXPR]" therefore gives "--where".
    const auto named = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at)) {
        std::size_t end = at + 2;
        while (end < line.size() && named(line[end])) ++end;
        // Drops a bare "--", which has no letters after it, and a run of three or more hyphens,
        // which is a rule and not an option.
        if (end > at + 2 && line[at + 2] != '-') names.insert(line.substr(at, end - at));
        // Going on from the end of the word keeps a "--" inside it from being found again, and
        // moves at least two characters, so the loop ends.
        at = end;
    }
    return names;
}

// A man page's text with its escapes for fonts, hyphens and blanks undone.
std::string ManText(std::string text)
{
    // The hyphen escape matters most: OptionsIn looks for a plain "--", so \fB\-\-where\fR has to
    // become --where before it can be found.
    const std::pair<std::string, std::string> escapes[] = {
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\-", "-"}, {"\\ ", " "}};
    // Replaces one escape until none is left, then takes the next. A replacement is shorter than
    // its escape, so the text shrinks with every step and the inner loop ends.
    for (const auto& [from, to] : escapes)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

std::string FirstWord(const std::string& line)
{
    // The line must hold a word: for an empty or blank one, begin is npos and substr throws. When
    // no blank follows the word, the count is larger than the rest of the line and substr stops at
    // its end.
    const std::size_t begin = line.find_first_not_of(' ');
    return line.substr(begin, line.find(' ', begin) - begin);
}

// What a man page knows: the options of its OPTIONS section, and each
// command of its COMMANDS section with the options its entry's heading names.
struct ManPage {
    std::set<std::string> options;
    std::map<std::string, std::set<std::string>> commands;
};

// Reads the page line by line: .SH sets the section, and the line right after a .TP or .TQ is an
// entry's heading. Options mentioned in running text are passed over, because they don't stand in
// a heading.
ManPage ReadManPage(const fs::path& path)
{
    const std::string text = ManText(ReadFile(path));
    ManPage page;
    std::istringstream lines(text);
    std::string line, section, command;
    bool heading = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
        } else if (line == ".TP" || line == ".TQ") {
            heading = true;
            // Skips the reset at the loop's end, so the mark lasts for exactly the next line.
            continue;
        } else if (heading && section == "OPTIONS") {
            for (const std::string& o : OptionsIn(line)) page.options.insert(o);
        } else if (heading && section == "COMMANDS") {
            // A heading that begins with a blank continues the synopsis of the command before it,
            // so its options join that command's set.
            if (line.front() != ' ') command = FirstWord(line);
            // Indexing makes the entry even when the heading names no option. A command without
            // options thus has an empty set, as it has in the map read from --help.
            std::set<std::string>& options = page.commands[command];
            for (const std::string& o : OptionsIn(line)) options.insert(o);
        }
        heading = false;
    }
    return page;
}

// Asks the program what could stand in place of the last of the words, and keeps the part of each
// line before the tab; a line without a tab is kept whole. The set drops order and repeats. The
// status is checked with EXPECT because ASSERT can't be used in a function that returns a value.
std::set<std::string> CompletionWords(const std::vector<std::string>& words)
{
    std::vector<std::string> args = {"--complete"};
    args.insert(args.end(), words.begin(), words.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 0);
    std::set<std::string> found;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        found.insert(line.substr(0, line.find('\t')));
    return found;
}

// Takes --help as the measure. The man page's two lists must equal what is read from it, and so
// must the completion, asked once before any command and once after each.
TEST(CliDocumentsTest, ManPageHelpAndCompletionKnowTheSameOptions)
{
    const ManPage man = ReadManPage(test::TestData("../../dist/man/corbelle-cli.1"));
    const Result help = Cli({"--help"});
    ASSERT_EQ(help.status, 0);

    // --help: every option with its line, and each command's own options in
    // its synopsis.
    std::set<std::string> helpOptions, everyCommand;
    std::map<std::string, std::set<std::string>> helpCommands;
    std::istringstream lines(help.out);
    std::string line, section;
    while (std::getline(lines, line)) {
        // A section's title is an unindented line ending in a colon. The colon stays in the stored
        // text, hence "commands:" below.
        if (!line.empty() && line.back() == ':' && line.front() != ' ') section = line;
        // An entry is indented by exactly two blanks. Deeper lines carry on an entry's text and
        // are skipped, so an option mentioned there isn't taken for an entry.
        if (line.rfind("  ", 0) != 0 || line.rfind("   ", 0) == 0) continue;
        // The search for the padding starts at 2 to pass the indentation. Cutting there keeps out
        // options that the description mentions, as "(with --out, a copy)" would.
        if (section == "commands:") {
            // The synopsis, before the padding and the line of what it does.
            helpCommands[FirstWord(line)] = OptionsIn(line.substr(0, line.find("  ", 2)));
        } else if (line.rfind("  --", 0) == 0) {
            helpOptions.insert(FirstWord(line));
            if (section.rfind("options for every command", 0) == 0)
                everyCommand.insert(FirstWord(line));
        }
    }
    EXPECT_EQ(man.options, helpOptions);
    EXPECT_EQ(man.commands, helpCommands);
    // An empty set would mean that the section's title was not recognised, and the options common
    // to the commands would then be charged to each one below.
    ASSERT_FALSE(everyCommand.empty());

    // The completion: the commands, and each command's options.
    std::set<std::string> commands;
    for (const auto& [name, options] : helpCommands) commands.insert(name);
    EXPECT_EQ(CompletionWords({""}), commands);
    std::set<std::string> completed = CompletionWords({"--"});
    for (const std::string& name : commands) {
        SCOPED_TRACE(name);
        std::set<std::string> own;
        for (const std::string& o : CompletionWords({name, "--"})) {
            completed.insert(o);
            // After a command the completion offers the general options too. They are taken out
            // here, since the synopsis in --help lists the command's own.
            if (!everyCommand.count(o)) own.insert(o);
        }
        EXPECT_EQ(own, helpCommands[name]);
    }
    // --complete is what the completion itself runs on.
    completed.insert("--complete");
    // Equality works both ways: it fails for an option that is offered but not in --help, and for
    // one in --help that is offered nowhere.
    EXPECT_EQ(completed, helpOptions);
}

// Corbelle(1) names every menu, item and shortcut of the README's table.
TEST(CliDocumentsTest, TheEditorsManPageHasEveryMenuAndKey)
{
    const std::string man = ManText(ReadFile(test::TestData("../../dist/man/Corbelle.1")));
    EXPECT_NE(man.find(".SH EXAMPLES"), std::string::npos);
    const std::string readme = ReadFile(test::TestData("../../README.md"));
    const std::size_t table = readme.find("| menu | item | shortcut |");
    ASSERT_NE(table, std::string::npos);
    // The table runs to the first blank line. If none follows, the count is too large and substr
    // takes the rest of the text.
    std::istringstream rows(readme.substr(table, readme.find("\n\n", table) - table));
    int items = 0;
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> cells;
        // Splits a row at its bars and drops the one blank on either side of a cell. In "| a | b
        // |", at is 1 and bar is 4, so one character from position 2 is taken. The condition keeps
        // the unsigned length from wrapping when a cell is empty or a single blank.
        for (std::size_t at = 1, bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1)
            cells.push_back(row.substr(at + 1, bar > at + 1 ? bar - at - 2 : 0));
        // Passes over the table's header and the line of hyphens under it, which name no item.
        if (cells.size() < 3 || cells[1] == "item" || cells[1].starts_with("---")) continue;
        // "编辑 (Alt+E)", "撤销 (step)", "Ctrl+Shift+Z (Ctrl+Y on Windows)": the
        // words before the parenthesis; "导出当前类… / 导出当前项目…" is two items.
        const auto before = [](const std::string& cell) { return cell.substr(0, cell.find(" (")); };
        std::vector<std::string> names = {before(cells[0]), before(cells[2])};
        // The separator is three characters long, hence slash + 3. For the last piece slash is
        // npos, so substr runs to the cell's end and the break leaves the loop before the step is
        // computed.
        for (std::size_t at = 0, slash;; at = slash + 3) {
            slash = cells[1].find(" / ", at);
            names.push_back(before(cells[1].substr(at, slash - at)));
            if (slash == std::string::npos) break;
        }
        // The menu's access key was cut off with the parenthesis, so it is added by itself: five
        // characters, "Alt+E" from "编辑 (Alt+E)".
        if (cells[0].find("(Alt+") != std::string::npos)
            names.push_back(cells[0].substr(cells[0].find("Alt+"), 5));
        for (const std::string& name : names) {
            SCOPED_TRACE(row);
            if (!name.empty()) {
                EXPECT_NE(man.find(name), std::string::npos) << name;
            }
        }
        ++items;
    }
    // A table that was not read would leave the loop without a single check and pass. A lower
    // bound catches that and still lets the table grow.
    EXPECT_GE(items, 16);
}

TEST_F(CliCommandLineTest, CompletionOffersWhatEachPlaceTakes)
{
    // The words go to --complete as they are, the last being the one to complete; lines is the
    // exact output. A ":files " line asks the shell for file names: before the tab stands the part
    // of the word that precedes the name, "--pair=" for "--pair=a", and after it the extensions
    // wanted.
    struct Case {
        std::vector<std::string> words;
        std::string lines;
    };
    const Case cases[] = {
        {{"re"}, "records\tthe record labels of type T\n"},
        {{"--layout", layout, "fields", ""}, U(u8"0\t总表\n1\t人物\n2\t空\n")},
        {{"--layout=" + layout, "get", "1"}, U(u8"1\t人物\n")},
        {{"--layout", layout, "--encoding", "gbk", "show", "2"}, test::G(u8"2\t空\n")},
        {{"--encoding", ""}, "utf-8\ngbk\n"},
        {{"--encoding=g"}, "--encoding=gbk\n"},
        {{"export", "1", "--format", "j"}, "json\n"},
        {{"--pair", ""}, ":files \tgrp\n"},
        {{"--pair", "a.GRP", ""}, ":files \tidx\n"},
        {{"--pair=a"}, ":files --pair=\tgrp\n"},
        {{"--out", "a.GRP", "b.IDX", "--layout", ""}, ":files \t\n"},
        {{"import", "1", ""}, ":files \tcsv json\n"},
        {{"export", "1", "--output", ""}, ":files \tcsv json\n"},
        {{"diff", ""}, ":files \tgrp\n"},
        {{"diff", "b.GRP", ""}, ":files \tidx\n"},
        {{"get", "1", "0", "0", ""}, ""},       // no argument more
        {{"records", "1", "--where", ""}, ""},  // a filter is free text
        {{"--", "sa"}, "save\twrite the pair as read (with --out, a copy)\n"},
        {{"--layout", (dir / "none.ini").string(), "show", ""}, ""},  // no layout, no types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        std::vector<std::string> args = {"--complete"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const Result r = Cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.lines);
        // Even where nothing can be offered, as with the layout that isn't there, the run must
        // stay silent: a message would land in the line the user is typing.
        EXPECT_EQ(r.err, "");
    }
    const std::set<std::string> records = CompletionWords({"records", "1", "--"});
    EXPECT_TRUE(records.count("--where"));
    EXPECT_FALSE(records.count("--template"));
    EXPECT_FALSE(records.count("--out"));  // not an editing command
    EXPECT_TRUE(CompletionWords({"set", "--o"}).count("--out"));
}

// Runs `script` with `shell` in `dir`, the built corbelle-cli first on PATH;
// answers what it printed.
std::string RunShell(const std::string& shell, const fs::path& dir, const std::string& script)
{
    const fs::path file = dir / ("script." + shell);
    WriteFile(file, script);
    const std::string bin = fs::path(CORBELLE_CLI).parent_path().string();
    // The paths stand in single quotes, so they must not contain one. Errors are joined to the
    // output, so a complaint from the shell shows up in the comparison.
    const std::string command = "cd '" + dir.string() + "' && PATH='" + bin + "':\"$PATH\" " +
                                shell + " '" + file.string() + "' 2>&1";
    std::string out;
    // When the pipe can't be opened the answer is empty, which none of the callers expects. The
    // script's exit status is not looked at.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The shell's own lookup answers by its exit status. Tests use this to skip, not fail, where a
// shell is missing.
bool Installed(const std::string& shell)
{
    return std::system(("command -v " + shell + " > /dev/null 2>&1").c_str()) == 0;
}

// The built program reads `-` from its own standard input.
TEST_F(CliCommandLineTest, TheProgramReadsDashFromItsStandardInput)
{
    if (!Installed("sh")) GTEST_SKIP() << "no POSIX shell (sh) to make the pipe";
    const std::string cli =
        "corbelle-cli --layout '" + layout + "' --pair '" + grp + "' '" + idx + "' ";
    // printf turns the escapes into real line ends, and && lets get run only after a successful
    // import. readMessage comes twice because two runs each report reading the pair, and RunShell
    // joins that to the output.
    EXPECT_EQ(RunShell("sh", dir,
                       "printf 'record,HP\\r\\n0,77\\r\\n' | " + cli + "import 1 - && " + cli +
                           "get 1 0 2\n"),
              readMessage + U(u8"导入完成：改动字段：1，增加项目：0\n") + readMessage + "77\n");
}

// The scripts of dist/completion in their shells, in a folder holding a file
// of every kind; type numbers from the fixture's layout.
class ShellCompletionTest : public test::CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // Extensions come in both cases to show that matching ignores case, and f.txt is there to
        // be left out.
        for (const char* name : {"a.GRP", "b.grp", "c.IDX", "d.csv", "e.JSON", "f.txt"})
            WriteFile(files / name, "");
        fs::create_directory(files / "sub");
    }
    static std::string Script(const char* name)
    {
        return test::TestData(std::string("../../dist/completion/") + name).string();
    }
    // A folder apart from the fixture's dir, so that the pair and layout don't turn up among the
    // offered files. RunShell puts its script here as well, under an extension that is never asked
    // for.
    test::TempDir files;
};

TEST_F(ShellCompletionTest, Bash)
{
    if (!Installed("bash")) GTEST_SKIP() << "bash is not installed";
    // The function t fills in what bash would: the words, and the index of the last one counted
    // from 0. It calls the completion function directly and prints the sorted answers on one line.
    // Bash splits words at "=", so "=" is passed as a word of its own.
    const std::string script =
        "source '" + Script("corbelle-cli.bash") +
        "'\n"
        "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _corbelle_cli;\n"
        "      printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '; }\n"
        "t corbelle-cli sh\n"
        "t corbelle-cli --layout '" +
        layout +
        "' show ''\n"
        "t corbelle-cli --pair ''\n"
        "t corbelle-cli --pair a.GRP ''\n"
        "t corbelle-cli import 1 ''\n"
        "t corbelle-cli --encoding = ''\n"
        "t corbelle-cli --pair = a\n";
    EXPECT_EQ(RunShell("bash", files, script),
              "show\n0 1 2\na.GRP b.grp sub\nc.IDX sub\nd.csv e.JSON sub\ngbk utf-8\na.GRP\n");
}

TEST_F(ShellCompletionTest, Zsh)
{
    if (!Installed("zsh")) GTEST_SKIP() << "zsh is not installed";
    // The completion system's functions stand in, printing what they are given.
    const std::string script =
        "compset() { print -r -- \"compset $*\"; }\n"
        "_files() { print -r -- \"_files $*\"; }\n"
        "_describe() { print -r -- \"_describe ${(@P)4}\"; }\n"
        "t() { words=(\"$@\"); CURRENT=$#; source '" +
        Script("_corbelle-cli") +
        "'; }\n"
        "t corbelle-cli --layout '" +
        layout +
        "' show ''\n"
        "t corbelle-cli --pair=a\n"
        "t corbelle-cli import 1 ''\n";
    // zsh counts words from 1, so CURRENT is the number of words. The (#i) in the pattern makes
    // the extension match in either case, and compset takes an option's "--name=" off the word
    // before files are matched.
    EXPECT_EQ(RunShell("zsh", files, script),
              U(u8"_describe 0:总表 1:人物 2:空\ncompset -P --*=\n_files -g *.(#i)(grp)\n"
                u8"compset -P --*=\n_files -g *.(#i)(csv|json)\n"));
}

TEST_F(ShellCompletionTest, Fish)
{
    if (!Installed("fish")) GTEST_SKIP() << "fish is not installed";
    // complete -C makes fish itself complete the given line. The blank at its end means that a
    // new, empty word is being completed. For --format=c the answer keeps the option in front of
    // the value.
    const std::string script = "source '" + Script("corbelle-cli.fish") +
                               "'\n"
                               "complete -C'corbelle-cli --layout " +
                               layout +
                               " show '\n"
                               "complete -C'corbelle-cli --pair '\n"
                               "complete -C'corbelle-cli import 1 '\n"
                               "complete -C'corbelle-cli --format=c'\n";
    EXPECT_EQ(RunShell("fish", files, script),
              U(u8"0\t总表\n1\t人物\n2\t空\na.GRP\nb.grp\nsub/\nd.csv\ne.JSON\nsub/\n"
                u8"--format=csv\n"));
}

}  // namespace
}  // namespace corbelle
