// corbelle-cli: every job of the editor from a shell (cli/Cli.h).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace {

// A standard stream started closed would hand its number to the next file
// opened, and output meant for the terminal would land in the user's pair. Each
// closed one gets a stand-in that takes no output, so a write to it fails.
void HoldStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int standIn = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (standIn >= 0 && standIn != fd) {
            ::dup2(standIn, fd);
            ::close(standIn);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    HoldStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return corbelle::cli::RunCli(args, std::cin, std::cout, std::cerr);
}
