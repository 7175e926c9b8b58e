#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "core/Layout.h"
#include "core/Platform.h"

namespace corbelle {

namespace {

std::string Utf8(const wchar_t* text, int length)
{
    if (length == 0) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**)
{
    // The narrow argv is in the ANSI code page, which turns most Chinese into
    // '?': the wide command line holds what was typed.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    ::LocalFree(wide);
    return arguments;
}

void PrepareStandardStreams()
{
    // A stream without a handle has no CRT number to hand on to a file the
    // file layer opens (it works with handles of its own), so only the
    // translation of line ends and the console's code page need setting.
    for (FILE* stream : {stdin, stdout, stderr}) {
        const int fd = _fileno(stream);
        if (fd >= 0) (void)_setmode(fd, _O_BINARY);
    }
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

std::string EnvironmentText(const char* name)
{
    const std::wstring wideName = PathFromUtf8(name).native();
    const wchar_t* value = _wgetenv(wideName.c_str());
    return value ? Utf8(value, static_cast<int>(std::wcslen(value))) : std::string();
}

std::filesystem::path UserAppDataDir()
{
    const wchar_t* value = _wgetenv(L"APPDATA");
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path OpenccDataDir()
{
    // Shipped in a folder beside the programs, wherever they were unpacked.
    return ExecutableDir() / "opencc";
}

std::filesystem::path ExecutableDir()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) {
            std::error_code ec;
            return std::filesystem::current_path(ec);
        }
        if (got < buffer.size()) {
            buffer.resize(got);
            return std::filesystem::path(buffer).parent_path();
        }
        // Cut short: try again with room to spare (paths may reach 32767).
        if (buffer.size() >= 32768) {
            std::error_code ec;
            return std::filesystem::current_path(ec);
        }
        buffer.resize(buffer.size() * 2);
    }
}

unsigned NewFileMode()
{
    return 0666;
}

void* AllocatePages(std::size_t bytes)
{
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void AdviseHugePages(void*, std::size_t)
{
    // Large pages need a privilege users do not have: nothing to ask for.
}

void FreePages(void* pages, std::size_t)
{
    if (pages) ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace corbelle
