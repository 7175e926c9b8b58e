// corbelle-cli: every job of the editor from a shell (cli/Cli.h).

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
    return corbelle::cli::RunCli(args, std::cin, std::cout, std::cerr);
}
