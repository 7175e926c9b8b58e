#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the program asks of the running system besides its files (those go
// through core/FileSystem.h): arguments, standard streams, well-known folders
// and page memory. One implementation per system, chosen by the build:
// core/PosixPlatform.cpp and core/WindowsPlatform.cpp.
namespace corbelle {

// The program's arguments after its own name, in UTF-8 whatever the system's
// code page.
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard streams safe to write to and byte-exact: a stream that
// started closed gets a stand-in that takes no output (so a file opened later
// cannot take its number), output is written as given (no line-end
// translation), and a console shows it as UTF-8.
void PrepareStandardStreams();

// The value of an environment variable as UTF-8, or empty when unset.
[[nodiscard]] std::string EnvironmentText(const char* name);

// The per-user folder applications keep their files in where the system has
// one of its own (%APPDATA%); empty where the XDG rules apply instead.
[[nodiscard]] std::filesystem::path UserAppDataDir();

// The folder of OpenCC's configurations and dictionaries.
[[nodiscard]] std::filesystem::path OpenccDataDir();

// The permission bits a new file gets from the process (0666 less the umask).
[[nodiscard]] unsigned NewFileMode();

// Zeroed, page-aligned memory straight from the system, for buffers of tens
// of megabytes; nullptr when the system has none.
[[nodiscard]] void* AllocatePages(std::size_t bytes);
void FreePages(void* pages, std::size_t bytes);
// Asks for huge pages under the whole pages of a buffer about to be filled,
// where the system offers them; only a hint.
void AdviseHugePages(void* data, std::size_t bytes);

// Paths to and from UTF-8 text. A plain std::string given to
// std::filesystem::path is read in the system's narrow encoding, which on
// Windows is not UTF-8; these go through char8_t on every system.
[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
[[nodiscard]] inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace corbelle
