/*
 * Checks the types and fields of a layout once the reader has run, comparing the raw data lines in
 * m_file, the groups recorded in m_trace and the field tables and record sizes in m_out.
 * CheckTypes hands each type that was not refused to CheckType, which judges its lines and groups
 * and then calls CheckFields for the placed fields; that in turn calls CheckNames for repeated
 * names. Findings go out through Add, AtToken and AtType. The walks rely on m_trace.groups being
 * in ascending order of both line and slot.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Document.h"
#include "core/Layout.h"
#include "core/LayoutCheckInternal.h"
#include "core/LayoutFile.h"

namespace corbelle::layoutcheck {

void Checker::CheckTypes()
{
    // A stopped read leaves the tables only partly filled, so the checks would complain about
    // types the reader did not reach.
    if (m_trace.stop) return;
    for (int t = 0; t < m_typeCount; ++t) {
        if (!m_file.TypeNameEntry(t))
            Add({Severity::Warning, "missing-type-name",
                 G(u8"没有 TypeName") + N(t) + G(u8"，类型 ") + N(t) +
                     G(u8" 显示为“未知”；应给它起个名字"),
                 0, 0, t, -1});
        // A refused type keeps its reason in m_trace.refused and is not examined further, though a
        // missing name is still reported for it.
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
    // Lines and groups both run upward, so one cursor serves the whole loop without a search for
    // each line.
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
        // The two reports below concern lines that placed nothing: they neither start a group nor
        // belong to one.
        if (isGroup || owner >= 0) continue;
        const std::string_view value = m_file.Data(t, k);
        const DataTokens tokens(value);
        // DataTokens leaves from and size unset past count, so count is tested before a token is
        // asked for. A line whose R is missing or unreadable gets neither report.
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
            // A group may reach past the count to a key that does not exist; Data then gives an
            // empty value with no tokens, and the count test skips it.
            const DataTokens member(m_file.Data(t, g.line + m));
            const std::optional<std::int32_t> own =
                member.count > 2 ? TokenInteger(member, 2) : std::nullopt;
            // A member with S = 4 under a first line with S = 2 is reported. A narrower member can
            // instead leave bytes without a field, which CheckFields looks for.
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

// Goes through the placed fields once, gathering the furthest byte used and the fields that
// overrun the record while reporting faults of single fields. The two totals are judged after the
// loop, since they need every field.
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
        // Widening to 64 bits before the addition keeps a large Offset plus Size from overflowing.
        const std::int64_t fieldEnd = std::int64_t{info.Offset} + info.Size;
        end = std::max(end, fieldEnd);
        if (fieldEnd > recordSize) {
            if (!firstPast) firstPast = f;
            ++past;
        }
        while (group + 1 < groups.size() && groups[group + 1].slot <= slot) ++group;
        // The field has already counted towards end and past; without a group there is no line to
        // attach the other findings to.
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
        // The else below matters: FindLabelField is asked only about a type number already known
        // to be below m_typeCount.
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
    // One report stands for all overrunning fields, placed at the first: with past = 3 it mentions
    // 2 more. Uncovered bytes are considered only when nothing overruns, so a 16-byte record with
    // end = 12 has 4 left over, and an exact fit is silent.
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
    // Each pass orders by one byte, lowest first, and keeps the order of equal bytes, so the
    // earlier passes still count after the last. The swap leaves the newest order in hashes.
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        for (const std::uint64_t h : hashes) ++counts[((h >> shift) & 0xFF) + 1];
        // Counting one place higher makes counts[b] the first position for byte b. For low bytes
        // 5, 3, 5 the 3 goes to position 0 and the two 5s to 1 and 2.
        for (int i = 0; i < 256; ++i) counts[i + 1] += counts[i];
        for (const std::uint64_t h : hashes) other[counts[(h >> shift) & 0xFF]++] = h;
        hashes.swap(other);
    }
    std::vector<std::uint64_t> repeated;
    // Equal hashes are now neighbours. Each repeated one is stored once and in ascending order, as
    // the binary search below requires.
    for (std::size_t i = 1; i < hashes.size(); ++i)
        if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i]))
            repeated.push_back(hashes[i]);
    if (repeated.empty()) return;

    std::unordered_map<std::string_view, std::size_t> first;  // views into the table
    for (std::size_t f = 0; f < table.size(); ++f) {
        const std::string& name = table[f].Name;
        if (name.empty() || !std::binary_search(repeated.begin(), repeated.end(), hash(name)))
            continue;
        // Different names that share a hash get separate entries here and are not reported. A
        // third use of a name still refers to its first field, because the stored index is not
        // replaced.
        const auto [it, fresh] = first.try_emplace(name, f);
        if (fresh) continue;
        AtToken(t, LineOfSlot(t, static_cast<std::int64_t>(f)), 6, Severity::Note, "duplicate-name",
                G(u8"名字 ") + name + G(u8" 在这个类型里已用于第 ") + N(it->second) +
                    G(u8" 个字段；导出和筛选时要写 #") + N(f) + G(u8" 才能区分"),
                static_cast<int>(f));
    }
}

}  // namespace corbelle::layoutcheck
