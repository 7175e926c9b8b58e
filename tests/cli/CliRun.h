#pragma once

// The command line's logic run in process, for the suites of corbelle-cli.

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace corbelle::test {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line's logic in process with `args`.
inline CliResult Cli(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.status = cli::RunCli(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The same with `input` on standard input.
inline CliResult Cli(const std::vector<std::string>& args, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.status = cli::RunCli(args, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A UTF-8 literal as the std::string the command line takes and prints.
inline std::string U(const char8_t* utf8)
{
    return reinterpret_cast<const char*>(utf8);
}

}  // namespace corbelle::test
