#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // a key line (`name` = key, `value` as Find returns it), a line of text
    // that is neither (no '=', or a '[' without ']'), or a blank line or
    // comment (Other).
    struct Line {
        enum Kind { Other, Header, Key, Plain } kind = Other;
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

    // The offset of the first byte past the line that starts at `start`.
    static std::size_t LineEndAt(std::string_view bytes, std::size_t start);

private:
    using Section = std::unordered_map<std::string, std::string>;  // folded key -> value
    std::unordered_map<std::string, Section> m_sections;           // folded name -> keys
};

// Every section header, key line and plain line of a file, in file order,
// found in one pass of Profile::NextLine, each with the line it stands on as
// editors number lines (CRLF, LF and CR each end one line; blank lines
// count). Whoever reads the file and whoever reports on it use the one
// record, so that they agree on what it says and where it says it.
class ProfileRecord {
public:
    // Four bytes a line, so that a file of millions of short lines costs
    // little more than itself; line numbers are kept for every 64th entry
    // and counted from there.
    struct Entry {
        std::uint32_t start : 28;  // offset of the line's first byte (after its indent)
        std::uint32_t tag : 3;     // what the caller made of the line
    };
    static_assert(Profile::kFileLimit <= std::uintmax_t{1} << 28, "offsets past 28 bits");
    static constexpr unsigned kTags = 8;
    static constexpr std::size_t kLineEvery = 64;

    ProfileRecord() = default;
    // `tag(line, index)` is called for each line as it is recorded and
    // returns the entry's tag (below kTags).
    template <class Tag>
    ProfileRecord(std::string_view bytes, Tag&& tag);

    std::string_view Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_entries.size(); }
    const Entry& operator[](std::size_t i) const { return m_entries[i]; }
    // The line of entry i, read again.
    Profile::Line LineAt(std::size_t i) const
    {
        std::size_t pos = m_entries[i].start;
        return Profile::NextLine(m_bytes, pos);
    }
    // The 1-based line of entry i.
    std::uint32_t Line(std::size_t i) const;
    // The 1-based byte column of `offset` within its line.
    std::uint32_t Column(std::size_t offset) const;

private:
    std::string_view m_bytes;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_lines;  // the line of every kLineEvery-th entry
};

template <class Tag>
ProfileRecord::ProfileRecord(std::string_view bytes, Tag&& tag) : m_bytes(bytes)
{
    std::uint32_t line = 1;
    for (std::size_t pos = 0; pos < bytes.size();) {
        // Line ends before the line: a CR LF pair is one.
        while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) {
            if (bytes[pos] == '\n' || pos + 1 == bytes.size() || bytes[pos + 1] != '\n') ++line;
            ++pos;
        }
        const Profile::Line read = Profile::NextLine(bytes, pos);
        if (read.kind == Profile::Line::Other) continue;
        std::size_t start = read.start;
        while (start < bytes.size() &&
               (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\x1A'))
            ++start;
        const auto index = m_entries.size();
        if (index % kLineEvery == 0) m_lines.push_back(line);
        m_entries.push_back({static_cast<std::uint32_t>(start), 0});
        m_entries.back().tag = static_cast<unsigned>(tag(read, index)) & (kTags - 1);
    }
}

}  // namespace corbelle
