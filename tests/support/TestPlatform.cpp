/*
 * Makes scratch folders, ends the process without cleanup and runs child programs, once with Win32
 * calls and once with POSIX ones. The two branches offer the same three functions, so callers need
 * no conditionals. They differ in how an abrupt death looks to RunProgram: kKilledExitCode on
 * Windows, -1 on POSIX.
 */
#include "tests/support/TestPlatform.h"

#include <stdexcept>
#include <string>

#include "core/Platform.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

extern char** environ;
#endif

namespace corbelle::test {

#ifdef _WIN32

std::filesystem::path MakeUniqueDir(const std::filesystem::path& base, std::string_view prefix)
{
    // CreateDirectoryW fails on an existing name, so the first name it makes
    // is this process's alone.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter separates calls within the process; the tick count makes a clash with
        // folders left under a reused process id unlikely.
        const std::string name = std::string(prefix) + std::to_string(::GetCurrentProcessId()) +
                                 "-" + std::to_string(counter++) + "-" +
                                 std::to_string(::GetTickCount64() % 100000);
        const std::filesystem::path path = base / name;
        if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
        // Only a taken name is worth another try; a missing base, say, would fail each time.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

void DieAbruptly()
{
    ::TerminateProcess(::GetCurrentProcess(), kKilledExitCode);
    // Never returns, as [[noreturn]] demands.
    for (;;) ::Sleep(INFINITE);
}

namespace {

// One argument as the C runtime's command-line parser reads it back: in
// quotes, a quote escaped, and backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The parser halves backslashes before a quote, so one backslash and a quote become three
        // backslashes and the quote, while the one in a\b stays single.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::wstring line = Quoted(program.wstring());
    for (const std::string& argument : arguments)
        line += L" " + Quoted(PathFromUtf8(argument).wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the line's first quoted part.
    // CreateProcessW may write to the line, hence the mutable buffer.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return -1;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

#else

std::filesystem::path MakeUniqueDir(const std::filesystem::path& base, std::string_view prefix)
{
    // mkdtemp replaces the six X's in place, so the string then holds the folder's real name.
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void DieAbruptly()
{
    std::raise(SIGKILL);
    std::abort();
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::string path = program.string();
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv{path.data()};
    // argv points into path and texts, so neither may change until the spawn is done.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#endif

}  // namespace corbelle::test
