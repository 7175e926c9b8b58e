// The commands of corbelle-cli, one row each: a new command is a row here and
// its work in the file of its group.

#include <cstdint>

#include "cli/Command.h"

namespace corbelle::cli {

const std::vector<CommandEntry>& Commands()
{
    static const std::vector<CommandEntry> commands = {
        // Reading: cli/ReadingCommands.cpp
        {"types", "", 0, 0, Access::Layout, {}, &Types},
        {"fields", "T", 1, 1, Access::Layout, {}, &Fields},
        {"records", "T", 1, 1, Access::ReadsPair, {"--where"}, &Records},
        {"show", "T K", 2, 2, Access::ReadsPair, {}, &Show},
        {"get", "T K F", 3, 3, Access::ReadsPair, {}, &Get},
        // Editing: cli/EditingCommands.cpp
        {"set", "T K F VALUE", 4, 4, Access::EditsPair, {}, &Set},
        {"assign",
         "T FIRST LAST OP OPERAND F [F ...]",
         6,
         SIZE_MAX,
         Access::EditsPair,
         {},
         &Assign},
        {"append", "T N", 2, 2, Access::EditsPair, {"--template", "--number-first"}, &Append},
        {"delete", "T N", 2, 2, Access::EditsPair, {}, &Delete},
        {"save", "", 0, 0, Access::EditsPair, {}, &Save},
        // Comparing: cli/CompareCommands.cpp
        {"diff", "B.GRP B.IDX", 0, 2, Access::ReadsItself, {"--bak"}, &Diff, &CheckDiffUsage},
        // Exchanging: cli/ExchangeCommands.cpp
        {"export",
         "T",
         1,
         1,
         Access::ReadsPair,
         {"--format", "--record", "--where", "--output", "--simplified"},
         &Export,
         &CheckExportUsage},
        {"import", "T FILE", 2, 2, Access::EditsPair, {"--format", "--from-simplified"}, &Import},
    };
    return commands;
}

}  // namespace corbelle::cli
