// The commands of corbelle-cli, one row each: a new command is a row here and
// its work in the file of its group.

#include <algorithm>
#include <cstdint>

#include "cli/Command.h"

namespace corbelle::cli {

// Rows are filled by position, in the order of CommandEntry's fields. One that stops after its run
// function leaves checkUsage and reads null; one that needs reads but no usage check has to write
// nullptr in between, as "records" does. Command::Run calls run without testing it, so each row
// must supply it. Command::ReadLayoutAndPair tests reads whatever the access, so a row with
// EditsPair must leave it null: the pair would otherwise be read in part and not opened in the
// session.
const std::vector<CommandEntry>& Commands()
{
    // Built at the first call and kept until the program ends, so the pointers FindCommand hands
    // out and the reference Command::Check returns stay valid. Row order also shows in usage
    // errors: OnlyFor joins the names as they stand here, giving "records、export" for --where.
    static const std::vector<CommandEntry> commands = {
        // Reading: cli/ReadingCommands.cpp
        {"types",
         "",
         "the layout's types: number, name, record size, slots (and records, with --pair)",
         0,
         0,
         Access::Layout,
         {},
         &Types,
         nullptr,
         &ReadsNothing},
        {"fields",
         "T",
         "the field table of type T",
         1,
         1,
         Access::Layout,
         {},
         &Fields,
         nullptr,
         &ReadsNothing},
        {"records",
         "T",
         "the record labels of type T",
         1,
         1,
         Access::ReadsPair,
         {"--where"},
         &Records,
         nullptr,
         &RecordsReads},
        {"show",
         "T K",
         "the field lines of record K of type T",
         2,
         2,
         Access::ReadsPair,
         {},
         &Show,
         nullptr,
         &ShowReads},
        {"get",
         "T K F",
         "the value of field F",
         3,
         3,
         Access::ReadsPair,
         {},
         &Get,
         nullptr,
         &GetReads},
        // Editing: cli/EditingCommands.cpp
        {"set",
         "T K F VALUE",
         "store VALUE in field F, as the editor's edit does",
         4,
         4,
         Access::EditsPair,
         {},
         &Set},
        {"assign",
         "T FIRST LAST OP OPERAND F [F ...]",
         "apply OP (+ - x * / = or the full-width forms) with OPERAND to the fields F of "
         "records FIRST to LAST",
         6,
         SIZE_MAX,
         Access::EditsPair,
         {},
         &Assign,
         &CheckAssignUsage},
        {"append",
         "T N",
         "append N copies of a record",
         2,
         2,
         Access::EditsPair,
         {"--template", "--number-first"},
         &Append},
        {"delete",
         "T N",
         "cut N records off the end of type T",
         2,
         2,
         Access::EditsPair,
         {},
         &Delete},
        {"save",
         "",
         "write the pair as read (with --out, a copy)",
         0,
         0,
         Access::EditsPair,
         {},
         &Save},
        // Comparing: cli/CompareCommands.cpp
        {"diff",
         "B.GRP B.IDX",
         "compare with another pair, or with --bak its backup; exit 3 "
         "when they differ",
         0,
         2,
         Access::ReadsItself,
         {"--bak"},
         &Diff,
         &CheckDiffUsage},
        // Exchanging: cli/ExchangeCommands.cpp
        {"export",
         "T",
         "type T (or one record) as CSV or JSON",
         1,
         1,
         Access::ReadsPair,
         {"--format", "--record", "--where", "--output", "--simplified"},
         &Export,
         &CheckExportUsage,
         &ExportReads},
        {"import",
         "T FILE",
         "update and append records of type T from FILE (- for standard "
         "input), every cell checked first",
         2,
         2,
         Access::EditsPair,
         {"--format", "--from-simplified"},
         &Import},
        // Checking the layout: cli/LintCommand.cpp
        {"lint",
         "",
         "check the layout, a line per finding (PATH:LINE:COL: SEVERITY: TEXT [check]); "
         "exit 3 when it has problems",
         0,
         0,
         Access::Checks,
         {},
         &Lint},
        // Finding a value: cli/ScanCommands.cpp
        {"scan",
         "VALUE",
         "list every place of the pair holding VALUE; with --within, narrow an earlier result",
         0,
         1,
         Access::ReadsItself,
         {"--width", "--text", "--type", "--within", "--changed", "--unchanged", "--increased",
          "--decreased"},
         &Scan,
         &CheckScanUsage},
    };
    return commands;
}

// Matches the whole name, case included, in table order, so the first of two rows with one name
// would win. An unknown name gives null, which Command::Check's lookup turns into a UsageError.
const CommandEntry* FindCommand(std::string_view name)
{
    for (const CommandEntry& e : Commands())
        if (e.name == name) return &e;
    return nullptr;
}

bool Takes(const CommandEntry& entry, const OptionEntry& option)
{
    // A global option goes with any command, except that --out needs one that edits: true for
    // "set", false for "get".
    if (option.global) return option.name != "--out" || entry.access == Access::EditsPair;
    // Compared by text, so a row must spell an option, dashes included, exactly as its OptionEntry
    // does; otherwise Command::Check refuses it for that command.
    return std::find(entry.options.begin(), entry.options.end(), option.name) !=
           entry.options.end();
}

// Command::Check puts this line into the error for a wrong number of arguments. Global options are
// left out, since the loop covers just the row's own.
std::string Synopsis(const CommandEntry& entry)
{
    std::string line(entry.name);
    // The test avoids a trailing blank: "save" stays "save", while "delete" becomes "delete T N".
    if (!entry.arguments.empty()) line += " " + std::string(entry.arguments);
    for (const std::string_view name : entry.options) {
        const OptionEntry* option = FindOption(name);
        line += " [" + std::string(name);
        // An option with no values text, or one FindOption does not know, is shown as its bare
        // name in brackets.
        if (option && !option->values.empty()) line += " " + std::string(option->values);
        line += "]";
    }
    return line;
}

}  // namespace corbelle::cli
