#include "tests/support/TestPlatform.h"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <csignal>
#include <cstdlib>
#endif

namespace corbelle::test {

#ifdef _WIN32

std::filesystem::path MakeUniqueDir(const std::filesystem::path& base, std::string_view prefix)
{
    // CreateDirectoryW fails on an existing name, so the first name it makes
    // is this process's alone.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = std::string(prefix) + std::to_string(::GetCurrentProcessId()) +
                                 "-" + std::to_string(counter++) + "-" +
                                 std::to_string(::GetTickCount64() % 100000);
        const std::filesystem::path path = base / name;
        if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

void DieAbruptly()
{
    ::TerminateProcess(::GetCurrentProcess(), kKilledExitCode);
    for (;;) ::Sleep(INFINITE);
}

#else

std::filesystem::path MakeUniqueDir(const std::filesystem::path& base, std::string_view prefix)
{
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void DieAbruptly()
{
    std::raise(SIGKILL);
    std::abort();
}

#endif

}  // namespace corbelle::test
