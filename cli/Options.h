#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exchange.h"
#include "core/ValueScan.h"

namespace corbelle::cli {

// The exit table, for every command (README, "Exit status").
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;
constexpr int kPairsDiffer = 3;        // diff
constexpr int kLayoutHasProblems = 3;  // lint
constexpr int kWrittenWithWarning = 4;

// Wrong usage: exit 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Encoding { Utf8, Gbk };

struct PairPaths {
    std::filesystem::path data;
    std::filesystem::path index;
};

// Everything the command line gave, options and words alike.
struct Options {
    std::optional<std::filesystem::path> layout;
    std::optional<PairPaths> pair;
    std::optional<PairPaths> out;
    bool json = false;
    Encoding encoding = Encoding::Utf8;
    std::optional<std::string> templ;
    bool numberFirst = false;
    bool force = false;
    std::optional<std::string> where;  // a record filter, in the terminal's encoding
    bool bak = false;
    std::optional<ExchangeFormat> format;
    std::optional<std::string> record;
    std::optional<std::filesystem::path> output;
    bool simplified = false;
    bool fromSimplified = false;
    std::optional<int> scanWidth;  // nothing: any width
    bool text = false;
    std::optional<std::string> scanType;
    std::optional<std::filesystem::path> within;
    std::optional<NarrowRule> narrow;
    bool help = false;
    bool version = false;
    std::optional<std::vector<std::string>> complete;  // --complete: the words to complete
    std::vector<std::string> words;                    // the command and its arguments
    std::vector<std::string> given;                    // the options given, by name ("--where")
};

// What the shell completion offers for an option's value or a command's
// argument.
enum class Completes {
    Nothing,       // free text: a filter, a number
    Choice,        // one of the words of the option's `values` ("csv|json")
    Type,          // a type number of the layout in use, with its name
    LayoutFile,    // any file
    DataFile,      // *.GRP, any case
    IndexFile,     // *.IDX, any case
    ExchangeFile,  // *.csv, *.json
    Words,         // the rest of the line: words of a command line
};

// One option of corbelle-cli, as the parser, --help, the completion and the
// man page know it.
struct OptionEntry {
    std::string_view name;             // "--pair"
    std::string_view values;           // "GRP IDX"; "csv|json" for a choice; "" for a switch
    std::string_view help;             // what it does, one line
    bool global = false;               // every command takes it; else the rows that name it
    std::vector<Completes> completes;  // one per value
    void (*set)(Options&, const std::vector<std::string>& values) = nullptr;

    [[nodiscard]] std::size_t ValueCount() const;
    // "csv|json" as {"csv", "json"}; empty for anything else.
    [[nodiscard]] std::vector<std::string_view> Choices() const;
};

// Every option, in the order --help lists them.
[[nodiscard]] const std::vector<OptionEntry>& OptionTable();
[[nodiscard]] const OptionEntry* FindOption(std::string_view name);

// Throws UsageError. An option's value follows it, as the next word or after
// "=" (--layout=FILE; --pair=GRP IDX).
[[nodiscard]] Options ParseOptions(const std::vector<std::string>& argv);

}  // namespace corbelle::cli
