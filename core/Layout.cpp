#include "core/Layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/IntegerRule.h"
#include "core/LayoutFile.h"
#include "core/Platform.h"
#include "core/Profile.h"

namespace corbelle {

namespace {

// The reader's errors at a token: the integer rule's, and a token missing.
// Caught by ReadLayout only to note where it stopped, then raised again.
class TokenError : public Error {
public:
    TokenError(const std::string& text, std::size_t token)
        : Error(text), m_token(static_cast<int>(token))
    {
    }
    int Token() const { return m_token; }

private:
    int m_token;
};

[[noreturn]] void MissingToken(std::size_t i)
{
    throw TokenError("List index out of bounds (" + std::to_string(i) + ")", i);
}

// A data line after its one tokenising: the integer tokens parsed, the name
// and description kept as places in the file's bytes. A token that is missing
// or not an integer raises its error only when it is asked for, in the order
// the reader asks, as if each token were read then.
class DataLine {
public:
    // `value` is a view into `bytes`, or empty.
    DataLine(std::string_view bytes, std::string_view value, const DataTokens& tokens)
        : m_count(static_cast<std::uint8_t>(tokens.count)),
          m_doubled(static_cast<std::uint8_t>(tokens.doubled >> 6)),
          m_valueAt(value.empty() ? 0 : static_cast<std::uint32_t>(value.data() - bytes.data())),
          m_valueSize(static_cast<std::uint16_t>(value.size()))
    {
        for (std::size_t i = 0; i < 6 && i < tokens.count; ++i) {
            if (const std::optional<std::int32_t> value = TokenInteger(tokens, i)) {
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
            try {
                ParseInteger(DataTokens(bytes.substr(m_valueAt, m_valueSize)).Text(i));
            } catch (const TokenError&) {
                throw;
            } catch (const Error& e) {
                throw TokenError(e.Text(), i);
            }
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
    return "No match of Types????\n" + GbkLiteral(u8"布局文件大于 ") +
           std::to_string(Profile::kFileLimit >> 20) + GbkLiteral(u8" MiB，没有读取：") +
           Utf8ToGbk(Utf8FromPath(path));
}

}  // namespace

bool LoadLayout(Document& doc, Messages& messages)
{
    return LoadLayout(doc, ExecutableDir() / "setting.ini", messages);
}

std::string NoLayoutMessage(const std::vector<std::filesystem::path>& lookedAt)
{
    std::string text = "No match of Types????\n" + GbkLiteral(u8"没有可以读取的布局文件。找过：");
    for (const std::filesystem::path& path : lookedAt) text += "\n" + Utf8ToGbk(Utf8FromPath(path));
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
    const LayoutFile file(std::move(bytes));
    ReadLayout(doc, file, messages);
    return true;
}

namespace {

// One reading of a layout file into a document: each type's lines counted in
// a first pass, its fields placed in a second.
class LayoutReader {
public:
    LayoutReader(Document& doc, const LayoutFile& file, Messages& messages, LayoutTrace* trace)
        : m_doc(doc), m_file(file), m_bytes(file.Bytes()), m_messages(messages), m_trace(trace)
    {
    }

    void Read();

private:
    void Refuse(int t, LayoutTrace::Refusal why, std::int64_t line)
    {
        if (m_trace) m_trace->refused.push_back({t, why, line});
        RefuseType(m_doc, t, m_messages);
    }
    DataLine Tokenise(int t, std::int64_t k)
    {
        const std::string_view value = m_file.Data(t, k);  // empty when missing
        const DataTokens tokens(value);
        if (m_trace && (tokens.unclosed || tokens.HasMore()))
            m_trace->oddTokens.push_back(static_cast<std::uint64_t>(t) << 32 |
                                         static_cast<std::uint64_t>(k));
        return DataLine(m_bytes, value, tokens);
    }
    void Start(std::int32_t typeCount);
    void CountType(int t);
    void PlaceType(int t);

    Document& m_doc;
    const LayoutFile& m_file;
    const std::string_view m_bytes;
    Messages& m_messages;
    LayoutTrace* m_trace;
    std::vector<std::int32_t> m_lineCounts;
    std::vector<bool> m_refused;
    std::vector<TypeLines> m_kept;
    std::int64_t m_totalSlots = 0;

    // The line being read, for the trace when a token stops the reader.
    int m_readingType = -1;
    std::int64_t m_readingLine = -1;
    std::int64_t m_readingGroup = -1;
};

void LayoutReader::Read()
{
    m_doc = Document{};
    const std::int32_t typeCount = LayoutIntegerKey(m_file.Value(m_file.TypeNumberEntry()));
    if (typeCount < 1 || typeCount > kMaxTypes) {
        m_messages.Show("No match of Types????");
        return;
    }
    Start(typeCount);
    try {
        // First pass: every data line of each type is tokenised once; its
        // repeat, width and size give the slots and the record size, and the
        // lines that the second pass places are kept.
        for (int t = 0; t < typeCount; ++t) CountType(t);
        // Second pass: the fields placed in line order; members that lie past
        // the type's lines are tokenised here, once.
        for (int t = 0; t < typeCount; ++t)
            if (!m_refused[t] && m_lineCounts[t] >= 1) PlaceType(t);
    } catch (const TokenError& e) {
        if (m_trace)
            m_trace->stop =
                LayoutTrace::Stop{m_readingType, m_readingLine, e.Token(), m_readingGroup};
        throw;
    }
}

void LayoutReader::Start(std::int32_t typeCount)
{
    if (m_trace) {
        m_trace->typesRead = true;
        m_trace->groups.assign(static_cast<std::size_t>(typeCount), {});
        m_trace->split.assign(static_cast<std::size_t>(typeCount), 0);
    }
    const auto n = static_cast<std::size_t>(typeCount);
    m_doc.TypeNames.assign(n, std::string());
    m_doc.FieldTables.assign(n, {});
    m_doc.RecordSizes.assign(n, 0);
    m_doc.RecordCounts.assign(n, 0);
    m_doc.TypeBlocks.assign(n, {});
    m_lineCounts.assign(n, 0);
    m_refused.assign(n, false);
    m_kept.assign(n, {});
}

void LayoutReader::CountType(int t)
{
    static const std::string kUnknown = GbkLiteral(u8"未知");
    m_doc.TypeNames[t] = std::string(m_file.Value(m_file.TypeNameEntry(t)).value_or(kUnknown));
    const std::int32_t lineCount = LayoutIntegerKey(m_file.Value(m_file.TypeDataItemEntry(t)));
    m_lineCounts[t] = lineCount;
    if (lineCount < 1) {
        m_refused[t] = true;
        Refuse(t, LayoutTrace::Refusal::NoLines, -1);
        return;
    }

    TypeLines& lines = m_kept[t];
    const std::size_t present =
        std::min<std::size_t>(static_cast<std::size_t>(lineCount), m_file.DataLinesOf(t));
    lines.groups.reserve(present);
    std::int64_t slots = 0;
    std::int64_t recordSize = 0;
    std::int64_t placedUntil = 0;  // lines below this one are group members
    std::optional<std::pair<LayoutTrace::Refusal, std::int64_t>> refusal;
    m_readingType = t;
    for (std::int64_t k = 0; k < lineCount && !refusal; ++k) {
        if (k >= kMaxDataLines) {
            refusal = {LayoutTrace::Refusal::TooManyLines, -1};
            break;
        }
        m_readingLine = k;
        DataLine line = Tokenise(t, k);
        if (m_trace) m_trace->split[static_cast<std::size_t>(t)] = k + 1;
        const std::int64_t r = line.Integer(m_bytes, 0);
        const std::int64_t c = line.Integer(m_bytes, 1);
        if (r < 0 || c < 0) {
            refusal = {LayoutTrace::Refusal::Negative, k};
            break;
        }
        slots += r * c;
        if (slots > kMaxSlots || m_totalSlots + slots > kMaxTotalSlots) {
            refusal = {LayoutTrace::Refusal::TooManySlots, k};
            break;
        }
        if (r > 0) recordSize += r * c * line.Integer(m_bytes, 2);
        if (r > 0 && c > 0) {
            lines.groups.push_back(
                {k, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), line});
            placedUntil = std::max(placedUntil, k + c);
        } else if (k < placedUntil) {
            lines.members.emplace_back(k, line);
        }
    }
    if (!refusal && (recordSize < 0 || recordSize > kMaxRecordSize))
        refusal = {LayoutTrace::Refusal::RecordSize, -1};
    if (refusal) {
        m_refused[t] = true;
        m_kept[t] = {};
        Refuse(t, refusal->first, refusal->second);
        return;
    }
    m_totalSlots += slots;
    m_doc.RecordSizes[t] = static_cast<std::int32_t>(recordSize);
    m_doc.FieldTables[t].resize(static_cast<std::size_t>(slots));
}

void LayoutReader::PlaceType(int t)
{
    TypeLines lines = std::move(m_kept[t]);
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
            at[static_cast<std::size_t>(lines.groups[i].line)] = -2 - static_cast<std::int32_t>(i);
    auto line = [&](std::int64_t k) -> const DataLine& {
        std::int32_t& i = at[static_cast<std::size_t>(k)];
        if (i == -1) {
            i = static_cast<std::int32_t>(lines.members.size());
            lines.members.emplace_back(k, Tokenise(t, k));
        }
        if (i < -1) return lines.groups[static_cast<std::size_t>(-2 - i)].first;
        return lines.members[static_cast<std::size_t>(i)].second;
    };

    auto& table = m_doc.FieldTables[t];
    std::int64_t offset = 0;
    std::int64_t base = 0;
    bool withinLimits = true;
    m_readingType = t;
    std::vector<LayoutTrace::Group>* traced =
        m_trace ? &m_trace->groups[static_cast<std::size_t>(t)] : nullptr;
    if (traced) traced->reserve(lines.groups.size());
    for (const Group& g : lines.groups) {
        if (!withinLimits) break;
        const std::int64_t k = g.line;
        if (traced) traced->push_back({k, g.repeat, g.width, base});
        m_readingLine = k;
        m_readingGroup = -1;
        if (g.repeat == 1 && g.width == 1) {
            PlaceField(m_bytes, g.first, table.at(static_cast<std::size_t>(base)), offset, nullptr);
            offset += table[static_cast<std::size_t>(base)].Size;
            withinLimits = offset >= 0 && offset <= kMaxRecordSize;
        } else {
            m_readingGroup = k;
            for (std::int64_t rep = 0; rep < g.repeat && withinLimits; ++rep) {
                const std::string suffix = std::to_string(rep);
                for (std::int64_t m = 0; m < g.width && withinLimits; ++m) {
                    auto& slot = table.at(static_cast<std::size_t>(rep * g.width + base + m));
                    m_readingLine = k + m;
                    PlaceField(m_bytes, m == 0 ? g.first : line(k + m), slot, offset, &suffix);
                    offset += slot.Size;
                    withinLimits = offset >= 0 && offset <= kMaxRecordSize;
                }
            }
        }
        base += std::int64_t{g.repeat} * g.width;
    }
    if (!withinLimits) Refuse(t, LayoutTrace::Refusal::FieldPastEnd, m_readingLine);
}

}  // namespace

void ReadLayout(Document& doc, const LayoutFile& file, Messages& messages, LayoutTrace* trace)
{
    LayoutReader(doc, file, messages, trace).Read();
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
