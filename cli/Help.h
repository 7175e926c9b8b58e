#pragma once

#include <string>

namespace corbelle::cli {

// What --help prints: every command and option with a line of what it does,
// made from the tables the parser runs on.
[[nodiscard]] std::string HelpText();

// The line after a usage error's own, in UTF-8.
inline constexpr const char* kTryHelp = "用 corbelle-cli --help 查看用法。";

}  // namespace corbelle::cli
