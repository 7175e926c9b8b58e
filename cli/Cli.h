#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corbelle::cli {

// corbelle-cli as a function: `args` are the arguments after the program's
// name; `in` is what `-` reads (import T -), listings and results go to `out`,
// the editor's messages, refusals and usage errors to `err`. Answers the exit status: 0 done; 1
// refused or failed, nothing written; 2 wrong usage; 3 the compared pairs differ; 4 the pair was
// written, but with a warning or with output that `out` did not take. Never
// throws.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                         std::ostream& err);
// The same with nothing on standard input.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err);

}  // namespace corbelle::cli
