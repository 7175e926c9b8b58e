/*
 * Builds the --help text by putting fixed paragraphs around rows made from the command and option
 * tables. HelpText goes through the commands once and the options twice, first the global ones and
 * then the others, which UsedBy prefixes with the commands that take them. Row lays out each line
 * in two columns, so a new table entry shows up in the help without a change here.
 */
#include "cli/Help.h"

#include "cli/Command.h"
#include "cli/Options.h"

namespace corbelle::cli {
namespace {

// "  --layout FILE" padded to the help's column, then the help itself, its
// words wrapped within 80 columns; a left side too wide for the column puts
// the help on a line of its own.
std::string Row(const std::string& left, std::string_view help)
{
    constexpr std::size_t kColumn = 28;
    constexpr std::size_t kWidth = 80;
    std::string row = "  " + left;
    std::size_t column = row.size();
    // At least two spaces must part the columns, so a left side of over 24 characters sends the
    // help to the next line. The check also keeps the unsigned `kColumn - column` below from
    // wrapping around. "--layout FILE" ends at column 15 and gets 13 spaces.
    if (column + 2 > kColumn) {
        row += "\n";
        column = 0;
    }
    row += std::string(kColumn - column, ' ');
    column = kColumn;
    bool first = true;
    while (!help.empty()) {
        const std::size_t space = help.find(' ');
        const std::string_view word = help.substr(0, space);
        help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
        // The 1 is the space before the word. A first word is never wrapped, so even one too long
        // for the line leaves no blank row before it.
        if (!first && column + 1 + word.size() > kWidth) {
            row += "\n" + std::string(kColumn, ' ');
            column = kColumn;
        } else if (!first) {
            row += ' ';
            ++column;
        }
        row += word;
        column += word.size();
        first = false;
    }
    return row + "\n";
}

// An option without values is shown by its bare name, with no trailing space to count towards the
// column.
std::string OptionLeft(const OptionEntry& option)
{
    return option.values.empty() ? std::string(option.name)
                                 : std::string(option.name) + " " + std::string(option.values);
}

// "records, export: " in front of a command option's help.
std::string UsedBy(const OptionEntry& option)
{
    // Names appear in the order of the command table, the same order as in the help's command
    // list.
    std::string names;
    for (const CommandEntry& e : Commands()) {
        if (!Takes(e, option)) continue;
        if (!names.empty()) names += ", ";
        names += e.name;
    }
    return names + ": ";
}

}  // namespace

std::string HelpText()
{
    std::string text =
        "usage: corbelle-cli [OPTIONS] COMMAND [ARGS]\n"
        "       corbelle-cli --help | --version\n"
        "Reads and edits a save pair (R*.GRP, R*.IDX) as the Corbelle editor does, with\n"
        "the layout in setting.ini. T is a type number, K a record number, F a slot.\n"
        "\ncommands:\n";
    for (const CommandEntry& e : Commands()) text += Row(Synopsis(e), e.summary);
    text += "\noptions for every command (--option VALUE or --option=VALUE):\n";
    for (const OptionEntry& o : OptionTable())
        if (o.global) text += Row(OptionLeft(o), o.help);
    text += "\noptions of some commands:\n";
    for (const OptionEntry& o : OptionTable())
        if (!o.global) text += Row(OptionLeft(o), UsedBy(o) + std::string(o.help));
    text +=
        "\nA FILE of - is standard input (import) or standard output (export --output).\n"
        "\nexit status, for every command:\n"
        "  0  done\n"
        "  1  refused or failed: nothing written (a command that only reads: also output\n"
        "     that could not be written)\n"
        "  2  wrong usage\n"
        "  3  diff: the compared pairs differ; lint: the layout has problems\n"
        "  4  the pair was written, but with a warning or with output that could not\n"
        "     be written\n";
    return text;
}

}  // namespace corbelle::cli
