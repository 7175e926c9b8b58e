#include "core/Profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/Encoding.h"

namespace corbelle {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\x1A';
}
bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
bool IsLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// The offset of the first CR or LF at or after `pos`, or the size: eight bytes
// at a time, a byte equal to CR or LF found by the carry-free zero-byte test.
std::size_t LineEnd(std::string_view bytes, std::size_t pos)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    while (pos + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + pos, 8);
        if (zeroByte(word ^ (kOnes * '\n')) | zeroByte(word ^ (kOnes * '\r'))) break;
        pos += 8;
    }
    while (pos < bytes.size() && !IsLineEnd(bytes[pos])) ++pos;
    return pos;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII case folding that leaves the second byte of a GBK character alone:
// that byte may fall in A-Z.
std::string Fold(std::string_view name)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(out[i]))
            ++i;
        else if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

// The longest prefix of at most kValueLimit bytes that ends on a character boundary.
std::string_view Cut(std::string_view value)
{
    if (value.size() <= Profile::kValueLimit) return value;
    std::size_t end = 0;
    while (end < value.size()) {
        const std::size_t next = end + (IsLeadByte(value[end]) ? 2 : 1);
        if (next > Profile::kValueLimit) break;
        end = next;
    }
    return value.substr(0, end);
}

// Windows hands a value back as a C string: it ends at its first NUL.
std::string_view UpToNul(std::string_view value)
{
    return value.substr(0, std::min(value.find('\0'), value.size()));
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Position of the last ']' that is a character of its own, or npos.
std::size_t LastCloseBracket(std::string_view line)
{
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (IsLeadByte(line[i]))
            ++i;
        else if (line[i] == ']')
            found = i;
    }
    return found;
}

}  // namespace

Profile::Line Profile::NextLine(std::string_view bytes, std::size_t& pos)
{
    while (pos < bytes.size() && IsLineEnd(bytes[pos])) ++pos;
    Line out;
    out.start = pos;
    const std::size_t end = LineEnd(bytes, pos);
    const std::string_view line = Trim(bytes.substr(pos, end - pos));
    pos = end;

    if (line.empty() || line.front() == ';') return out;
    if (line.front() == '[') {
        const std::size_t close = LastCloseBracket(line);
        if (close != std::string_view::npos) {
            out.kind = Line::Header;
            out.name = Trim(line.substr(1, close - 1));
            return out;
        }
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        out.kind = Line::Plain;
        out.name = line;
        return out;
    }
    out.kind = Line::Key;
    out.name = Trim(line.substr(0, equals));
    out.value = Cut(UpToNul(Unquote(Trim(line.substr(equals + 1)))));
    return out;
}

std::size_t Profile::LineEndAt(std::string_view bytes, std::size_t start)
{
    return LineEnd(bytes, start);
}

std::uint32_t ProfileRecord::Line(std::size_t i) const
{
    const std::size_t from = i / kLineEvery * kLineEvery;
    std::uint32_t line = m_lines[i / kLineEvery];
    // Line ends between the two entries' starts; a CR LF pair is one, and
    // an entry starts after its line ends, never between a CR and its LF.
    const std::size_t end = m_entries[i].start;
    for (std::size_t pos = m_entries[from].start; pos < end; ++pos) {
        pos = LineEnd(m_bytes, pos);
        if (pos >= end) break;
        if (m_bytes[pos] == '\n' || pos + 1 == m_bytes.size() || m_bytes[pos + 1] != '\n') ++line;
    }
    return line;
}

std::uint32_t ProfileRecord::Column(std::size_t offset) const
{
    offset = std::min(offset, m_bytes.size());
    std::size_t from = offset;
    while (from > 0 && !IsLineEnd(m_bytes[from - 1])) --from;
    return static_cast<std::uint32_t>(offset - from + 1);
}

bool Profile::SameName(std::string_view a, std::string_view b)
{
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(a[i])) {
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1])) return false;
            ++i;
            continue;
        }
        if (IsLeadByte(b[i])) return false;
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Profile Profile::FromBytes(std::string_view bytes)
{
    std::string unicodeText;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        unicodeText = Utf16LeToGbk(bytes.substr(2));
        bytes = unicodeText;
    }

    Profile profile;
    Section* current = nullptr;  // null before the first header and in a repeated section
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Line line = NextLine(bytes, pos);
        if (line.kind == Line::Header) {
            auto [it, fresh] = profile.m_sections.try_emplace(Fold(line.name));
            current = fresh ? &it->second : nullptr;
        } else if (line.kind == Line::Key && current) {
            current->try_emplace(Fold(line.name), line.value);
        }
    }
    return profile;
}

Profile Profile::FromFile(const std::filesystem::path& path)
{
    return ReadFile(path).value_or(Profile{});
}

std::optional<Profile> Profile::ReadFile(const std::filesystem::path& path)
{
    std::string bytes;
    if (ReadBytes(path, bytes) != FileBytes::Read) return std::nullopt;
    return FromBytes(bytes);
}

Profile::FileBytes Profile::ReadBytes(const std::filesystem::path& path, std::string& bytes)
{
    bytes.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return FileBytes::Unreadable;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return FileBytes::Unreadable;
    if (size > kFileLimit) return FileBytes::TooLarge;

    std::ifstream in(path, std::ios::binary);
    if (!in) return FileBytes::Unreadable;
    // Read no more than the limit even if the file grows meanwhile.
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        std::string gbk = Utf16LeToGbk(std::string_view(bytes).substr(2));
        bytes = std::move(gbk);  // the UTF-16 bytes are released here
    }
    return FileBytes::Read;
}

std::optional<std::string> Profile::Find(std::string_view section, std::string_view key) const
{
    const auto s = m_sections.find(Fold(Trim(section)));
    if (s == m_sections.end()) return std::nullopt;
    const auto k = s->second.find(Fold(Trim(key)));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const
{
    if (auto value = Find(section, key)) return *std::move(value);
    while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
    return std::string(Cut(defaultValue));
}

}  // namespace corbelle
