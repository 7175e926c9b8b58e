// corbelle-cli: every job of the editor from a shell (cli/Cli.h).

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Platform.h"

int main(int argc, char** argv)
{
    // A standard stream started closed would hand its number to the next file
    // opened, and output meant for the terminal would land in the user's pair.
    corbelle::PrepareStandardStreams();
    const std::vector<std::string> args = corbelle::ProgramArguments(argc, argv);
#ifdef SIGPIPE
    // A closed pipe is a write that fails, reported by the exit table (1, or 4
    // when the pair was written), not a signal that ends the run unseen.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return corbelle::cli::RunCli(args, std::cin, std::cout, std::cerr);
}
