#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corbelle {

// An INI file read the way Windows' GetPrivateProfileStringA reads it: bytes
// in, bytes out, names compared case-insensitively, the first key and the
// first section of a name winning, values cut to 2047 bytes.
class Profile {
public:
    static constexpr std::size_t kValueLimit = 2047;

    [[nodiscard]] static Profile FromBytes(std::string_view bytes);
    // An unreadable file reads as one without sections.
    [[nodiscard]] static Profile FromFile(const std::filesystem::path& path);
    // Nothing when the file cannot be read: missing, not a regular file, too
    // large, or not to be opened.
    [[nodiscard]] static std::optional<Profile> ReadFile(const std::filesystem::path& path);

    // Larger files are refused outright rather than read into memory.
    static constexpr std::uintmax_t kFileLimit = std::uintmax_t{256} << 20;

    enum class FileBytes { Read, Unreadable, TooLarge };
    // The bytes of a file of at most kFileLimit bytes, a UTF-16LE file (with
    // its byte order mark) turned into GBK. Unreadable: missing, not a regular
    // file, or not to be opened.
    static FileBytes ReadBytes(const std::filesystem::path& path, std::string& bytes);

    // One line of the file as the reader sees it: a section header (`name`),
    // a key line (`name` = key, `value` as Find returns it), or neither.
    struct Line {
        enum Kind { Other, Header, Key } kind = Other;
        std::string_view name;
        std::string_view value;
        std::size_t start = 0;  // offset of the line in the bytes
    };
    // The line at `pos`, skipping line ends before it; `pos` moves past it.
    // Reads nothing at the end of the bytes (kind Other, pos unchanged).
    static Line NextLine(std::string_view bytes, std::size_t& pos);
    // Whether two names are the same for the reader (blanks around them and
    // ASCII case aside).
    static bool SameName(std::string_view a, std::string_view b);

    // The value, or nothing when the file, the section or the key is missing.
    [[nodiscard]] std::optional<std::string> Find(std::string_view section,
                                                  std::string_view key) const;
    // The value, or the default (trailing blanks removed) when missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;

private:
    using Section = std::unordered_map<std::string, std::string>;  // folded key -> value
    std::unordered_map<std::string, Section> m_sections;           // folded name -> keys
};

}  // namespace corbelle
