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
