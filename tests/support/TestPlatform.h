#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the suites need of the system beyond the file layer, one definition per
// system (tests/support/TestPlatform.cpp).
namespace corbelle::test {

// A new folder of this process's own under `base`, named `prefix` and a
// unique suffix; throws when none can be made.
[[nodiscard]] std::filesystem::path MakeUniqueDir(const std::filesystem::path& base,
                                                  std::string_view prefix);

// Ends the process at once, as a power cut or SIGKILL would: no destructor,
// no flush, no exit handler runs. On Windows the process's exit code is then
// kKilledExitCode (TerminateProcess), as a shell shows one killed by SIGKILL.
[[noreturn]] void DieAbruptly();
inline constexpr unsigned kKilledExitCode = 137;

// Runs `program` with `arguments` (UTF-8, each passed as one argument
// whatever it holds) and waits for it: its exit status, or -1 where it could
// not be started or did not exit (a POSIX signal).
[[nodiscard]] int RunProgram(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments);

}  // namespace corbelle::test
