#pragma once

#include <string>

namespace corbelle::cli {

// What --help prints: every command and option with a line of what it does,
// made from the tables the parser runs on.
[[nodiscard]] std::string HelpText();

// The line after a usage error's own.
inline constexpr const char* kTryHelp = "Try 'corbelle-cli --help'";

}  // namespace corbelle::cli
