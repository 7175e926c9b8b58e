/*
 * Checks a layout file line by line as it was written and turns what the reader would skip, cut or
 * misread into findings with a place in the file. CheckLines walks the record entries in order and
 * picks a check by each entry's tag; keys the reader reads go on to CheckKey, which looks at the
 * value's bytes, its type number and, for data lines, its tokens. CheckKey hands data lines to
 * LinePastCount last. The members m_trace, m_types, m_oddTokens and m_typeCount are only read
 * here, so they must be filled before CheckLines runs.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/Encoding.h"
#include "core/LayoutCheckInternal.h"
#include "core/LayoutFile.h"
#include "core/Profile.h"

namespace corbelle::layoutcheck {

namespace {

bool IsLead(unsigned char b)
{
    // 0x80 and 0xFF lie outside the range, so FirstNonGbk reports either one where a character
    // should begin.
    return b >= 0x81 && b <= 0xFE;
}

// The offset of the first byte that GBK does not read as a character, or npos.
std::size_t FirstNonGbk(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) continue;
        // A lead byte that ends the text has lost its second half, and is reported at its own
        // offset.
        if (!IsLead(b) || i + 1 == text.size()) return i;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return i;
        // Skips the trail byte as well. Trail bytes may be below 0x80 or fall in the lead range,
        // so reading one as the start of a character would shift every later pair.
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
            // Of the double-byte characters only these three have an ASCII twin in a key name;
            // with any other the name is no near miss.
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
        // Drops control bytes along with blanks, so "Type Name 3" is compared as "typename3".
        if (b <= ' ') continue;
        s += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    }
    // Matches `word` at position i, letting 1, i and l stand for one another as the wanted letter
    // requires, and 0 for o. "typedataltem3" thus matches "typedataitem" and leaves i at the 3. On
    // failure i may already have moved, so callers set it back to 0 before trying the next word.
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
    // Reads digits from i, taking l and i as 1 and o as 0, and leaves i at the first character
    // that is neither. It fails when there is no digit at all. "o12" gives 12, which is also how
    // leading zeros vanish.
    auto number = [](const std::string& text, std::size_t& i, std::int64_t& value) {
        const std::size_t from = i;
        value = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == 'l' || c == 'i') c = '1';
            if (c == 'o') c = '0';
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
            // Stopping at 2^40 keeps the next multiplication by ten well within 64 bits, however
            // many digits the name has.
            if (value >= (std::int64_t{1} << 40)) return false;
            ++i;
        }
        return i > from;
    };
    std::size_t i = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
    // Once "data(" matches, no other key is tried, and the closing bracket must be the last
    // character. "Data(O, l2)" folds to "data(o,l2)" and comes back as "data(0,12)".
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

}  // namespace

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
    // Reports a repeated section at its header once its keys have been counted. It therefore runs
    // at the next header of any name and again after the loop, for a section that reaches the end
    // of the file.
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
                    // The first section of this name only sets sectionSeen; each later one becomes
                    // a repeated header, so three of them give two findings.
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
                // Spares the near-miss search once the check has its full list. Full has then
                // already counted this finding, so the case must leave without adding it again.
                if (Full("unknown-key", Severity::Warning)) break;
                const std::string name = KeyName(i);
                std::string text = G(u8"读取器不读键 ") + name;
                const std::optional<std::string> near = NearKey(name);
                // The folded name is suggested only if ClassifyLayoutKey accepts it, so the
                // message does not propose a key that the reader would not know either.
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
    // Stays -1 for a type outside TypeNumber, so that findings on such a line are tied to no type.
    // The return on type-past-count below keeps that -1 from being used as an index into m_types.
    const int type = key.type >= 0 && key.type < m_typeCount ? static_cast<int>(key.type) : -1;
    const std::size_t valueAt = line.value.empty()
                                    ? ValueOffset(entry)
                                    : static_cast<std::size_t>(line.value.data() - bytes.data());
    const std::size_t valueEnd = valueAt + line.value.size();
    // What follows the value on its line: nothing, its closing quote, or what was cut.
    if (valueEnd < bytes.size() && bytes[valueEnd] != '\r' && bytes[valueEnd] != '\n') {
        // Looks at the raw line past the value. Trailing blanks, tabs and 0x1A bytes are stepped
        // over first, since their absence from the value is no loss.
        std::size_t end = Profile::LineEndAt(bytes, valueEnd);
        while (end > start &&
               (bytes[end - 1] == ' ' || bytes[end - 1] == '\t' || bytes[end - 1] == '\x1A'))
            --end;
        const bool quoted = end >= valueEnd + 1 && valueAt > 0 &&
                            (bytes[valueAt - 1] == '"' || bytes[valueAt - 1] == '\'') &&
                            bytes[end - 1] == bytes[valueAt - 1] && end - 1 >= valueEnd;
        // A closing quote that pairs with the one before the value is not counted as lost text.
        // For "abc" in quotes, valueEnd is at the closing quote and rawEnd equals it, so nothing
        // is reported.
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
        // UTF-8 is tried first because its bytes can also pass as GBK pairs: E4 BD A0 E5 A5 BD is
        // two UTF-8 characters, yet FirstNonGbk accepts it as three pairs and would report
        // nothing. At most one encoding finding is made for a value.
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
    // From here on only data lines count, and only the entry that DataEntry gives for this type
    // and line number.
    if (key.kind != LayoutKey::Data || m_file.DataEntry(key.type, key.line) != entry) return;

    const std::int64_t k = key.line;
    const TypeFacts& facts = m_types[static_cast<std::size_t>(type)];
    // Compares the bytes just outside the value. With "a b" 1 "c" as the whole value, the outer
    // pair goes and a b" 1 "c is left, so the first name falls apart at its blank.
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

}  // namespace corbelle::layoutcheck
