#include "core/Layout.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/IntegerRule.h"
#include "core/Profile.h"

namespace corbelle {

namespace {

constexpr std::string_view kSection = "R_Modify";

bool IsSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// The tokens of a data line, split on blanks with '"' as the quote: codes 1
// to 32 separate tokens; a token that starts with '"' runs to the matching
// quote, "" standing for one quote. Only the first eight matter; the tokens
// are views into the line, a quoted one without its quotes.
struct Tokens {
    static constexpr std::size_t kKept = 8;
    std::string_view line;
    std::size_t count = 0;
    unsigned doubled = 0;  // bit i: token i holds "" pairs standing for one quote
    // Token i is line.substr(from[i], size[i]); a value has at most 2047 bytes.
    // Left unset past count: a line is split once for every line read.
    std::uint16_t from[kKept];
    std::uint16_t size[kKept];

    explicit Tokens(std::string_view value) : line(value)
    {
        std::size_t i = 0;
        while (i < line.size() && IsSeparator(line[i])) ++i;
        while (i < line.size() && line[i] != '\0' && count < kKept) {
            std::size_t start = i;
            std::size_t to = i;
            if (line[i] == '"') {
                start = to = ++i;
                while (i < line.size()) {
                    if (line[i] == '"') {
                        if (i + 1 < line.size() && line[i + 1] == '"') {
                            doubled |= 1u << count;
                            i += 2;
                            to = i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    to = ++i;
                }
            } else {
                while (i < line.size() && static_cast<unsigned char>(line[i]) > 32) ++i;
                to = i;
            }
            from[count] = static_cast<std::uint16_t>(start);
            size[count] = static_cast<std::uint16_t>(to - start);
            ++count;
            while (i < line.size() && IsSeparator(line[i])) ++i;
        }
    }

    std::string_view Raw(std::size_t i) const { return line.substr(from[i], size[i]); }

    std::string Text(std::size_t i) const
    {
        const std::string_view raw = Raw(i);
        if (!(doubled & (1u << i))) return std::string(raw);
        std::string out;
        out.reserve(raw.size());
        for (std::size_t j = 0; j < raw.size(); ++j) {
            out.push_back(raw[j]);
            if (raw[j] == '"') ++j;  // the second quote of a pair
        }
        return out;
    }
};

// The integer rule's value of a plain decimal of at most nine digits with an
// optional minus, the usual token; nothing for any other text, which then
// goes through the rule itself.
std::optional<std::int32_t> ShortDecimal(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t from = negative ? 1 : 0;
    if (text.size() <= from || text.size() - from > 9) return std::nullopt;
    std::int32_t value = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

[[noreturn]] void MissingToken(std::size_t i)
{
    throw Error("List index out of bounds (" + std::to_string(i) + ")");
}

// A data line after its one tokenising: the integer tokens parsed, the name
// and description kept as places in the file's bytes. A token that is missing
// or not an integer raises its error only when it is asked for, in the order
// the reader asks, as if each token were read then.
class DataLine {
public:
    // `value` is a view into `bytes`, or empty.
    DataLine(std::string_view bytes, std::string_view value, const Tokens& tokens)
        : m_count(static_cast<std::uint8_t>(tokens.count)),
          m_doubled(static_cast<std::uint8_t>(tokens.doubled >> 6)),
          m_valueAt(value.empty() ? 0 : static_cast<std::uint32_t>(value.data() - bytes.data())),
          m_valueSize(static_cast<std::uint16_t>(value.size()))
    {
        for (std::size_t i = 0; i < 6 && i < tokens.count; ++i) {
            std::optional<std::int32_t> value;
            if (tokens.doubled & (1u << i))
                value = TryParseInteger(tokens.Text(i));
            else
                value = ShortDecimal(tokens.Raw(i));
            if (!value && !(tokens.doubled & (1u << i))) value = TryParseInteger(tokens.Raw(i));
            if (value) {
                m_values[i] = *value;
                m_valid = static_cast<std::uint8_t>(m_valid | (1u << i));
            }
        }
        for (std::size_t i = 6; i < 8 && i < tokens.count; ++i) {
            m_textAt[i - 6] = static_cast<std::uint32_t>(tokens.Raw(i).data() - bytes.data());
            m_textSize[i - 6] = static_cast<std::uint16_t>(tokens.size[i]);
        }
    }

    std::int32_t Integer(std::string_view bytes, std::size_t i) const
    {
        if (i >= m_count) MissingToken(i);
        if (!(m_valid & (1u << i))) {
            // Split again only to raise the integer rule's own error.
            ParseInteger(Tokens(bytes.substr(m_valueAt, m_valueSize)).Text(i));
        }
        return m_values[i];
    }

    std::string Text(std::string_view bytes, std::size_t i) const
    {
        if (i >= m_count) MissingToken(i);
        const std::string_view raw = bytes.substr(m_textAt[i - 6], m_textSize[i - 6]);
        if (!(m_doubled & (1u << (i - 6)))) return std::string(raw);
        std::string out;
        for (std::size_t j = 0; j < raw.size(); ++j) {
            out.push_back(raw[j]);
            if (raw[j] == '"') ++j;
        }
        return out;
    }

private:
    std::array<std::int32_t, 6> m_values{};
    std::uint8_t m_count = 0;
    std::uint8_t m_valid = 0;    // bit i: token i is an integer
    std::uint8_t m_doubled = 0;  // bits 0, 1: tokens 6, 7 hold "" pairs
    std::uint32_t m_valueAt = 0;
    std::uint16_t m_valueSize = 0;  // a value is at most 2047 bytes
    std::array<std::uint32_t, 2> m_textAt{};
    std::array<std::uint16_t, 2> m_textSize{};
};

// Where the keys the reader asks for stand in the file: found in one pass
// over the lines of the first [R_Modify] section, first key of a name
// winning, each kept as the offset of its line (the value is read again from
// there when asked for). Keys of other names are passed over unstored, so the
// index stays a small fraction of the file whatever the file holds.
class LayoutIndex {
public:
    static constexpr std::int64_t kMaxLine = std::int64_t{1} << 20;  // data(t,k) kept for k below

    explicit LayoutIndex(std::string_view bytes) : m_bytes(bytes)
    {
        bool seen = false;  // a later [R_Modify] is a repeated section, never searched
        bool inside = false;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const Profile::Line line = Profile::NextLine(bytes, pos);
            if (line.kind == Profile::Line::Header) {
                inside = !seen && Profile::SameName(line.name, kSection);
                seen = seen || inside;
            } else if (line.kind == Profile::Line::Key && inside) {
                Note(line.name, static_cast<std::uint32_t>(line.start));
            }
        }
        if (!std::is_sorted(m_data.begin(), m_data.end())) std::sort(m_data.begin(), m_data.end());
        // The first line of each data(t,k) is the one with the lowest offset.
        auto last = std::unique(m_data.begin(), m_data.end(), [](std::uint64_t a, std::uint64_t b) {
            return (a >> kOffsetBits) == (b >> kOffsetBits);
        });
        m_data.erase(last, m_data.end());
    }

    std::optional<std::string_view> TypeNumber() const { return ValueAt(m_typeNumber); }
    std::optional<std::string_view> TypeName(int t) const { return Listed(m_typeNames, t); }
    std::optional<std::string_view> TypeDataItem(int t) const { return Listed(m_dataItems, t); }

    // How many data(t,k) keys of type t the file holds.
    std::size_t DataLinesOf(int t) const
    {
        const auto from = std::lower_bound(m_data.begin(), m_data.end(), Key(t, 0));
        const auto to = std::lower_bound(from, m_data.end(), Key(t + 1, 0));
        return static_cast<std::size_t>(to - from);
    }

    // The value of data(t,k); empty when the key is missing.
    std::string_view Data(int t, std::int64_t k) const
    {
        if (k < 0 || k >= kMaxLine) return {};
        const std::uint64_t key = Key(t, k);
        auto same = [key](std::uint64_t entry) {
            return (entry >> kOffsetBits) == (key >> kOffsetBits);
        };
        // The reader asks for lines in order: the entry after the last one
        // found is the usual answer.
        std::size_t i = m_next;
        if (i >= m_data.size() || !same(m_data[i])) {
            i = static_cast<std::size_t>(std::lower_bound(m_data.begin(), m_data.end(), key) -
                                         m_data.begin());
            if (i == m_data.size() || !same(m_data[i])) return {};
        }
        m_next = i + 1;
        return ValueAt(static_cast<std::uint32_t>(m_data[i] & kOffsetMask) + 1).value_or("");
    }

private:
    static constexpr int kOffsetBits = 28;  // offsets within a file of at most 256 MiB
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
    static_assert(Profile::kFileLimit <= (std::uintmax_t{1} << kOffsetBits));
    static_assert(Profile::kValueLimit <= std::numeric_limits<std::uint16_t>::max());

    static std::uint64_t Key(int t, std::int64_t k)
    {
        return (static_cast<std::uint64_t>(t) << 48) |
               (static_cast<std::uint64_t>(k) << kOffsetBits);
    }

    // Whether `key` starts with the lower-case ASCII `prefix`, in any case.
    static bool Starts(std::string_view key, std::string_view prefix)
    {
        if (key.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    }

    // A number written as the reader writes it into key names (plain decimal,
    // no sign, no leading zero) and below `limit`, at `i`; -1 otherwise.
    static std::int64_t Number(std::string_view key, std::size_t& i, std::int64_t limit)
    {
        const std::size_t from = i;
        std::int64_t value = 0;
        while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
            value = value * 10 + (key[i] - '0');
            if (value >= limit) return -1;
            ++i;
        }
        if (i == from || (key[from] == '0' && i - from > 1)) return -1;
        return value;
    }

    static void List(std::vector<std::uint32_t>& list, std::string_view key, std::size_t at,
                     std::uint32_t start)
    {
        const std::int64_t t = Number(key, at, kMaxTypes);
        if (t < 0 || at != key.size()) return;
        const auto index = static_cast<std::size_t>(t);
        if (list.size() <= index) list.resize(index + 1, 0);
        if (list[index] == 0) list[index] = start + 1;
    }

    void Note(std::string_view key, std::uint32_t start)
    {
        if (Starts(key, "data(")) {
            std::size_t i = 5;
            const std::int64_t t = Number(key, i, kMaxTypes);
            if (t < 0 || i >= key.size() || key[i] != ',') return;
            ++i;
            const std::int64_t k = Number(key, i, kMaxLine);
            if (k < 0 || i + 1 != key.size() || key[i] != ')') return;
            m_data.push_back(Key(static_cast<int>(t), k) | start);
        } else if (Starts(key, "typenumber")) {
            if (key.size() == 10 && m_typeNumber == 0) m_typeNumber = start + 1;
        } else if (Starts(key, "typename")) {
            List(m_typeNames, key, 8, start);
        } else if (Starts(key, "typedataitem")) {
            List(m_dataItems, key, 12, start);
        }
    }

    // `at` is a line's offset + 1, 0 for none.
    std::optional<std::string_view> ValueAt(std::uint32_t at) const
    {
        if (at == 0) return std::nullopt;
        std::size_t pos = at - 1;
        return Profile::NextLine(m_bytes, pos).value;
    }
    std::optional<std::string_view> Listed(const std::vector<std::uint32_t>& list, int t) const
    {
        if (t < 0 || static_cast<std::size_t>(t) >= list.size()) return std::nullopt;
        return ValueAt(list[static_cast<std::size_t>(t)]);
    }

    std::string_view m_bytes;
    std::uint32_t m_typeNumber = 0;
    std::vector<std::uint32_t> m_typeNames;
    std::vector<std::uint32_t> m_dataItems;
    std::vector<std::uint64_t> m_data;  // type << 48 | line << 28 | offset, sorted
    mutable std::size_t m_next = 0;     // where the next line is looked for first
};

// The integer keys: "0x…" of more than two characters is hexadecimal, the
// rest goes through the integer rule, and anything unreadable (or missing) is 0.
std::int32_t IntegerKey(std::optional<std::string_view> value)
{
    const std::string_view text = value.value_or("0");
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return TryParseInteger("$" + std::string(text.substr(2))).value_or(0);
    return TryParseInteger(text).value_or(0);
}

// A line with a positive repeat and group width: the only lines that place
// fields or move the running slot. The line is its group's first member.
struct Group {
    std::int64_t line;
    std::int32_t repeat;
    std::int32_t width;
    DataLine first;
};

// What the first pass leaves of a type for the second: its groups in order
// and the other member lines within the type's lines, each tokenised once.
struct TypeLines {
    std::vector<Group> groups;
    std::vector<std::pair<std::int64_t, DataLine>> members;  // by line number
};

void RefuseType(Document& doc, int t, Messages& messages)
{
    doc.RecordSizes[t] = 0;
    doc.FieldTables[t].clear();
    doc.FieldTables[t].shrink_to_fit();
    messages.Show("Invalid length of Type: " + std::to_string(t));
}

// Reads the field of `line` into `slot` at `offset`. A group member takes its
// description before its name, so a member line that lacks both reports the
// description's token as the missing one.
void PlaceField(std::string_view bytes, const DataLine& line, TInfo& slot, std::int64_t offset,
                const std::string* memberSuffix)
{
    slot.Size = line.Integer(bytes, 2);
    slot.IsText = line.Integer(bytes, 3);
    slot.IsLabel = line.Integer(bytes, 4);
    slot.RefType = line.Integer(bytes, 5);
    if (memberSuffix) {
        slot.Description = line.Text(bytes, 7);
        slot.Name = line.Text(bytes, 6) + *memberSuffix;
    } else {
        slot.Name = line.Text(bytes, 6);
        slot.Description = line.Text(bytes, 7);
    }
    slot.Offset = static_cast<std::int32_t>(offset);
}

std::string TooLargeMessage(const std::filesystem::path& path)
{
    return "No match of Types????\nThe layout file is larger than " +
           std::to_string(Profile::kFileLimit >> 20) +
           " MiB and was not read: " + Utf8ToGbk(path.string());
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
    std::string bytes;
    switch (Profile::ReadBytes(iniPath, bytes)) {
        case Profile::FileBytes::Read:
            break;
        case Profile::FileBytes::TooLarge:
            messages.Show(TooLargeMessage(iniPath));
            return false;
        case Profile::FileBytes::Unreadable:
            messages.Show(NoLayoutMessage(lookedAt.empty() ? std::vector{iniPath} : lookedAt));
            return false;
    }
    // A UTF-16 file's text in GBK cannot be longer than the file.
    if (bytes.size() > Profile::kFileLimit) {
        messages.Show(TooLargeMessage(iniPath));
        return false;
    }
    const LayoutIndex index(bytes);

    const std::int32_t typeCount = IntegerKey(index.TypeNumber());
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
    std::vector<TypeLines> kept(n);
    std::int64_t totalSlots = 0;

    auto tokenise = [&](int t, std::int64_t k) {
        const std::string_view value = index.Data(t, k);  // empty when missing
        return DataLine(bytes, value, Tokens(value));
    };

    // First pass: every data line of each type is tokenised once; its repeat,
    // width and size give the slots and the record size, and the lines that
    // the second pass places are kept.
    for (int t = 0; t < typeCount; ++t) {
        doc.TypeNames[t] = std::string(index.TypeName(t).value_or(kUnknown));
        const std::int32_t lineCount = IntegerKey(index.TypeDataItem(t));
        lineCounts[t] = lineCount;
        if (lineCount < 1) {
            refused[t] = true;
            RefuseType(doc, t, messages);
            continue;
        }

        TypeLines& lines = kept[t];
        const std::size_t present =
            std::min<std::size_t>(static_cast<std::size_t>(lineCount), index.DataLinesOf(t));
        lines.groups.reserve(present);
        std::int64_t slots = 0;
        std::int64_t recordSize = 0;
        std::int64_t placedUntil = 0;  // lines below this one are group members
        bool withinLimits = true;
        for (std::int64_t k = 0; k < lineCount && withinLimits; ++k) {
            if (k >= kMaxDataLines) {
                withinLimits = false;
                break;
            }
            DataLine line = tokenise(t, k);
            const std::int64_t r = line.Integer(bytes, 0);
            const std::int64_t c = line.Integer(bytes, 1);
            if (r < 0 || c < 0) {
                withinLimits = false;
                break;
            }
            slots += r * c;
            if (slots > kMaxSlots || totalSlots + slots > kMaxTotalSlots) {
                withinLimits = false;
                break;
            }
            if (r > 0) recordSize += r * c * line.Integer(bytes, 2);
            if (r > 0 && c > 0) {
                lines.groups.push_back(
                    {k, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), line});
                placedUntil = std::max(placedUntil, k + c);
            } else if (k < placedUntil) {
                lines.members.emplace_back(k, line);
            }
        }
        if (!withinLimits || recordSize < 0 || recordSize > kMaxRecordSize) {
            refused[t] = true;
            kept[t] = {};
            RefuseType(doc, t, messages);
            continue;
        }
        totalSlots += slots;
        doc.RecordSizes[t] = static_cast<std::int32_t>(recordSize);
        doc.FieldTables[t].resize(static_cast<std::size_t>(slots));
    }

    // Second pass: the fields placed in line order; members that lie past the
    // type's lines are tokenised here, once.
    for (int t = 0; t < typeCount; ++t) {
        if (refused[t] || lineCounts[t] < 1) continue;
        TypeLines lines = std::move(kept[t]);
        // Where each line is kept: -1 not yet tokenised, -2 - i group i's
        // first line, i member i. Only types with groups wider than a line
        // need it.
        std::int64_t reach = 0;
        for (const Group& g : lines.groups)
            if (g.width > 1) reach = std::max(reach, g.line + g.width);
        std::vector<std::int32_t> at(static_cast<std::size_t>(reach), -1);
        for (std::size_t i = 0; i < lines.members.size(); ++i)
            at[static_cast<std::size_t>(lines.members[i].first)] = static_cast<std::int32_t>(i);
        for (std::size_t i = 0; i < lines.groups.size(); ++i)
            if (lines.groups[i].line < reach)
                at[static_cast<std::size_t>(lines.groups[i].line)] =
                    -2 - static_cast<std::int32_t>(i);
        auto line = [&](std::int64_t k) -> const DataLine& {
            std::int32_t& i = at[static_cast<std::size_t>(k)];
            if (i == -1) {
                i = static_cast<std::int32_t>(lines.members.size());
                lines.members.emplace_back(k, tokenise(t, k));
            }
            if (i < -1) return lines.groups[static_cast<std::size_t>(-2 - i)].first;
            return lines.members[static_cast<std::size_t>(i)].second;
        };

        auto& table = doc.FieldTables[t];
        std::int64_t offset = 0;
        std::int64_t base = 0;
        bool withinLimits = true;
        for (const Group& g : lines.groups) {
            if (!withinLimits) break;
            const std::int64_t k = g.line;
            if (g.repeat == 1 && g.width == 1) {
                PlaceField(bytes, g.first, table.at(static_cast<std::size_t>(base)), offset,
                           nullptr);
                offset += table[static_cast<std::size_t>(base)].Size;
                withinLimits = offset >= 0 && offset <= kMaxRecordSize;
            } else {
                for (std::int64_t rep = 0; rep < g.repeat && withinLimits; ++rep) {
                    const std::string suffix = std::to_string(rep);
                    for (std::int64_t m = 0; m < g.width && withinLimits; ++m) {
                        auto& slot = table.at(static_cast<std::size_t>(rep * g.width + base + m));
                        PlaceField(bytes, m == 0 ? g.first : line(k + m), slot, offset, &suffix);
                        offset += slot.Size;
                        withinLimits = offset >= 0 && offset <= kMaxRecordSize;
                    }
                }
            }
            base += std::int64_t{g.repeat} * g.width;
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
