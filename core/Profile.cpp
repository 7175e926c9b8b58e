#include "core/Profile.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/Encoding.h"

namespace corbelle {

namespace {

// Larger layouts are refused outright rather than read into memory.
constexpr std::uintmax_t kFileLimit = 256u << 20;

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

Profile Profile::FromBytes(std::string_view bytes)
{
    std::string unicodeText;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        unicodeText = Utf16LeToGbk(bytes.substr(2));
        bytes = unicodeText;
    }

    Profile profile;
    Section* current = nullptr;  // null before the first header and in a repeated section
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        while (pos < bytes.size() && IsLineEnd(bytes[pos])) ++pos;
        std::size_t end = pos;
        while (end < bytes.size() && !IsLineEnd(bytes[end])) ++end;
        const std::string_view line = Trim(bytes.substr(pos, end - pos));
        pos = end;

        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = LastCloseBracket(line);
            if (close != std::string_view::npos) {
                auto [it, fresh] =
                    profile.m_sections.try_emplace(Fold(Trim(line.substr(1, close - 1))));
                current = fresh ? &it->second : nullptr;
                continue;
            }
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !current) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Cut(UpToNul(Unquote(Trim(line.substr(equals + 1)))));
        current->try_emplace(Fold(key), value);
    }
    return profile;
}

Profile Profile::FromFile(const std::filesystem::path& path)
{
    return ReadFile(path).value_or(Profile{});
}

std::optional<Profile> Profile::ReadFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kFileLimit) return std::nullopt;

    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Read no more than the limit even if the file grows meanwhile.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return FromBytes(bytes);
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
