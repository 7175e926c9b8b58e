#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// Finding the places of a save that hold a value: a number read as 1, 2 or 4
// little-endian bytes, or a text matched as the record filter's ~ does. The
// value is looked for at every offset of every record; a place never runs
// past its record, so it never straddles two records or two types' blocks.

// One place found. 16 bytes, so ten million hits fit in 160 MB.
struct ScanHit {
    std::int32_t record = 0;
    std::int32_t offset = 0;  // in the record
    // The value there as the width reads it (signed or not, as kSigned says);
    // for a text, a checksum of its bytes.
    std::int32_t value = 0;
    std::uint16_t type = 0;
    std::uint8_t width = 0;  // bytes; for a text, the bytes it covers
    std::uint8_t flags = 0;

    static constexpr std::uint8_t kSigned = 1;
    static constexpr std::uint8_t kText = 2;

    [[nodiscard]] bool IsText() const { return (flags & kText) != 0; }
    [[nodiscard]] bool IsSigned() const { return (flags & kSigned) != 0; }
    friend bool operator==(const ScanHit&, const ScanHit&) = default;
};

// How a narrowing step keeps hits: those now holding a new value, or whose
// value changed, stayed, grew or shrank.
enum class NarrowRule { ToValue, Changed, Unchanged, Increased, Decreased };

// What to look for.
class ScanQuery {
public:
    // A number by the integer rule, as `width` bytes (1, 2 or 4) or, with no
    // width, as every width that can hold it. Nothing, and `error` (GBK),
    // when the text is not a number or the width cannot hold it.
    [[nodiscard]] static std::optional<ScanQuery> Number(std::string_view text,
                                                         std::optional<int> width,
                                                         std::string& error);
    // A text (GBK, as typed): its characters stored traditional or as they
    // show simplified, character by character.
    [[nodiscard]] static std::optional<ScanQuery> Text(std::string_view gbk, std::string& error);

    [[nodiscard]] bool IsText() const { return m_text; }
    [[nodiscard]] std::int32_t Value() const { return m_value; }
    [[nodiscard]] const std::vector<int>& Widths() const { return m_widths; }
    // The value as typed (GBK).
    [[nodiscard]] const std::string& Typed() const { return m_typed; }

    // The bytes of a stored text that this text query matches from `at`,
    // within [at, end); 0 when it does not match there.
    [[nodiscard]] int MatchAt(const std::uint8_t* record, int at, int end) const;

private:
    bool m_text = false;
    std::int32_t m_value = 0;
    std::vector<int> m_widths;
    std::string m_typed;
    // For each character of a text, the Big5 units (a byte below 0x80, or
    // lead << 8 | trail) that show as it.
    std::vector<std::shared_ptr<const std::bitset<65536>>> m_characters;
};

// The types' fields as the scan needs them, made once from the layout.
class ScanLayout {
public:
    explicit ScanLayout(const Document& layout);

    [[nodiscard]] int RecordSize(int t) const { return m_sizes[static_cast<std::size_t>(t)]; }
    // The slot of the field covering byte `offset` of type t's records, or -1.
    [[nodiscard]] int FieldAt(int t, int offset) const;
    // Every place in record k of type t (its bytes at `record`) that holds
    // the query's value, appended to `hits` by offset, narrowest first.
    void ScanRecord(const ScanQuery& query, int t, int k, const std::uint8_t* record,
                    std::vector<ScanHit>& hits) const;
    // The same over `count` records one after another from record `first`
    // (their bytes at `records`), in one pass over the bytes for a number.
    void ScanRecords(const ScanQuery& query, int t, int first, int count,
                     const std::uint8_t* records, std::vector<ScanHit>& hits) const;
    // Whether `hit` stays under `rule`, given its record's bytes now at
    // `record`; `query` is the new value for ToValue. A hit that stays takes
    // the value now there.
    [[nodiscard]] bool Keep(ScanHit& hit, NarrowRule rule, const ScanQuery* query,
                            const std::uint8_t* record) const;

private:
    const Document& m_layout;
    std::vector<int> m_sizes;
    // Per type: where a field starts (a text's characters are counted from
    // there), ascending, once each.
    std::vector<std::vector<int>> m_starts;
};

// The value of a number hit as shown (decimal); for a text hit, its text as
// shown (GBK).
[[nodiscard]] std::string HitValueText(const ScanHit& hit, const std::uint8_t* record);

// The slot of the first field of type t whose bytes hold `offset`, or -1.
[[nodiscard]] int FieldCovering(const Document& layout, int t, int offset);

// A fingerprint of the layout's types and fields, so that a list of hits
// made with one layout is not narrowed with another.
[[nodiscard]] std::string LayoutChecksum(const Document& layout);

}  // namespace corbelle
