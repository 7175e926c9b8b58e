#include "core/Layout.h"

#include <unistd.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/IntegerRule.h"
#include "core/Profile.h"

namespace corbelle {

namespace {

constexpr std::string_view kSection = "R_Modify";

// Splits a data line on blanks with '"' as the quote: codes 1 to 32 separate tokens; a token that
// starts with '"' runs to the matching quote, "" standing for one quote.
std::vector<std::string> Tokenise(std::string_view line)
{
    std::vector<std::string> tokens;
    auto isBlank = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 32;
    };
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    while (i < line.size() && line[i] != '\0') {
        std::string token;
        if (line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        token.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.push_back(line[i++]);
            }
        } else {
            while (i < line.size() && static_cast<unsigned char>(line[i]) > 32)
                token.push_back(line[i++]);
        }
        tokens.push_back(std::move(token));
        while (i < line.size() && isBlank(line[i])) ++i;
    }
    return tokens;
}

// The integer keys: "0x…" of more than two characters is hexadecimal, the
// rest goes through the integer rule, and anything unreadable is 0.
std::int32_t IntegerKey(const Profile& profile, const std::string& key)
{
    const std::string text = profile.GetString(kSection, key, "0");
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return TryParseInteger("$" + text.substr(2)).value_or(0);
    return TryParseInteger(text).value_or(0);
}

// The data lines of one type, each tokenised once, looked up also past K
// (a group may reach there).
class DataLines {
public:
    DataLines(const Profile& profile, int t) : m_profile(profile), m_type(t) {}

    const std::vector<std::string>& Line(std::int64_t k)
    {
        auto it = m_lines.find(k);
        if (it == m_lines.end()) {
            const std::string key =
                "data(" + std::to_string(m_type) + "," + std::to_string(k) + ")";
            it = m_lines.emplace(k, Tokenise(m_profile.GetString(kSection, key, ""))).first;
        }
        return it->second;
    }

    const std::string& Token(std::int64_t k, std::size_t i)
    {
        const auto& tokens = Line(k);
        if (i >= tokens.size()) throw Error("List index out of bounds (" + std::to_string(i) + ")");
        return tokens[i];
    }

    std::int32_t Integer(std::int64_t k, std::size_t i) { return ParseInteger(Token(k, i)); }

private:
    const Profile& m_profile;
    int m_type;
    std::map<std::int64_t, std::vector<std::string>> m_lines;
};

void RefuseType(Document& doc, int t, Messages& messages)
{
    doc.RecordSizes[t] = 0;
    doc.FieldTables[t].clear();
    doc.FieldTables[t].shrink_to_fit();
    messages.Show("Invalid length of Type: " + std::to_string(t));
}

// Reads the field of data line `line` into `slot` at `offset`. A group member
// takes its description before its name, so a member line that lacks both
// reports the description's token as the missing one.
void PlaceField(DataLines& lines, std::int64_t line, TInfo& slot, std::int64_t offset,
                const std::optional<std::string>& memberSuffix)
{
    slot.Size = lines.Integer(line, 2);
    slot.IsText = lines.Integer(line, 3);
    slot.IsLabel = lines.Integer(line, 4);
    slot.RefType = lines.Integer(line, 5);
    if (memberSuffix) {
        slot.Description = lines.Token(line, 7);
        slot.Name = lines.Token(line, 6) + *memberSuffix;
    } else {
        slot.Name = lines.Token(line, 6);
        slot.Description = lines.Token(line, 7);
    }
    slot.Offset = static_cast<std::int32_t>(offset);
}

}  // namespace

std::filesystem::path ExecutableDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

bool LoadLayout(Document& doc, Messages& messages)
{
    return LoadLayout(doc, ExecutableDir() / "setting.ini", messages);
}

std::string NoLayoutMessage(const std::vector<std::filesystem::path>& lookedAt)
{
    std::string text = "No match of Types????\nNo layout file could be read. Looked at:";
    for (const std::filesystem::path& path : lookedAt) text += "\n" + Utf8ToGbk(path.string());
    return text;
}

bool LoadLayout(Document& doc, const std::filesystem::path& iniPath, Messages& messages,
                const std::vector<std::filesystem::path>& lookedAt)
{
    doc = Document{};
    const std::optional<Profile> read = Profile::ReadFile(iniPath);
    if (!read) {
        messages.Show(NoLayoutMessage(lookedAt.empty() ? std::vector{iniPath} : lookedAt));
        return false;
    }
    const Profile& profile = *read;

    const std::int32_t typeCount = IntegerKey(profile, "TypeNumber");
    if (typeCount < 1 || typeCount > kMaxTypes) {
        messages.Show("No match of Types????");
        return true;
    }
    const auto n = static_cast<std::size_t>(typeCount);
    doc.TypeNames.assign(n, std::string());
    doc.FieldTables.assign(n, {});
    doc.RecordSizes.assign(n, 0);
    doc.RecordCounts.assign(n, 0);
    doc.TypeBlocks.assign(n, {});

    static const std::string kUnknown = GbkLiteral(u8"未知");
    std::vector<std::int32_t> lineCounts(n, 0);
    std::vector<bool> refused(n, false);
    std::int64_t totalSlots = 0;

    for (int t = 0; t < typeCount; ++t) {
        const std::string index = std::to_string(t);
        doc.TypeNames[t] = profile.GetString(kSection, "TypeName" + index, kUnknown);
        const std::int32_t lineCount = IntegerKey(profile, "TypeDataItem" + index);
        lineCounts[t] = lineCount;
        if (lineCount < 1) {
            refused[t] = true;
            RefuseType(doc, t, messages);
            continue;
        }

        DataLines lines(profile, t);
        std::int64_t slots = 0;
        std::int64_t recordSize = 0;
        bool withinLimits = true;
        for (std::int64_t k = 0; k < lineCount && withinLimits; ++k) {
            const std::int64_t r = lines.Integer(k, 0);
            const std::int64_t c = lines.Integer(k, 1);
            if (r < 0 || c < 0) {
                withinLimits = false;
                break;
            }
            slots += r * c;
            if (slots > kMaxSlots || totalSlots + slots > kMaxTotalSlots) {
                withinLimits = false;
                break;
            }
            if (r > 0) recordSize += r * c * lines.Integer(k, 2);
        }
        if (!withinLimits || recordSize < 0 || recordSize > kMaxRecordSize) {
            refused[t] = true;
            RefuseType(doc, t, messages);
            continue;
        }
        totalSlots += slots;
        doc.RecordSizes[t] = static_cast<std::int32_t>(recordSize);
        doc.FieldTables[t].resize(static_cast<std::size_t>(slots));
    }

    for (int t = 0; t < typeCount; ++t) {
        if (refused[t] || lineCounts[t] < 1) continue;
        DataLines lines(profile, t);
        auto& table = doc.FieldTables[t];
        std::int64_t offset = 0;
        std::int64_t base = 0;
        bool withinLimits = true;
        for (std::int64_t k = 0; k < lineCounts[t] && withinLimits; ++k) {
            const std::int64_t r = lines.Integer(k, 0);
            const std::int64_t c = lines.Integer(k, 1);
            if (r == 1 && c == 1) {
                PlaceField(lines, k, table.at(static_cast<std::size_t>(base)), offset,
                           std::nullopt);
                offset += table[static_cast<std::size_t>(base)].Size;
                withinLimits = offset >= 0 && offset <= kMaxRecordSize;
            } else if (r > 0 && c > 0) {
                // A group of no members places nothing, however often it repeats.
                for (std::int64_t rep = 0; rep < r && withinLimits; ++rep) {
                    const std::string suffix = std::to_string(rep);
                    for (std::int64_t m = 0; m < c && withinLimits; ++m) {
                        auto& slot = table.at(static_cast<std::size_t>(rep * c + base + m));
                        PlaceField(lines, k + m, slot, offset, suffix);
                        offset += slot.Size;
                        withinLimits = offset >= 0 && offset <= kMaxRecordSize;
                    }
                }
            }
            base += r * c;
        }
        if (!withinLimits) RefuseType(doc, t, messages);
    }
    return true;
}

int FindLabelField(const Document& doc, int t)
{
    if (!doc.HasType(t)) return -1;
    const auto& table = doc.FieldTables[t];
    for (std::size_t f = 0; f < table.size(); ++f)
        if (table[f].IsLabel > 0) return static_cast<int>(f);
    return -1;
}

}  // namespace corbelle
