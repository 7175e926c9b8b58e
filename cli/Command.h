#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/Options.h"
#include "cli/Terminal.h"
#include "core/Document.h"
#include "core/EditSession.h"
#include "core/SavePair.h"

namespace corbelle::cli {

class Command;

// What a command does with the pair before its own work starts.
enum class Access {
    Layout,       // the layout alone; a pair given with --pair is read too
    ReadsPair,    // reads the pair
    ReadsItself,  // needs --pair but reads it itself, as it goes
    EditsPair,    // locks, reads and writes the pair (or the --out pair)
    Checks,       // reads the layout (and a pair given with --pair) itself
};

// One command of corbelle-cli: a row of the table in cli/CommandTable.cpp,
// its work in the file of its group.
struct CommandEntry {
    std::string_view name;
    // As the usage shows them: "T K F VALUE". The completion offers type
    // numbers for T, .csv/.json files for FILE, data and index files for
    // names ending in .GRP and .IDX.
    std::string_view arguments;
    std::string_view summary;  // what it does, one line for --help
    std::size_t minArgs = 0;
    std::size_t maxArgs = 0;
    Access access = Access::ReadsPair;
    std::vector<std::string_view> options;  // its own options, beside the global ones
    // Answers the exit status: kDone, or kFailed / kPairsDiffer without throwing.
    int (*run)(Command&) = nullptr;
    // Usage rules among its own arguments and options; throws UsageError.
    void (*checkUsage)(const Options&, const std::vector<std::string>& args) = nullptr;
    // For a command that reads the pair without writing it: the parts of
    // the pair it shows, read before it runs (the rest of each block stays
    // zero and unread). Null: the pair is read whole. While it reads, the
    // document is the reader's (PartialPair::Doc), not Command::Doc. An
    // argument it cannot make sense of is left for the command's own run to
    // refuse.
    void (*reads)(const Command&, PartialPair&) = nullptr;
};

// Every command, in the order --help lists them.
[[nodiscard]] const std::vector<CommandEntry>& Commands();
[[nodiscard]] const CommandEntry* FindCommand(std::string_view name);
// The command with its arguments and options: "records T [--where EXPR]".
[[nodiscard]] std::string Synopsis(const CommandEntry& entry);
// Whether the command takes the option (a global one, or one its row names).
[[nodiscard]] bool Takes(const CommandEntry& entry, const OptionEntry& option);

// One run of one command: the options, the session holding the document,
// the locks taken, and what the run wrote.
class Command {
public:
    Command(Options options, std::istream& in, std::ostream& out, std::ostream& err,
            const RunSetup& setup = {});

    // Checks the usage, reads what the command needs and runs it; throws
    // UsageError, Refusal, ImportRefused or Error.
    [[nodiscard]] int Run();
    [[nodiscard]] bool Wrote() const { return m_wrote; }

    // For the commands' own files.
    [[nodiscard]] const Options& Given() const { return m_o; }
    [[nodiscard]] const Terminal& Out() const { return m_terminal; }
    // What `-` reads.
    [[nodiscard]] std::istream& In() { return m_in; }
    [[nodiscard]] const Document& Doc() const { return m_session.Doc(); }
    [[nodiscard]] EditSession& Session() { return m_session; }
    [[nodiscard]] ErrorStreamMessages& ReadMessages() { return m_readMessages; }
    [[nodiscard]] const std::string& Arg(std::size_t i) const { return m_args[i]; }
    [[nodiscard]] std::size_t ArgCount() const { return m_args.size(); }
    // The lock of the --pair pair, when this run holds it.
    [[nodiscard]] const PairLock& PairLockHeld() const { return m_pairLock; }

    // Argument i as an integer by the integer rule.
    [[nodiscard]] int Number(std::size_t i) const;
    // Argument i as a type of the layout; throws Error for one it does not have.
    [[nodiscard]] int TypeArgument(std::size_t i) const;
    // The records of type t that --where selects; a filter that does not
    // parse is refused with the place it fails marked under it.
    [[nodiscard]] std::vector<int> Where(int t) const;
    // The reference fields of type t whose targets' labels --where compares
    // (none when it does not parse).
    [[nodiscard]] std::vector<int> WhereTargetLabels(const Document& doc, int t) const;
    void Printed(const std::vector<std::string>& lines) const;

    // An edit that was refused or failed has changed nothing: write nothing.
    static void ThrowUnlessDone(const EditOutcome& outcome);
    // Writes the edited pair, then prints `message`.
    void Finish(const EditOutcome& outcome);
    void Written(const std::string& message);
    [[nodiscard]] int Status() const { return m_warned ? kWrittenWithWarning : kDone; }

private:
    const CommandEntry& Check() const;
    void TakeLocks();
    bool Read(const CommandEntry& entry);
    bool ReadLayoutAndPair(const CommandEntry& entry);
    bool ReadParts(const CommandEntry& entry);

    Options m_o;
    RunSetup m_setup;
    std::istream& m_in;
    Terminal m_terminal;
    ErrorStreamMessages m_readMessages;
    EditSession m_session;
    std::vector<std::string> m_args;
    PairLock m_pairLock;
    PairLock m_outLock;
    bool m_wrote = false;
    bool m_warned = false;
};

// The commands, by group: cli/ReadingCommands.cpp, cli/EditingCommands.cpp,
// cli/CompareCommands.cpp, cli/ExchangeCommands.cpp.
int Types(Command& c);
// What each reading command reads of the pair, for its row.
void ReadsNothing(const Command& c, PartialPair& pair);
void RecordsReads(const Command& c, PartialPair& pair);
void ShowReads(const Command& c, PartialPair& pair);
void GetReads(const Command& c, PartialPair& pair);
void ExportReads(const Command& c, PartialPair& pair);
int Fields(Command& c);
int Records(Command& c);
int Show(Command& c);
int Get(Command& c);
int Set(Command& c);
int Assign(Command& c);
void CheckAssignUsage(const Options& o, const std::vector<std::string>& args);
int Append(Command& c);
int Delete(Command& c);
int Save(Command& c);
int Diff(Command& c);
void CheckDiffUsage(const Options& o, const std::vector<std::string>& args);
int Export(Command& c);
void CheckExportUsage(const Options& o, const std::vector<std::string>& args);
int Import(Command& c);
// cli/LintCommand.cpp
int Lint(Command& c);
int Scan(Command& c);
void CheckScanUsage(const Options& o, const std::vector<std::string>& args);

}  // namespace corbelle::cli
