/*
 * Checks a layout by running the program's own reader over it with a trace, then turns what the
 * trace recorded into findings that carry a place and an explanation in GBK. The read comes first,
 * since the later checks work from its trace and from the type count it leaves. Findings are
 * sorted by place once the checks are done. A layout that was read to its end can then be held
 * against a pair of save files, which appends further findings after the sorted ones.
 */
#include "core/LayoutCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "core/LayoutCheckInternal.h"
#include "core/LayoutFile.h"
#include "core/Messages.h"
#include "core/Profile.h"
#include "core/SavePair.h"

namespace corbelle {

namespace layoutcheck {

using Refusal = LayoutTrace::Refusal;

// The checker's texts in GBK, each converted once: a hostile file may ask
// for millions of findings before the count of each check is full.
std::string G(const char8_t* utf8)
{
    return GbkLiteralOnce(utf8);
}
std::string N(std::int64_t n)
{
    return std::to_string(n);
}

// The order matters: ReadIt fills the trace and the type count, the loops condense them into facts
// for each type, and only then do the checks run. Finish comes last because it needs the final
// counts.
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
    // How many lines of the type the first pass tokenised; types after the one where the reader
    // stopped keep 0.
    for (std::size_t t = 0; t < m_trace.split.size(); ++t) m_types[t].split = m_trace.split[t];
    m_oddTokens = m_trace.oddTokens;
    // Each entry holds the type in its high 32 bits and the line in the low ones, so plain numeric
    // order is by type, then line. The reader's second pass can add lines of earlier types after
    // later ones, so the trace itself need not be in order.
    std::sort(m_oddTokens.begin(), m_oddTokens.end());
    CheckLines();
    if (m_trace.typesRead) CheckTypes();
    Finish();
}

// Runs the reader and reports what it met. The messages it shows are collected and dropped,
// because the trace holds the same refusals with their reason and line.
void Checker::ReadIt()
{
    RecordedMessages messages;
    try {
        ReadLayout(m_out.layout, m_file, messages, &m_trace);
    } catch (const Error& e) {
        // A bad token ends the reading with an exception, but the reader notes the stop in the
        // trace before raising it again. Only the text has to be kept here, for Stopped.
        m_stopText = e.Text();
    }
    m_typeCount = m_out.layout.TypeCount();
    // Refused types do not make a layout unreadable; only a missing or unusable type count, or a
    // stop at a token, does.
    m_out.readable = m_trace.typesRead && !m_trace.stop;

    if (!m_trace.typesRead) return NoTypes();
    if (m_trace.stop) Stopped(*m_trace.stop);
    // Types refused before a stop are in the trace too, so both kinds of finding can come from one
    // reading.
    for (const LayoutTrace::Refused& r : m_trace.refused) Refused(r);
}

// "No match of Types????": why the reader found no types.
void Checker::NoTypes()
{
    const auto entry = m_file.TypeNumberEntry();
    const std::string head = "No match of Types????";
    if (!entry) {
        // Without a TypeNumber entry, any key or plain line in the record shows that the section
        // is there and only the key is missing; otherwise the section itself is reported as absent
        // or empty.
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
    // A result of 0 from text with anything besides zeros and spaces is reported as not being an
    // integer. A plain "0", an empty value or a negative number gets the last message, that at
    // least one type is needed.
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

// Where the reader stopped, and why.
void Checker::Stopped(const LayoutTrace::Stop& stop)
{
    const bool missingLine = !m_file.DataEntry(stop.type, stop.line);
    // The two kinds of token error are told apart by their text alone: MissingToken in the reader
    // starts its message with "List index", the integer rule starts with a quote. Changing that
    // wording there means changing it here.
    const bool integer = m_stopText.rfind("List index", 0) != 0;
    std::string text = m_stopText;
    const std::string key = "data(" + N(stop.type) + "," + N(stop.line) + ")";
    if (integer) {
        text += G(u8"：第 ") + N(stop.token) +
                G(u8" 个记号（从 0 数起）要写整数；读取器在这里停下，其后的类型都没有读");
        AtToken(stop.type, stop.line, static_cast<std::size_t>(stop.token), Severity::Error,
                "not-an-integer", text);
    } else if (missingLine && stop.group >= 0) {
        // The stop names a group only while a repeated or wide group is being placed. The absent
        // line has no place in the file, so the finding goes to token 1, the width, on the group's
        // first line.
        text += G(u8"：") + G(u8"从 data(") + N(stop.type) + "," + N(stop.group) +
                G(u8") 开始的组要读到 ") + key + G(u8"，但文件里没有这一行；组宽 C 是否写大了？");
        AtToken(stop.type, stop.group, 1, Severity::Error, "missing-data-line", text);
    } else if (missingLine) {
        text += G(u8"：TypeDataItem") + N(stop.type) + G(u8" 说有更多数据行，但文件里没有 ") + key +
                G(u8"；行号从 0 数起，TypeDataItem 是行数");
        AtType(stop.type, Severity::Error, "missing-data-line", text);
    } else {
        text += G(u8"：这一行只有 ") + N(stop.token) + G(u8" 个记号，读取器要读第 ") +
                N(stop.token) +
                G(u8" 个（从 0 数起）；数据行要写满八个记号：R C S X L F 名字 说明");
        AtToken(stop.type, stop.line, static_cast<std::size_t>(stop.token), Severity::Error,
                "missing-token", text);
    }
}

// A type the reader refused whole.
void Checker::Refused(const LayoutTrace::Refused& r)
{
    const std::string head = "Invalid length of Type: " + N(r.type);
    // Reasons tied to one data line are placed at a token of it: 0 is the repeat, 2 the size. The
    // record size is judged only after all the type's lines are summed, so that reason has no line
    // and is placed at the type.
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
                   head + G(u8"：记录长度（各组 R×C×S 之和）为负或超过上限 ") + N(kMaxRecordSize) +
                       G(u8" 字节，整个类型被拒绝"));
            break;
        // The line is the last one placed before the running offset left the allowed range, which
        // may be a group's member rather than its first line.
        case Refusal::FieldPastEnd:
            AtToken(r.type, r.line, 2, Severity::Error, "type-too-large",
                    head + G(u8"：到这一行字段的位置为负或超过记录长度的上限 ") +
                        N(kMaxRecordSize) + G(u8" 字节，整个类型被拒绝；S 是否写错了？"));
            break;
    }
}

// Adds one closing finding for each check that ran past its cap, giving the number left out, then
// puts everything in file order.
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

}  // namespace layoutcheck

namespace {

using layoutcheck::Checker;
using layoutcheck::G;
using layoutcheck::N;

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

// Notes are not counted, so a layout with nothing but notes has no problems.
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
    // The parsed file lives only until this function returns, so nothing put into the result may
    // be a view into its bytes.
    const auto file = std::make_unique<LayoutFile>(std::move(bytes));
    Checker(out, *file).Run();
    return out;
}

// A file that is too large or cannot be read comes back as a result with a single finding, so the
// caller handles it like any other check.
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

// Expects a check that has already run, and adds nothing when the layout was not readable or the
// pair opens with it. Its findings go after the sorted ones.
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
        // An exception's text joins the messages shown before it, so the finding below carries
        // both, one a line.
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
    // The index holds four bytes for each type, so three types need exactly 12. With any other
    // size the entries cannot be matched to types, and the finding above has to do.
    if (ec || indexSize != 4u * static_cast<std::uint64_t>(doc.TypeCount())) return;
    // The loop reads four bytes for each type without a further bounds test, so the bytes actually
    // read must have the expected size as well.
    if (Profile::ReadBytes(indexPath, index) != Profile::FileBytes::Read ||
        index.size() != indexSize)
        return;
    std::int64_t start = 0;
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const auto* p = reinterpret_cast<const unsigned char*>(index.data() + 4 * t);
        // An entry is the end of the type's block, low byte first: 10 01 00 00 is 272. Going
        // through unsigned keeps the top shift defined, and a pattern from 0x80000000 up becomes a
        // negative end.
        const std::int64_t end = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        const std::int64_t span = end - start;
        const std::int64_t size = doc.RecordSizes[static_cast<std::size_t>(t)];
        // A type without fields has record size 0 and may only have an empty block. Taking that
        // case first also keeps the remainder below from dividing by zero.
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
        // An end below the start is passed over and the start stays put. For ends 100, 60 and 180
        // the third block is measured from 100 and has 80 bytes.
        if (span >= 0) start = end;
    }
}

}  // namespace corbelle
