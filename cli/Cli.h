#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corbelle {
class FileSystem;
}

namespace corbelle::cli {

// What a test changes about a run: the file layer the pair is read through
// (the system's when null), and whether a reading command reads the pair
// whole, as an edit does, instead of the parts it shows.
struct RunSetup {
    FileSystem* files = nullptr;
    bool wholePair = false;
};

// corbelle-cli as a function: `args` are the arguments after the program's
// name; `in` is what `-` reads (import T -), listings and results go to `out`,
// the editor's messages, refusals and usage errors to `err`. Answers the exit status: 0 done; 1
// refused or failed, nothing written; 2 wrong usage; 3 the compared pairs differ; 4 the pair was
// written, but with a warning or with output that `out` did not take. Never
// throws.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                         std::ostream& err);
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                         std::ostream& err, const RunSetup& setup);
// The same with nothing on standard input.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err);

}  // namespace corbelle::cli
