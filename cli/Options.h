#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Exchange.h"

namespace corbelle::cli {

// The exit table, for every command (README, "Exit status").
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;
constexpr int kPairsDiffer = 3;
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
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its arguments
    std::vector<std::string> given;  // the options given, by name ("--where")
};

// Throws UsageError.
[[nodiscard]] Options ParseOptions(const std::vector<std::string>& argv);

// The whole usage text, for --help.
[[nodiscard]] std::string UsageText();

}  // namespace corbelle::cli
