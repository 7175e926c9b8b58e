/*
 * Searches the raw bytes of records for a number or a text, then narrows the places found as the
 * records change. A query is parsed once, into a value with its possible widths or into a set of
 * accepted Big5 units for each character; the layout object runs it over records and appends hits.
 * Text is matched from field starts and stays between them, while numbers are looked for at every
 * byte offset of a record. Narrowing tests a hit against the record's present bytes, using the
 * value or checksum the hit carries from before.
 */
#include "core/ValueScan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/ChineseText.h"
#include "core/EditMessages.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"

namespace corbelle {

namespace {

// A text of more characters is not something a player notes from the game.
constexpr std::size_t kMostCharacters = 100;

using Units = std::bitset<65536>;

bool IsLead(std::uint8_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

// The unit that starts at `at`: a lead byte and whatever byte follows it
// within `end`, or one byte; its key and length.
std::pair<int, int> UnitAt(const std::uint8_t* bytes, int at, int end)
{
    const std::uint8_t b = bytes[at];
    // The bytes A4 40 give key 0xA440 and length 2. A lead byte that is last before `end` counts
    // as a single byte, so the byte at `end` is never read.
    if (IsLead(b) && at + 1 < end) return {b << 8 | bytes[at + 1], 2};
    return {b, 1};
}

// What each Big5 two-byte unit shows as (GBK, simplified), made once.
const std::vector<std::string>& ShownUnits()
{
    static const std::vector<std::string> shown = [] {
        std::vector<std::string> units(65536);
        // Units outside these ranges keep an empty string, which ScanQuery::Text skips when it
        // looks for matches.
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                units[static_cast<std::size_t>(lead << 8 | trail)] =
                    ToSimplifiedGbk(std::string_view(pair, 2));
            }
        return units;
    }();
    return shown;
}

// The GBK characters of `gbk`, each one or two bytes.
std::vector<std::string> GbkCharacters(std::string_view gbk)
{
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<std::uint8_t>(gbk[i]);
        // A lead byte at the very end of the text, with no partner, becomes a character of one
        // byte.
        const std::size_t n = IsLead(b) && i + 1 < gbk.size() ? 2 : 1;
        characters.emplace_back(gbk.substr(i, n));
        i += n;
    }
    return characters;
}

// A text hit stores this in place of its value, so later passes can tell whether the bytes changed
// without keeping a copy of them. Unsigned arithmetic makes the overflow well defined.
std::uint32_t Checksum(const std::uint8_t* bytes, int size)
{
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// The byte FF reads as -1 when signed and 255 when not. A width of four reads as signed whatever
// isSigned says.
std::int32_t ReadAt(const std::uint8_t* bytes, int width, bool isSigned)
{
    switch (width) {
        case 1:
            return isSigned ? static_cast<std::int8_t>(bytes[0]) : bytes[0];
        case 2:
            return isSigned ? LoadI16Le(bytes) : LoadU16Le(bytes);
        default:
            return LoadI32Le(bytes);
    }
}

// Low byte first, so the first w bytes are the number as stored in w bytes: 300 gives 2C 01 00 00,
// and a two-byte search compares 2C 01.
std::array<std::uint8_t, 4> BytesOf(std::int32_t value)
{
    std::array<std::uint8_t, 4> bytes{};
    StoreU32Le(bytes.data(), static_cast<std::uint32_t>(value));
    return bytes;
}

// The places of `count` records one after another from record `first`
// (their bytes at `records`) that hold the query's number as w bytes: one
// pass of memchr, each place kept only when it ends within its record.
void ScanWidth(const ScanQuery& query, int w, int t, int size, int first, int count,
               const std::uint8_t* records, std::vector<ScanHit>& hits)
{
    // As w is at least 1, this also keeps a size of zero away from the division and remainder
    // below.
    if (w > size) return;
    const std::array<std::uint8_t, 4> bytes = BytesOf(query.Value());
    ScanHit hit;
    hit.type = static_cast<std::uint16_t>(t);
    hit.width = static_cast<std::uint8_t>(w);
    // The sign is fixed by the number asked for, so that a hit reads back as that number: C8 in
    // one byte is 200 for a query of 200, and -56 for a query of -56.
    hit.flags = w == 4 || query.Value() < 0 ? ScanHit::kSigned : 0;
    hit.value = ReadAt(bytes.data(), w, hit.IsSigned());
    const std::uint8_t* end = records + std::size_t(count) * static_cast<std::size_t>(size);
    for (const std::uint8_t* p = records; p < end; ++p) {
        // Only the first byte is searched for here. After a hit or a miss the loop moves on by one
        // byte, so overlapping places are found as well.
        p = static_cast<const std::uint8_t*>(std::memchr(p, bytes[0], end - p));
        if (!p) break;
        const std::size_t at = static_cast<std::size_t>(p - records);
        // With records of 10 bytes, position 23 is offset 3 in the third record, which is record
        // first + 2.
        const int offset = static_cast<int>(at % static_cast<std::size_t>(size));
        // The bounds test must come before memcmp: it refuses a match running over into the next
        // record, and stops a read past the end of the last one.
        if (offset + w > size || std::memcmp(p, bytes.data(), static_cast<std::size_t>(w)) != 0)
            continue;
        hit.record = first + static_cast<int>(at / static_cast<std::size_t>(size));
        hit.offset = offset;
        hits.push_back(hit);
    }
}

}  // namespace

std::optional<ScanQuery> ScanQuery::Number(std::string_view text, std::optional<int> width,
                                           std::string& error)
{
    const std::optional<std::int32_t> value = TryParseInteger(text);
    if (!value) {
        error = "'" + std::string(text) + "' is not a valid integer value";
        return std::nullopt;
    }
    ScanQuery q;
    q.m_value = *value;
    q.m_typed = std::string(text);
    // Without a given width, each width that can hold the number is kept and the others are
    // dropped quietly. With a given width, a number out of its range is an error.
    for (const int w : {1, 2, 4}) {
        if (width && *width != w) continue;
        if (PlainNumberRange(w).Holds(*value)) {
            q.m_widths.push_back(w);
        } else if (width) {
            const NumberRange range = PlainNumberRange(w);
            error = edit_text::NumberRange(w, range.low, range.high);
            return std::nullopt;
        }
    }
    // A given width such as 3 is skipped by every turn of the loop and ends up here with no
    // widths.
    if (q.m_widths.empty()) {
        error = GbkLiteral(u8"字节数只能是 1、2 或 4");
        return std::nullopt;
    }
    return q;
}

std::optional<ScanQuery> ScanQuery::Text(std::string_view gbk, std::string& error)
{
    const std::vector<std::string> characters = GbkCharacters(gbk);
    if (characters.empty()) {
        error = GbkLiteral(u8"要查找的文本是空的");
        return std::nullopt;
    }
    // The limit also keeps a match within ScanHit's 8-bit width: 100 characters of at most two
    // bytes are 200 bytes.
    if (characters.size() > kMostCharacters) {
        error = GbkLiteral(u8"要查找的文本太长：最多 ") + std::to_string(kMostCharacters) +
                GbkLiteral(u8" 个字");
        return std::nullopt;
    }
    ScanQuery q;
    q.m_text = true;
    q.m_typed = std::string(gbk);
    const std::vector<std::string>& shown = ShownUnits();
    // Each character gets its own set of accepted units, because several Big5 characters may show
    // as the same simplified one.
    for (const std::string& c : characters) {
        auto units = std::make_shared<Units>();
        const auto first = static_cast<std::uint8_t>(c[0]);
        // An ASCII character matches only its own byte, so letters match by case.
        if (c.size() == 1 && first < 0x80) {
            units->set(first);
        } else {
            // As the window shows it, and in its traditional form.
            const std::string traditional = ToTraditionalBig5(c);
            const std::string simplified = ToSimplifiedGbk(traditional);
            // Starting at 0x8100 passes over the single-byte keys, which have no entry in the
            // table.
            for (std::size_t u = 0x8100; u < shown.size(); ++u)
                if (!shown[u].empty() && (shown[u] == c || shown[u] == simplified)) units->set(u);
            // The traditional form's own code is accepted even if what it shows as differs from
            // both forms compared above.
            if (traditional.size() == 2 && IsLead(static_cast<std::uint8_t>(traditional[0])))
                units->set(static_cast<std::uint8_t>(traditional[0]) << 8 |
                           static_cast<std::uint8_t>(traditional[1]));
        }
        // One character without a unit could never match, so the whole query is refused and the
        // message names that character.
        if (units->none()) {
            error = GbkLiteral(u8"Big5 没有这个字：") + c;
            return std::nullopt;
        }
        q.m_characters.push_back(std::move(units));
    }
    return q;
}

// Gives the length of the match in bytes, or 0 for none. Text refuses an empty query, so 0 cannot
// mean an empty match.
int ScanQuery::MatchAt(const std::uint8_t* record, int at, int end) const
{
    int p = at;
    for (const auto& units : m_characters) {
        // Running out of bytes before the query's last character is a miss, never a partial match.
        if (p >= end) return 0;
        const auto [key, length] = UnitAt(record, p, end);
        if (!units->test(static_cast<std::size_t>(key))) return 0;
        p += length;
    }
    return p - at;
}

ScanLayout::ScanLayout(const Document& layout) : m_layout(layout)
{
    const int types = layout.TypeCount();
    m_sizes.assign(layout.RecordSizes.begin(), layout.RecordSizes.begin() + types);
    m_starts.resize(static_cast<std::size_t>(types));
    for (int t = 0; t < types; ++t) {
        std::vector<int>& starts = m_starts[static_cast<std::size_t>(t)];
        // Offset 0 is a start even when no field begins there, so the text scan covers the record
        // from its first byte.
        starts.push_back(0);
        for (const TInfo& d : layout.FieldTables[static_cast<std::size_t>(t)])
            if (d.Size > 0 && d.Offset > 0 && d.Offset < m_sizes[static_cast<std::size_t>(t)])
                starts.push_back(d.Offset);
        // ScanRecord takes neighbouring starts as ranges and Keep searches them by bisection; both
        // need them rising and without repeats. Offsets 20, 4 and 20 give 0, 4, 20.
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
}

int ScanLayout::FieldAt(int t, int offset) const
{
    return FieldCovering(m_layout, t, offset);
}

void ScanLayout::ScanRecord(const ScanQuery& query, int t, int k, const std::uint8_t* record,
                            std::vector<ScanHit>& hits) const
{
    const int size = RecordSize(t);
    // Hits of earlier records may already be in the list, and only those added from here on are
    // sorted.
    const std::size_t first = hits.size();
    ScanHit hit;
    hit.type = static_cast<std::uint16_t>(t);
    hit.record = k;
    if (query.IsText()) {
        hit.flags = ScanHit::kText;
        const std::vector<int>& starts = m_starts[static_cast<std::size_t>(t)];
        // Characters are counted from each field's start.
        for (std::size_t s = 0; s < starts.size(); ++s) {
            // A piece runs to the next start, or to the record's end for the last one, so gaps
            // between fields are searched along with the field before them.
            const int end = s + 1 < starts.size() ? starts[s + 1] : size;
            for (int p = starts[s]; p < end;) {
                if (const int n = query.MatchAt(record, p, end)) {
                    hit.offset = p;
                    hit.width = static_cast<std::uint8_t>(n);
                    hit.value = static_cast<std::int32_t>(Checksum(record + p, n));
                    hits.push_back(hit);
                }
                // Stepping by units keeps a match from starting on the second byte of a character:
                // in A4 A4 A4 A4, the unit A4A4 is found at 0 and 2, not at 1.
                p += UnitAt(record, p, end).second;
            }
        }
        return;
    }
    for (const int w : query.Widths()) ScanWidth(query, w, t, size, k, 1, record, hits);
    // Each width made its own pass, so the hits come grouped by width. A record starting 05 00 00
    // 00 holds 5 at offset 0 in widths 1, 2 and 4, and these end up side by side.
    if (query.Widths().size() > 1)
        std::sort(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.end(),
                  [](const ScanHit& a, const ScanHit& b) {
                      return a.offset != b.offset ? a.offset < b.offset : a.width < b.width;
                  });
}

void ScanLayout::ScanRecords(const ScanQuery& query, int t, int first, int count,
                             const std::uint8_t* records, std::vector<ScanHit>& hits) const
{
    const int size = RecordSize(t);
    if (size <= 0 || count <= 0) return;
    // Text needs the field starts of each record, and several widths need sorting within each
    // record. A single width comes out in record and offset order by itself.
    if (query.IsText() || query.Widths().size() != 1) {
        for (int i = 0; i < count; ++i)
            ScanRecord(query, t, first + i, records + std::size_t(i) * size, hits);
        return;
    }
    // One width: one pass over all the records.
    ScanWidth(query, query.Widths().front(), t, size, first, count, records, hits);
}

bool ScanLayout::Keep(ScanHit& hit, NarrowRule rule, const ScanQuery* query,
                      const std::uint8_t* record) const
{
    const int size = RecordSize(hit.type);
    // A hit that does not fit its record type's size is dropped before its bytes are read.
    if (hit.offset < 0 || hit.width == 0 || hit.offset + hit.width > size) return false;
    const std::uint8_t* at = record + hit.offset;
    if (hit.IsText()) {
        if (rule == NarrowRule::ToValue) {
            if (!query || !query->IsText()) return false;
            const std::vector<int>& starts = m_starts[hit.type];
            // The first start past the hit ends the search, the same bound ScanRecord used: with
            // starts 0, 4 and 20, a hit at 4 may run up to 20.
            const auto next = std::upper_bound(starts.begin(), starts.end(), hit.offset);
            const int n = query->MatchAt(record, hit.offset, next == starts.end() ? size : *next);
            if (n == 0) return false;
            // The new query may be longer or shorter than the one that made the hit, so width and
            // checksum both follow the new match.
            hit.width = static_cast<std::uint8_t>(n);
            hit.value = static_cast<std::int32_t>(Checksum(at, n));
            return true;
        }
        const auto now = static_cast<std::int32_t>(Checksum(at, hit.width));
        const bool same = now == hit.value;
        if (rule == NarrowRule::Changed) return !same;
        // Text has no order here, so Increased and Decreased drop text hits.
        return rule == NarrowRule::Unchanged && same;
    }
    const std::int32_t now = ReadAt(at, hit.width, hit.IsSigned());
    bool keep = false;
    switch (rule) {
        case NarrowRule::ToValue:
            // The hit's width must be one the new number fits in; otherwise comparing only its low
            // bytes could match a different number.
            keep = query && !query->IsText() &&
                   std::find(query->Widths().begin(), query->Widths().end(), hit.width) !=
                       query->Widths().end() &&
                   std::memcmp(at, BytesOf(query->Value()).data(), hit.width) == 0;
            break;
        case NarrowRule::Changed:
            keep = now != hit.value;
            break;
        case NarrowRule::Unchanged:
            keep = now == hit.value;
            break;
        case NarrowRule::Increased:
            keep = now > hit.value;
            break;
        case NarrowRule::Decreased:
            keep = now < hit.value;
            break;
    }
    // The value just read becomes the base for the next pass: a hit going from 10 to 12 is kept by
    // Increased, and must then pass 12 to be kept by it again.
    if (keep) hit.value = now;
    return keep;
}

// A number is shown from the hit itself. A text hit holds only a checksum, so its characters are
// read from `record` and show what is there now.
std::string HitValueText(const ScanHit& hit, const std::uint8_t* record)
{
    if (!hit.IsText()) return FormatInteger(hit.value);
    return ToSimplifiedGbk(
        std::string_view(reinterpret_cast<const char*>(record + hit.offset), hit.width));
}

// Where fields overlap, the first in table order wins; an offset that no field covers gives -1.
int FieldCovering(const Document& layout, int t, int offset)
{
    const auto& fields = layout.FieldTables[static_cast<std::size_t>(t)];
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const TInfo& d = fields[f];
        // Subtracting after the lower bound is checked avoids adding Offset and Size, which could
        // overflow. Offset 20 with size 4 covers 20 to 23.
        if (d.Size > 0 && offset >= d.Offset && offset - d.Offset < d.Size)
            return static_cast<int>(f);
    }
    return -1;
}

// Two layouts with equal type counts, record sizes and field numbers get the same text. Changing
// what is mixed, or its order, changes the result for existing layouts.
std::string LayoutChecksum(const Document& layout)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](std::int64_t v) {
        // Taking the bytes by shifting, lowest first, makes the result independent of the
        // machine's byte order.
        for (int i = 0; i < 8; ++i) {
            h = (h ^ static_cast<std::uint8_t>(v >> (8 * i))) * 1099511628211ull;
        }
    };
    const int types = layout.TypeCount();
    mix(types);
    for (int t = 0; t < types; ++t) {
        mix(layout.RecordSizes[static_cast<std::size_t>(t)]);
        const auto& fields = layout.FieldTables[static_cast<std::size_t>(t)];
        // The field count marks where one type's fields end, so moving a field to the next type
        // changes what is mixed.
        mix(static_cast<std::int64_t>(fields.size()));
        for (const TInfo& d : fields) {
            for (const std::int64_t v :
                 {std::int64_t{d.Size}, std::int64_t{d.IsText}, std::int64_t{d.IsLabel},
                  std::int64_t{d.RefType}, std::int64_t{d.Offset}})
                mix(v);
        }
    }
    // Sixteen hex digits for 64 bits, padded with zeros, and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace corbelle
