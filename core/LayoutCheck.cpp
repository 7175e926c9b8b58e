#include "core/LayoutCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "core/LayoutFile.h"
#include "core/Messages.h"
#include "core/Profile.h"
#include "core/SavePair.h"

namespace corbelle {

namespace {

using Refusal = LayoutTrace::Refusal;

// The checker's texts in GBK, each converted once: a hostile file may ask
// for millions of findings before the count of each check is full.
std::string G(const char8_t* utf8)
{
    thread_local std::unordered_map<const char8_t*, std::string> converted;
    auto [it, fresh] = converted.try_emplace(utf8);
    if (fresh) it->second = GbkLiteral(utf8);
    return it->second;
}
std::string N(std::int64_t n)
{
    return std::to_string(n);
}

bool IsLead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

// The offset of the first byte that GBK does not read as a character, or npos.
std::size_t FirstNonGbk(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) continue;
        if (!IsLead(b) || i + 1 == text.size()) return i;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return i;
        ++i;
    }
    return std::string_view::npos;
}

std::size_t FirstNonAscii(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
    return std::string_view::npos;
}

// Folds a key name the way an author's slip is undone: blanks dropped, ASCII
// lower case, full-width brackets and comma made ASCII, the letters l and o
// read as the digits 1 and 0 where a digit is expected and the other way
// round where a letter is, numbers without leading zeros. Gives the key as
// the reader would ask for it, or nothing when the name is no near miss.
std::optional<std::string> NearKey(std::string_view name)
{
    std::string s;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (IsLead(b) && i + 1 < name.size()) {
            const std::string_view pair = name.substr(i, 2);
            if (pair == "\xA3\xA8")
                s += '(';
            else if (pair == "\xA3\xA9")
                s += ')';
            else if (pair == "\xA3\xAC")
                s += ',';
            else
                return std::nullopt;
            ++i;
            continue;
        }
        if (b <= ' ') continue;
        s += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    }
    auto letters = [](std::string& text, std::size_t& i, std::string_view word) {
        for (const char want : word) {
            if (i >= text.size()) return false;
            char c = text[i];
            if (c == '1' || c == 'i') c = want == 'l' ? 'l' : c == '1' ? 'i' : c;
            if (c == 'l' && want == 'i') c = 'i';
            if (c == '0' && want == 'o') c = 'o';
            if (c != want) return false;
            ++i;
        }
        return true;
    };
    auto number = [](const std::string& text, std::size_t& i, std::int64_t& value) {
        const std::size_t from = i;
        value = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == 'l' || c == 'i') c = '1';
            if (c == 'o') c = '0';
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
            if (value >= (std::int64_t{1} << 40)) return false;
            ++i;
        }
        return i > from;
    };
    std::size_t i = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (letters(s, i, "data(")) {
        if (!number(s, i, a) || i >= s.size() || s[i] != ',') return std::nullopt;
        ++i;
        if (!number(s, i, b) || i + 1 != s.size() || s[i] != ')') return std::nullopt;
        return "data(" + N(a) + "," + N(b) + ")";
    }
    i = 0;
    if (letters(s, i, "typenumber") && i == s.size()) return std::string("TypeNumber");
    i = 0;
    if (letters(s, i, "typedataitem") && number(s, i, a) && i == s.size())
        return "TypeDataItem" + N(a);
    i = 0;
    if (letters(s, i, "typename") && number(s, i, a) && i == s.size()) return "TypeName" + N(a);
    return std::nullopt;
}

class Checker {
public:
    Checker(LayoutCheck& out, const LayoutFile& file) : m_out(out), m_file(file) {}

    void Run();

private:
    // A finding at `offset` of the file's bytes, on the line of record entry `entry`.
    void At(std::size_t entry, std::size_t offset, Severity severity, const char* check,
            std::string message, int type = -1, int slot = -1)
    {
        if (Full(check, severity)) return;
        const ProfileRecord& record = m_file.Record();
        Add({severity, check, std::move(message), record.Line(entry), record.Column(offset), type,
             slot});
    }
    // A finding at the start of the value of record entry `entry`.
    void AtValue(std::size_t entry, Severity severity, const char* check, std::string message,
                 int type = -1, int slot = -1)
    {
        At(entry, ValueOffset(entry), severity, check, std::move(message), type, slot);
    }
    void AtEntry(std::size_t entry, Severity severity, const char* check, std::string message,
                 int type = -1, int slot = -1)
    {
        At(entry, m_file.Record()[entry].start, severity, check, std::move(message), type, slot);
    }
    // A finding at token `token` of data(t,k); at the key's place when the line
    // has fewer tokens, at the type's TypeDataItem line when the key is missing.
    void AtToken(int t, std::int64_t k, std::size_t token, Severity severity, const char* check,
                 std::string message, int slot = -1)
    {
        if (Full(check, severity)) return;
        const std::optional<std::size_t> entry = m_file.DataEntry(t, k);
        if (!entry) return AtType(t, severity, check, std::move(message), slot);
        const std::string_view value = m_file.Value(entry).value_or("");
        const DataTokens tokens(value);
        std::size_t offset = static_cast<std::size_t>(value.data() - m_file.Bytes().data());
        if (token < tokens.count)
            offset += tokens.Start(token);
        else
            offset += value.size();
        At(*entry, offset, severity, check, std::move(message), t, slot);
    }
    // A finding about a whole type: at its TypeDataItem value, or without a place.
    void AtType(int t, Severity severity, const char* check, std::string message, int slot = -1)
    {
        if (const auto entry = m_file.TypeDataItemEntry(t))
            return AtValue(*entry, severity, check, std::move(message), t, slot);
        Add({severity, check, std::move(message), 0, 0, t, slot});
    }
    // Whether `check` has all the findings it lists: then this one is only
    // counted, and its place and text need not be worked out.
    bool Full(std::string_view check, Severity severity)
    {
        const auto it = m_counts.find(check);
        if (it == m_counts.end() || it->second < kFindingsPerCheck) return false;
        ++it->second;
        m_more[it->first] = severity;
        return true;
    }
    void Add(Finding finding)
    {
        std::size_t& count = m_counts[finding.check];
        if (++count > kFindingsPerCheck) {
            m_more[finding.check] = finding.severity;
            return;
        }
        m_out.findings.push_back(std::move(finding));
    }

    std::size_t ValueOffset(std::size_t entry) const
    {
        const std::string_view value = m_file.Record().LineAt(entry).value;
        if (value.empty()) {
            // An empty value: the place after the '='.
            const std::size_t start = m_file.Record()[entry].start;
            const std::size_t equals = m_file.Bytes().find('=', start);
            return equals == std::string_view::npos ? start : equals + 1;
        }
        return static_cast<std::size_t>(value.data() - m_file.Bytes().data());
    }
    std::string KeyName(std::size_t entry) const
    {
        return std::string(m_file.Record().LineAt(entry).name);
    }
    std::string LineRef(std::size_t entry) const
    {
        return G(u8"第 ") + N(m_file.Record().Line(entry)) + G(u8" 行");
    }

    void ReadIt();
    void CheckLines();
    void CheckKey(std::size_t entry);
    void LinePastCount(std::size_t entry, int type, std::int64_t k);
    void CheckTypes();
    void CheckType(int t);
    void CheckFields(int t);
    void CheckNames(int t);
    void Finish();

    // The data line that placed slot f of type t.
    std::int64_t LineOfSlot(int t, std::int64_t f) const;

    LayoutCheck& m_out;
    const LayoutFile& m_file;
    LayoutTrace m_trace;
    struct TypeFacts {
        std::int32_t lineCount = 0;
        bool refused = false;
        std::int64_t reach = 0;  // past the furthest line a group reads
        std::int64_t split = 0;  // the first lines the reader split
    };
    std::vector<std::uint64_t> m_oddTokens;  // LayoutTrace::oddTokens, sorted
    std::vector<TypeFacts> m_types;          // by type
    std::string m_stopText;
    int m_typeCount = 0;
    std::map<std::string, std::size_t, std::less<>> m_counts;
    std::map<std::string, Severity> m_more;
};

void Checker::Run()
{
    ReadIt();
    m_types.resize(static_cast<std::size_t>(m_typeCount));
    for (int t = 0; t < m_typeCount; ++t) {
        TypeFacts& facts = m_types[static_cast<std::size_t>(t)];
        facts.lineCount = LayoutIntegerKey(m_file.Value(m_file.TypeDataItemEntry(t)));
        if (m_trace.typesRead)
            for (const LayoutTrace::Group& g : m_trace.groups[static_cast<std::size_t>(t)])
                facts.reach = std::max(facts.reach, g.line + g.width);
    }
    for (const LayoutTrace::Refused& r : m_trace.refused)
        m_types[static_cast<std::size_t>(r.type)].refused = true;
    for (std::size_t t = 0; t < m_trace.split.size(); ++t) m_types[t].split = m_trace.split[t];
    m_oddTokens = m_trace.oddTokens;
    std::sort(m_oddTokens.begin(), m_oddTokens.end());
    CheckLines();
    if (m_trace.typesRead) CheckTypes();
    Finish();
}

void Checker::ReadIt()
{
    RecordedMessages messages;
    try {
        ReadLayout(m_out.layout, m_file, messages, &m_trace);
    } catch (const Error& e) {
        m_stopText = e.Text();
    }
    m_typeCount = m_out.layout.TypeCount();
    m_out.readable = m_trace.typesRead && !m_trace.stop;

    if (!m_trace.typesRead) {
        const auto entry = m_file.TypeNumberEntry();
        const std::string head = "No match of Types????";
        if (!entry) {
            bool section = false;
            for (std::size_t i = 0; i < m_file.Record().Size() && !section; ++i) {
                const unsigned tag = m_file.Record()[i].tag;
                section = tag == LayoutFile::ReadKey || tag == LayoutFile::UnknownKey ||
                          tag == LayoutFile::PlainLine;
            }
            Add({Severity::Error, "no-types",
                 head + (section ? G(u8"：[R_Modify] 节里没有 TypeNumber 键；应写出类型的个数")
                                 : G(u8"：文件里没有 [R_Modify] 节，或节里没有键；"
                                     u8"布局的所有键都要写在 [R_Modify] 节里")),
                 0, 0, -1, -1});
            return;
        }
        const std::string value(m_file.Value(entry).value_or(""));
        const std::int32_t n = LayoutIntegerKey(value);
        std::string why;
        if (n > kMaxTypes)
            why = G(u8"：类型的个数 ") + N(n) + G(u8" 超过了上限 ") + N(kMaxTypes);
        else if (n == 0 && value.find_first_not_of("0 ") != std::string::npos)
            why = G(u8"：TypeNumber 的值 '") + value +
                  G(u8"' 不是整数，读作 0；应写十进制数或 0x 开头的十六进制数");
        else
            why = G(u8"：TypeNumber 是 ") + N(n) + G(u8"，至少要有一个类型");
        AtValue(*entry, Severity::Error, "no-types", head + why);
        return;
    }
    if (m_trace.stop) {
        const LayoutTrace::Stop& stop = *m_trace.stop;
        const bool missingLine = !m_file.DataEntry(stop.type, stop.line);
        const bool integer = m_stopText.rfind("List index", 0) != 0;
        std::string text = m_stopText;
        const std::string key = "data(" + N(stop.type) + "," + N(stop.line) + ")";
        if (integer) {
            text += G(u8"：第 ") + N(stop.token) +
                    G(u8" 个记号（从 0 数起）要写整数；读取器在这里停下，其后的类型都没有读");
            AtToken(stop.type, stop.line, static_cast<std::size_t>(stop.token), Severity::Error,
                    "not-an-integer", text);
        } else if (missingLine && stop.group >= 0) {
            text += G(u8"：") + G(u8"从 data(") + N(stop.type) + "," + N(stop.group) +
                    G(u8") 开始的组要读到 ") + key +
                    G(u8"，但文件里没有这一行；组宽 C 是否写大了？");
            AtToken(stop.type, stop.group, 1, Severity::Error, "missing-data-line", text);
        } else if (missingLine) {
            text += G(u8"：TypeDataItem") + N(stop.type) + G(u8" 说有更多数据行，但文件里没有 ") +
                    key + G(u8"；行号从 0 数起，TypeDataItem 是行数");
            AtType(stop.type, Severity::Error, "missing-data-line", text);
        } else {
            text += G(u8"：这一行只有 ") + N(stop.token) + G(u8" 个记号，读取器要读第 ") +
                    N(stop.token) +
                    G(u8" 个（从 0 数起）；数据行要写满八个记号：R C S X L F 名字 说明");
            AtToken(stop.type, stop.line, static_cast<std::size_t>(stop.token), Severity::Error,
                    "missing-token", text);
        }
    }
    for (const LayoutTrace::Refused& r : m_trace.refused) {
        const std::string head = "Invalid length of Type: " + N(r.type);
        switch (r.why) {
            case Refusal::NoLines: {
                const auto entry = m_file.TypeDataItemEntry(r.type);
                if (!entry) {
                    Add({Severity::Error, "invalid-length",
                         head + G(u8"：没有 TypeDataItem") + N(r.type) +
                             G(u8" 键，这个类型没有字段；应写出它的数据行数"),
                         0, 0, r.type, -1});
                } else {
                    const std::string value(m_file.Value(entry).value_or(""));
                    AtValue(*entry, Severity::Error, "invalid-length",
                            head + G(u8"：TypeDataItem") + N(r.type) + G(u8" 的值 '") + value +
                                G(u8"' 不是至少为 1 的整数，这个类型没有字段；应写数据行数"),
                            r.type);
                }
                break;
            }
            case Refusal::Negative:
                AtToken(r.type, r.line, 0, Severity::Error, "negative-count",
                        head + G(u8"：这一行的重复次数 R 或组宽 C 是负数，整个类型被拒绝；"
                                 u8"组的后续成员行应写 R = 0"));
                break;
            case Refusal::TooManyLines:
                AtType(r.type, Severity::Error, "type-too-large",
                       head + G(u8"：数据行多于一个类型的上限 ") + N(kMaxDataLines) +
                           G(u8" 行，整个类型被拒绝"));
                break;
            case Refusal::TooManySlots:
                AtToken(r.type, r.line, 0, Severity::Error, "type-too-large",
                        head + G(u8"：到这一行字段数超过了上限（一个类型 ") + N(kMaxSlots) +
                            G(u8" 个，所有类型共 ") + N(kMaxTotalSlots) +
                            G(u8" 个），整个类型被拒绝；R 或 C 是否写大了？"));
                break;
            case Refusal::RecordSize:
                AtType(r.type, Severity::Error, "type-too-large",
                       head + G(u8"：记录长度（各组 R×C×S 之和）为负或超过上限 ") +
                           N(kMaxRecordSize) + G(u8" 字节，整个类型被拒绝"));
                break;
            case Refusal::FieldPastEnd:
                AtToken(r.type, r.line, 2, Severity::Error, "type-too-large",
                        head + G(u8"：到这一行字段的位置为负或超过记录长度的上限 ") +
                            N(kMaxRecordSize) + G(u8" 字节，整个类型被拒绝；S 是否写错了？"));
                break;
        }
    }
}

void Checker::CheckLines()
{
    const ProfileRecord& record = m_file.Record();
    // A UTF-8 byte order mark hides the header on the first line from the reader.
    if (m_file.Bytes().substr(0, 3) == "\xEF\xBB\xBF")
        Add({Severity::Warning, "utf8-bom",
             G(u8"文件以 UTF-8 的字节顺序标记开头，读取器看不到紧跟其后的节名；"
               u8"请以 GBK 保存，不带字节顺序标记"),
             1, 1, -1, -1});

    bool sectionSeen = false;
    std::optional<std::size_t> repeatedHeader;
    std::size_t repeatedKeys = 0;
    auto endRepeated = [&] {
        if (!repeatedHeader) return;
        AtEntry(*repeatedHeader, Severity::Warning, "repeated-section",
                G(u8"第二个 [R_Modify] 节：读取器只读第一个同名节，这里的 ") + N(repeatedKeys) +
                    G(u8" 个键都不会读；应把它们移到第一个 [R_Modify] 节里"));
        repeatedHeader.reset();
        repeatedKeys = 0;
    };
    for (std::size_t i = 0; i < record.Size(); ++i) {
        switch (record[i].tag) {
            case LayoutFile::HeaderLine:
                endRepeated();
                if (Profile::SameName(record.LineAt(i).name, kLayoutSection)) {
                    if (sectionSeen) repeatedHeader = i;
                    sectionSeen = true;
                }
                break;
            case LayoutFile::RepeatedKey:
                ++repeatedKeys;
                break;
            case LayoutFile::PlainLine:
                AtEntry(i, Severity::Warning, "not-a-key",
                        G(u8"这一行没有 '='，读取器不把它当作键；应写成 键=值，"
                          u8"注释行以 ';' 开头"));
                break;
            case LayoutFile::UnknownKey: {
                if (Full("unknown-key", Severity::Warning)) break;
                const std::string name = KeyName(i);
                std::string text = G(u8"读取器不读键 ") + name;
                const std::optional<std::string> near = NearKey(name);
                if (near && ClassifyLayoutKey(*near).kind != LayoutKey::Unknown)
                    text += G(u8"；是不是想写 ") + *near + G(u8"？");
                else
                    text +=
                        G(u8"；布局只有 TypeNumber、TypeName<t>、TypeDataItem<t> 和 "
                          u8"data(<t>,<k>) 这几种键（大小写不论）");
                AtEntry(i, Severity::Warning, "unknown-key", text);
                break;
            }
            case LayoutFile::OutsideKey: {
                if (Full("key-outside-section", Severity::Warning)) break;
                const std::string name = KeyName(i);
                if (ClassifyLayoutKey(name).kind != LayoutKey::Unknown)
                    AtEntry(i, Severity::Warning, "key-outside-section",
                            G(u8"键 ") + name +
                                G(u8" 不在 [R_Modify] 节里，读取器不读；应把它移到 [R_Modify] "
                                  u8"节中"));
                else
                    AtEntry(i, Severity::Note, "key-outside-section",
                            G(u8"键 ") + name + G(u8" 不在 [R_Modify] 节里，读取器不读"));
                break;
            }
            case LayoutFile::ReadKey:
                CheckKey(i);
                break;
            default:
                break;
        }
    }
    endRepeated();

    for (const auto& [later, used] : m_file.Repeats())
        AtEntry(later, Severity::Warning, "duplicate-key",
                G(u8"键 ") + KeyName(later) + G(u8" 在") + LineRef(used) +
                    G(u8"已经给出；读取器用") + LineRef(used) +
                    G(u8"的值，这一行不读；应删去一行或改正行号"));
}

// The checks of one key the reader reads: its value as the profile reader
// gives it (cut at 2047 bytes or at a NUL, quotes removed around it, not
// GBK), a type past TypeNumber, and for a data line its tokens and whether
// the reader reaches it.
void Checker::CheckKey(std::size_t entry)
{
    const std::string_view bytes = m_file.Bytes();
    const ProfileRecord& record = m_file.Record();
    const Profile::Line line = record.LineAt(entry);
    const std::size_t start = record[entry].start;
    const LayoutKey key = ClassifyLayoutKey(line.name);
    const int type = key.type >= 0 && key.type < m_typeCount ? static_cast<int>(key.type) : -1;
    const std::size_t valueAt = line.value.empty()
                                    ? ValueOffset(entry)
                                    : static_cast<std::size_t>(line.value.data() - bytes.data());
    const std::size_t valueEnd = valueAt + line.value.size();
    // What follows the value on its line: nothing, its closing quote, or what was cut.
    if (valueEnd < bytes.size() && bytes[valueEnd] != '\r' && bytes[valueEnd] != '\n') {
        std::size_t end = Profile::LineEndAt(bytes, valueEnd);
        while (end > start &&
               (bytes[end - 1] == ' ' || bytes[end - 1] == '\t' || bytes[end - 1] == '\x1A'))
            --end;
        const bool quoted = end >= valueEnd + 1 && valueAt > 0 &&
                            (bytes[valueAt - 1] == '"' || bytes[valueAt - 1] == '\'') &&
                            bytes[end - 1] == bytes[valueAt - 1] && end - 1 >= valueEnd;
        const std::size_t rawEnd = quoted ? end - 1 : end;
        if (valueEnd < rawEnd && bytes[valueEnd] == '\0')
            At(entry, valueEnd, Severity::Warning, "nul-in-value",
               G(u8"值里有 NUL 字节，读取器在它前面把值截断；文件是否被二进制内容弄坏了？"), type);
        else if (valueEnd < rawEnd)
            At(entry, valueEnd, Severity::Warning, "value-cut",
               G(u8"值长于 ") + N(Profile::kValueLimit) +
                   G(u8" 字节，读取器从这里起截去其余部分；应缩短名字或说明"),
               type);
    }

    const std::string_view value = line.value;
    if (const std::size_t bad = FirstNonAscii(value); bad != std::string_view::npos) {
        if (IsValidUtf8(value))
            At(entry, valueAt + bad, Severity::Warning, "utf8-text",
               G(u8"这段文字看来是 UTF-8 编码，而布局按 GBK 读取，名字会显示成乱码；"
                 u8"请把文件存为 GBK"),
               type);
        else if (const std::size_t nonGbk = FirstNonGbk(value); nonGbk != std::string_view::npos)
            At(entry, valueAt + nonGbk, Severity::Warning, "not-gbk",
               G(u8"这里的字节不是 GBK 文字；布局文件要以 GBK 保存"), type);
    }

    if (key.kind == LayoutKey::TypeNumber || key.kind == LayoutKey::Unknown) return;
    // Without types ("No match of Types????") nothing past them is worth saying.
    if (!m_trace.typesRead) return;
    if (key.type >= m_typeCount) {
        AtEntry(entry, Severity::Warning, "type-past-count",
                G(u8"类型 ") + N(key.type) + G(u8" 不在 TypeNumber=") + N(m_typeCount) +
                    G(u8" 之内，读取器不读这一行；TypeNumber 是否少写了？（类型从 0 数起）"));
        return;
    }
    if (key.kind != LayoutKey::Data || m_file.DataEntry(key.type, key.line) != entry) return;

    const std::int64_t k = key.line;
    const TypeFacts& facts = m_types[static_cast<std::size_t>(type)];
    if (valueAt > 0 && (bytes[valueAt - 1] == '"' || bytes[valueAt - 1] == '\'') &&
        valueEnd < bytes.size() && bytes[valueEnd] == bytes[valueAt - 1])
        At(entry, valueAt - 1, Severity::Warning, "outer-quotes-removed",
           G(u8"整个值以同一个引号开头和结尾，读取器先去掉这一对引号，记号因此与所写的不同；"
             u8"名字加引号时，值的开头或结尾不要恰好是引号（例如在说明后面加上说明本身）"),
           type);
    // The reader split the lines it read, and noted the odd ones.
    const bool split = !m_trace.stop && k < facts.split;
    if (split &&
        !std::binary_search(m_oddTokens.begin(), m_oddTokens.end(),
                            static_cast<std::uint64_t>(type) << 32 | static_cast<std::uint64_t>(k)))
        return LinePastCount(entry, type, k);
    const DataTokens tokens(value);
    for (std::size_t i = 0; i < tokens.count; ++i)
        if (tokens.unclosed & (1u << i))
            At(entry, valueAt + tokens.Start(i), Severity::Warning, "unclosed-quote",
               G(u8"这个引号到行尾都没有闭合，后面的记号全被当作这一个记号；应补上闭合的 '\"'"),
               type);
    if (tokens.HasMore())
        At(entry, valueAt + tokens.end, Severity::Warning, "extra-tokens",
           G(u8"第八个记号之后还有内容，读取器不读；名字或说明里有空格时，应加双引号"), type);
    LinePastCount(entry, type, k);
}

void Checker::LinePastCount(std::size_t entry, int type, std::int64_t k)
{
    const TypeFacts& facts = m_types[static_cast<std::size_t>(type)];
    // Lines past the count are read only as members of a group that runs
    // past it, and those lines are all below the furthest reach.
    if (facts.lineCount >= 1 && k >= facts.lineCount && !facts.refused && k >= facts.reach)
        AtEntry(entry, Severity::Warning, "line-past-count",
                G(u8"行号 ") + N(k) + G(u8" 不小于 TypeDataItem") + N(type) + "=" +
                    N(facts.lineCount) +
                    G(u8"，读取器不读这一行；TypeDataItem 是否少写了？（行号从 0 数起）"),
                type);
}

void Checker::CheckTypes()
{
    if (m_trace.stop) return;
    for (int t = 0; t < m_typeCount; ++t) {
        if (!m_file.TypeNameEntry(t))
            Add({Severity::Warning, "missing-type-name",
                 G(u8"没有 TypeName") + N(t) + G(u8"，类型 ") + N(t) +
                     G(u8" 显示为“未知”；应给它起个名字"),
                 0, 0, t, -1});
        if (!m_types[static_cast<std::size_t>(t)].refused) CheckType(t);
    }
}

std::int64_t Checker::LineOfSlot(int t, std::int64_t f) const
{
    const auto& groups = m_trace.groups[static_cast<std::size_t>(t)];
    auto it = std::upper_bound(
        groups.begin(), groups.end(), f,
        [](std::int64_t slot, const LayoutTrace::Group& g) { return slot < g.slot; });
    if (it == groups.begin()) return -1;
    --it;
    return it->line + (f - it->slot) % it->width;
}

void Checker::CheckType(int t)
{
    const auto& groups = m_trace.groups[static_cast<std::size_t>(t)];
    const std::int32_t lineCount = m_types[static_cast<std::size_t>(t)].lineCount;

    // Lines by their place in groups: reached as members, reaching past the count.
    std::vector<std::int64_t> memberOf(static_cast<std::size_t>(lineCount), -1);
    for (const LayoutTrace::Group& g : groups) {
        for (std::int64_t m = 1; m < g.width && g.line + m < lineCount; ++m)
            if (memberOf[static_cast<std::size_t>(g.line + m)] < 0)
                memberOf[static_cast<std::size_t>(g.line + m)] = g.line;
        if (g.line + g.width > lineCount)
            AtToken(t, g.line, 1, Severity::Note, "group-past-count",
                    G(u8"这个组有 ") + N(g.width) + G(u8" 行成员，读到了 TypeDataItem") + N(t) +
                        "=" + N(lineCount) + G(u8" 之外的行；这是有意的吗？"),
                    static_cast<int>(g.slot));
    }
    std::size_t next = 0;  // the next group by line
    for (std::int64_t k = 0; k < lineCount; ++k) {
        while (next < groups.size() && groups[next].line < k) ++next;
        const bool isGroup = next < groups.size() && groups[next].line == k;
        const std::int64_t owner = memberOf[static_cast<std::size_t>(k)];
        if (isGroup && owner >= 0)
            AtToken(t, k, 0, Severity::Warning, "member-also-placed",
                    G(u8"这一行是 data(") + N(t) + "," + N(owner) +
                        G(u8") 所起的组的成员，而它的 R 不为 0，所以它又自己放了一次字段；"
                          u8"组的后续成员行应写 R = 0"),
                    static_cast<int>(groups[next].slot));
        if (isGroup || owner >= 0) continue;
        const std::string_view value = m_file.Data(t, k);
        const DataTokens tokens(value);
        const std::optional<std::int32_t> r =
            tokens.count > 0 ? TokenInteger(tokens, 0) : std::nullopt;
        const std::optional<std::int32_t> c =
            tokens.count > 1 ? TokenInteger(tokens, 1) : std::nullopt;
        if (r && *r > 0 && c && *c == 0)
            AtToken(t, k, 1, Severity::Warning, "empty-group",
                    G(u8"组宽 C 为 0，这一行什么也不放；单个字段应写 R = 1、C = 1"));
        else if (r && *r == 0)
            AtToken(t, k, 0, Severity::Warning, "unreached-line",
                    G(u8"R = 0 的行只作组的后续成员，而没有哪个组读到这一行，它什么也不放；"
                      u8"单个字段应写 R = 1，若是组的成员，应把组首行的 C 写大"));
    }

    // Group members wider than the group's first line.
    for (const LayoutTrace::Group& g : groups) {
        if (g.width < 2) continue;
        const DataTokens first(m_file.Data(t, g.line));
        const std::optional<std::int32_t> size = TokenInteger(first, 2);
        if (!size) continue;
        for (std::int64_t m = 1; m < g.width; ++m) {
            const DataTokens member(m_file.Data(t, g.line + m));
            const std::optional<std::int32_t> own =
                member.count > 2 ? TokenInteger(member, 2) : std::nullopt;
            if (own && *own > *size)
                AtToken(t, g.line + m, 2, Severity::Warning, "group-member-wider",
                        G(u8"组成员宽 ") + N(*own) + G(u8" 字节，比组首行的 ") + N(*size) +
                            G(u8" 字节宽；记录长度按首行的宽度算（R×C×S），"
                              u8"所以后面的字段会超出记录。应把首行写成最宽的成员，或把组拆开"),
                        static_cast<int>(g.slot + m));
        }
    }
    CheckFields(t);
}

void Checker::CheckFields(int t)
{
    const Document& doc = m_out.layout;
    const auto& table = doc.FieldTables[static_cast<std::size_t>(t)];
    const std::int64_t recordSize = doc.RecordSizes[static_cast<std::size_t>(t)];
    std::int64_t end = 0;
    std::optional<std::size_t> firstPast;
    std::size_t past = 0;
    const auto& groups = m_trace.groups[static_cast<std::size_t>(t)];
    std::size_t group = 0;  // the group that placed slot f
    for (std::size_t f = 0; f < table.size(); ++f) {
        const TInfo& info = table[f];
        const int slot = static_cast<int>(f);
        const std::int64_t fieldEnd = std::int64_t{info.Offset} + info.Size;
        end = std::max(end, fieldEnd);
        if (fieldEnd > recordSize) {
            if (!firstPast) firstPast = f;
            ++past;
        }
        while (group + 1 < groups.size() && groups[group + 1].slot <= slot) ++group;
        if (group >= groups.size() || groups[group].slot > slot) continue;
        const LayoutTrace::Group& g = groups[group];
        const std::int64_t k = g.line + (slot - g.slot) % g.width;
        auto field = [&info] { return G(u8"字段 ") + info.Name; };
        if (info.IsText > 0 && info.Size == 0)
            AtToken(t, k, 2, Severity::Warning, "empty-text",
                    field() + G(u8" 是文本，但宽 0 字节，放不下任何字；S 应是文本的字节数"), slot);
        if (info.IsText > 0 && info.RefType >= 0)
            AtToken(t, k, 5, Severity::Warning, "text-and-reference",
                    field() + G(u8" 既是文本（X > 0）又引用类型 ") + N(info.RefType) +
                        G(u8"（F ≥ 0），编辑器按文本处理它；不引用时 F 应写 -1"),
                    slot);
        if (info.IsText <= 0 && info.RefType >= m_typeCount)
            AtToken(t, k, 5, Severity::Warning, "reference-to-missing-type",
                    field() + G(u8" 引用类型 ") + N(info.RefType) + G(u8"，而只有类型 0 到 ") +
                        N(m_typeCount - 1) + G(u8"；不引用时 F 应写 -1"),
                    slot);
        else if (info.IsText <= 0 && info.RefType >= 0 && FindLabelField(doc, info.RefType) < 0)
            AtToken(t, k, 5, Severity::Note, "reference-to-unlabelled-type",
                    field() + G(u8" 引用类型 ") + N(info.RefType) +
                        G(u8"，它没有标签字段，所选记录只能显示编号；应在那个类型的名字字段上把 L "
                          u8"写成 1"),
                    slot);
        if (info.IsLabel > 0 && info.IsText <= 0)
            AtToken(t, k, 4, Severity::Warning, "label-not-text",
                    field() + G(u8" 是数字，却标作标签（L > 0）；记录名取自标签字段的文字，"
                                u8"应把名字那个文本字段标作标签"),
                    slot);
        if (info.IsText <= 0 && info.Size != 1 && info.Size != 2 && info.Size != 4)
            AtToken(t, k, 2, Severity::Note, "number-width",
                    field() + G(u8" 是 ") + N(info.Size) +
                        G(u8" 字节宽的数字，只能显示，不能编辑；编辑器编辑 1、2、4 字节的数字"),
                    slot);
    }
    CheckNames(t);
    if (firstPast) {
        const int slot = static_cast<int>(*firstPast);
        AtToken(t, LineOfSlot(t, slot), 2, Severity::Warning, "field-past-record",
                G(u8"字段 ") + table[*firstPast].Name + G(u8" 的末端超出了 ") + N(recordSize) +
                    G(u8" 字节的记录") +
                    (past > 1 ? G(u8"，其后还有 ") + N(past - 1) + G(u8" 个字段也超出") : "") +
                    G(u8"；编辑器不能显示或编辑它们。组成员是否比组首行宽？"),
                slot);
    } else if (end < recordSize) {
        AtType(t, Severity::Warning, "uncovered-bytes",
               G(u8"记录长 ") + N(recordSize) + G(u8" 字节，而字段只用到第 ") + N(end) +
                   G(u8" 字节，其后 ") + N(recordSize - end) +
                   G(u8" 字节没有字段；组成员是否比组首行窄？"));
    }
}

// Names used twice in a type: the names' hashes sorted (by their bytes,
// in passes that read and write in order) show the few that may repeat,
// and only names of those hashes are compared.
void Checker::CheckNames(int t)
{
    const auto& table = m_out.layout.FieldTables[static_cast<std::size_t>(t)];
    const std::hash<std::string_view> hash;
    std::vector<std::uint64_t> hashes;
    hashes.reserve(table.size());
    for (const TInfo& info : table)
        if (!info.Name.empty()) hashes.push_back(hash(info.Name));
    std::vector<std::uint64_t> other(hashes.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        for (const std::uint64_t h : hashes) ++counts[((h >> shift) & 0xFF) + 1];
        for (int i = 0; i < 256; ++i) counts[i + 1] += counts[i];
        for (const std::uint64_t h : hashes) other[counts[(h >> shift) & 0xFF]++] = h;
        hashes.swap(other);
    }
    std::vector<std::uint64_t> repeated;
    for (std::size_t i = 1; i < hashes.size(); ++i)
        if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i]))
            repeated.push_back(hashes[i]);
    if (repeated.empty()) return;

    std::unordered_map<std::string_view, std::size_t> first;  // views into the table
    for (std::size_t f = 0; f < table.size(); ++f) {
        const std::string& name = table[f].Name;
        if (name.empty() || !std::binary_search(repeated.begin(), repeated.end(), hash(name)))
            continue;
        const auto [it, fresh] = first.try_emplace(name, f);
        if (fresh) continue;
        AtToken(t, LineOfSlot(t, static_cast<std::int64_t>(f)), 6, Severity::Note, "duplicate-name",
                G(u8"名字 ") + name + G(u8" 在这个类型里已用于第 ") + N(it->second) +
                    G(u8" 个字段；导出和筛选时要写 #") + N(f) + G(u8" 才能区分"),
                static_cast<int>(f));
    }
}

void Checker::Finish()
{
    for (const auto& [check, severity] : m_more)
        m_out.findings.push_back({severity, check,
                                  G(u8"检查 ") + check + G(u8" 另有 ") +
                                      N(m_counts[check] - kFindingsPerCheck) +
                                      G(u8" 处问题没有列出"),
                                  0, 0, -1, -1});
    std::stable_sort(m_out.findings.begin(), m_out.findings.end(),
                     [](const Finding& a, const Finding& b) {
                         const auto place = [](const Finding& f) {
                             return std::pair(f.line == 0 ? UINT32_MAX : f.line, f.column);
                         };
                         return place(a) < place(b);
                     });
}

std::string TooLargeText()
{
    return G(u8"布局文件大于 ") + N(Profile::kFileLimit >> 20) + G(u8" MiB，没有读取");
}

}  // namespace

const char* SeverityName(Severity severity)
{
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    return "note";
}

bool LayoutCheck::HasProblems() const
{
    return ProblemCount() > 0;
}

std::size_t LayoutCheck::ProblemCount() const
{
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.severity != Severity::Note; }));
}

LayoutCheck CheckLayoutBytes(std::string bytes)
{
    LayoutCheck out;
    if (bytes.size() > Profile::kFileLimit) {
        out.findings.push_back({Severity::Error, "too-large", TooLargeText(), 0, 0, -1, -1});
        return out;
    }
    const auto file = std::make_unique<LayoutFile>(std::move(bytes));
    Checker(out, *file).Run();
    return out;
}

LayoutCheck CheckLayout(const std::filesystem::path& iniPath)
{
    std::string bytes;
    switch (Profile::ReadBytes(iniPath, bytes)) {
        case Profile::FileBytes::Read:
            return CheckLayoutBytes(std::move(bytes));
        case Profile::FileBytes::TooLarge: {
            LayoutCheck out;
            out.findings.push_back({Severity::Error, "too-large", TooLargeText(), 0, 0, -1, -1});
            return out;
        }
        case Profile::FileBytes::Unreadable:
            break;
    }
    LayoutCheck out;
    out.findings.push_back({Severity::Error, "unreadable",
                            G(u8"无法读取布局文件：") + Utf8ToGbk(iniPath.string()) +
                                G(u8"（不存在，或不是普通文件）"),
                            0, 0, -1, -1});
    return out;
}

void CheckAgainstPair(LayoutCheck& check, const std::filesystem::path& dataPath,
                      const std::filesystem::path& indexPath)
{
    if (!check.readable) return;
    const Document& doc = check.layout;
    RecordedMessages messages;
    PairReader reader;
    bool opened = false;
    try {
        opened = reader.Open(doc, dataPath, indexPath, messages);
    } catch (const Error& e) {
        messages.Show(e.Text());
    }
    if (opened) return;
    std::string text;
    for (const std::string& m : messages.texts) text += (text.empty() ? "" : "\n") + m;
    check.findings.push_back({Severity::Error, "pair-refused",
                              text + G(u8"：这对存档与布局不合，读不进来"), 0, 0, -1, -1});

    // Every type whose block does not fit, not only the first one the reader met.
    std::string index;
    std::error_code ec;
    const auto indexSize = std::filesystem::file_size(indexPath, ec);
    if (ec || indexSize != 4u * static_cast<std::uint64_t>(doc.TypeCount())) return;
    if (Profile::ReadBytes(indexPath, index) != Profile::FileBytes::Read ||
        index.size() != indexSize)
        return;
    std::int64_t start = 0;
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const auto* p = reinterpret_cast<const unsigned char*>(index.data() + 4 * t);
        const std::int64_t end = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[static_cast<std::size_t>(t)];
        if (span >= 0 && size == 0 && span > 0)
            check.findings.push_back({Severity::Error, "block-without-records",
                                      G(u8"类型 ") + N(t) +
                                          G(u8" 的记录长度为 0，而存档里它的块有 ") + N(span) +
                                          G(u8" 字节；布局是否少写了这个类型的字段？"),
                                      0, 0, t, -1});
        else if (span >= 0 && size > 0 && span % size != 0)
            check.findings.push_back(
                {Severity::Error, "block-not-whole",
                 G(u8"类型 ") + N(t) + G(u8" 的块有 ") + N(span) + G(u8" 字节，不是记录长度 ") +
                     N(size) + G(u8" 字节的整数倍；布局里这个类型的字段宽度之和与存档不合"),
                 0, 0, t, -1});
        if (span >= 0) start = end;
    }
}

}  // namespace corbelle
