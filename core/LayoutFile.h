#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Document.h"
#include "core/Messages.h"
#include "core/Profile.h"

namespace corbelle {

inline constexpr std::string_view kLayoutSection = "R_Modify";

// The tokens of a data line, split on blanks with '"' as the quote: codes 1
// to 32 separate tokens; a token that starts with '"' runs to the matching
// quote, "" standing for one quote. Only the first eight matter; the tokens
// are views into the line, a quoted one without its quotes.
struct DataTokens {
    static constexpr std::size_t kKept = 8;
    std::string_view line;
    std::size_t count = 0;
    unsigned doubled = 0;   // bit i: token i holds "" pairs standing for one quote
    unsigned unclosed = 0;  // bit i: token i opens a quote that the line never closes
    std::size_t end = 0;    // where the splitting stopped: tokens after the eighth start here
    // Token i is line.substr(from[i], size[i]); a value has at most 2047 bytes.
    // Left unset past count: a line is split once for every line read.
    std::uint16_t from[kKept];
    std::uint16_t size[kKept];

    explicit DataTokens(std::string_view value);

    std::string_view Raw(std::size_t i) const { return line.substr(from[i], size[i]); }
    // Token i with each "" pair as one quote.
    std::string Text(std::size_t i) const;
    // Where token i starts in the line, its opening quote included.
    std::size_t Start(std::size_t i) const { return from[i] - ((quoted >> i) & 1u); }
    // Whether anything but separators follows the eighth token.
    bool HasMore() const;

private:
    unsigned quoted = 0;  // bit i: token i was written in quotes
};

// Token i (below 6) as the reader reads it: the integer rule's value, or
// nothing when the token is not an integer.
[[nodiscard]] std::optional<std::int32_t> TokenInteger(const DataTokens& tokens, std::size_t i);

// The value of an integer key ("TypeNumber", "TypeDataItem"t): "0x…" of more
// than two characters is hexadecimal, the rest goes through the integer
// rule, and anything unreadable (or missing) is 0.
[[nodiscard]] std::int32_t LayoutIntegerKey(std::optional<std::string_view> value);

// What the reader makes of a key of its section: which key it asks for, with
// the type and the line the name gives, or none of them.
struct LayoutKey {
    enum Kind { Unknown, TypeNumber, TypeName, TypeDataItem, Data } kind = Unknown;
    std::int64_t type = -1;
    std::int64_t line = -1;  // data(type,line)
};
[[nodiscard]] LayoutKey ClassifyLayoutKey(std::string_view name);

// A layout file's bytes, its profile record, and where the keys the reader
// asks for stand in it: found in the record's one pass over the lines of the
// first [R_Modify] section, the first key of a name winning. Keys are kept as
// their record entries (the value is read again from there when asked for);
// keys of other names are tagged in the record but not indexed, so the index
// stays a small fraction of the file whatever the file holds.
class LayoutFile {
public:
    // The tags of the record's entries.
    enum Tag : unsigned {
        HeaderLine,   // a section header
        PlainLine,    // a line of text without '=', in the section read
        ReadKey,      // a key of the section read that the reader asks for
        UnknownKey,   // a key of the section read that the reader never asks for
        OutsideKey,   // a key before any section or in another section
        RepeatedKey,  // a key in a later [R_Modify], never searched
        OtherLine,    // a plain line outside the section read
    };
    static constexpr std::int64_t kMaxLine = std::int64_t{1} << 20;  // data(t,k) kept for k below

    explicit LayoutFile(std::string bytes);
    LayoutFile(const LayoutFile&) = delete;
    LayoutFile& operator=(const LayoutFile&) = delete;

    std::string_view Bytes() const { return m_bytes; }
    const ProfileRecord& Record() const { return m_record; }

    // Record entries of the keys the reader uses, or nothing when missing.
    std::optional<std::size_t> TypeNumberEntry() const { return Entry(m_typeNumber); }
    std::optional<std::size_t> TypeNameEntry(std::int64_t t) const
    {
        return Listed(m_typeNames, t);
    }
    std::optional<std::size_t> TypeDataItemEntry(std::int64_t t) const
    {
        return Listed(m_dataItems, t);
    }
    std::optional<std::size_t> DataEntry(std::int64_t t, std::int64_t k) const;

    std::optional<std::string_view> Value(std::optional<std::size_t> entry) const
    {
        if (!entry) return std::nullopt;
        return m_record.LineAt(*entry).value;
    }
    // The value of data(t,k); empty when the key is missing.
    std::string_view Data(std::int64_t t, std::int64_t k) const
    {
        return Value(DataEntry(t, k)).value_or("");
    }

    // How many data(t,k) keys of type t the file holds.
    std::size_t DataLinesOf(std::int64_t t) const;
    // Every data(t,k) key the reader would use, in (t, k) order.
    template <class Each>
    void ForEachData(Each&& each) const
    {
        for (std::uint64_t d : m_data)
            each(static_cast<std::int64_t>(d >> 48),
                 static_cast<std::int64_t>((d >> kEntryBits) & 0xFFFFF),
                 static_cast<std::size_t>(d & kEntryMask));
    }
    std::size_t TypeNamesListed() const { return m_typeNames.size(); }
    std::size_t TypeDataItemsListed() const { return m_dataItems.size(); }

    // A key given again in the section read: the later entry and the one the
    // reader uses.
    const std::vector<std::pair<std::size_t, std::size_t>>& Repeats() const { return m_repeats; }

private:
    static constexpr int kEntryBits = 28;  // entries of a file of at most 256 MiB
    static constexpr std::uint64_t kEntryMask = (std::uint64_t{1} << kEntryBits) - 1;
    static_assert(Profile::kFileLimit <= (std::uintmax_t{1} << kEntryBits));

    static std::uint64_t Key(std::int64_t t, std::int64_t k)
    {
        return (static_cast<std::uint64_t>(t) << 48) |
               (static_cast<std::uint64_t>(k) << kEntryBits);
    }
    unsigned See(const Profile::Line& line, std::size_t entry);
    void List(std::vector<std::uint32_t>& list, std::int64_t t, std::size_t entry);
    static std::optional<std::size_t> Entry(std::uint32_t at)
    {
        if (at == 0) return std::nullopt;
        return at - 1;
    }
    std::optional<std::size_t> Listed(const std::vector<std::uint32_t>& list, std::int64_t t) const
    {
        if (t < 0 || static_cast<std::uint64_t>(t) >= list.size()) return std::nullopt;
        return Entry(list[static_cast<std::size_t>(t)]);
    }

    std::string m_bytes;
    bool m_seen = false;             // a later [R_Modify] is a repeated section, never searched
    bool m_inside = false;           // within the first [R_Modify]
    bool m_repeated = false;         // within a later [R_Modify]
    std::uint32_t m_typeNumber = 0;  // entry + 1, 0 for none
    std::vector<std::uint32_t> m_typeNames;
    std::vector<std::uint32_t> m_dataItems;
    std::vector<std::uint64_t> m_data;  // type << 48 | line << 28 | entry, sorted
    std::vector<std::pair<std::size_t, std::size_t>> m_repeats;
    mutable std::size_t m_next = 0;  // where the next line is looked for first
    ProfileRecord m_record;          // last: its pass fills the members above
};

// What the reader made of a layout beyond the tables, for the checker: why
// each refused type was refused, where a malformed data line stopped it, and
// the groups that placed each type's fields.
struct LayoutTrace {
    enum class Refusal {
        NoLines,       // TypeDataItem below 1 or unreadable
        Negative,      // a negative R or C at `line`
        TooManyLines,  // more data lines than a type may have
        TooManySlots,  // more slots than a type, or all types, may have (at `line`)
        RecordSize,    // a record size below 0 or past the limit
        FieldPastEnd,  // a field ending past the limit of a record (at `line`)
    };
    struct Refused {
        int type;
        Refusal why;
        std::int64_t line;  // -1 when the refusal has no line of its own
    };
    struct Stop {
        int type = -1;
        std::int64_t line = -1;   // the data line being read
        int token = -1;           // the token asked for
        std::int64_t group = -1;  // the first line of the group reading it, or -1
    };
    struct Group {
        std::int64_t line;
        std::int32_t repeat;
        std::int32_t width;
        std::int64_t slot;  // the group's first slot
    };
    bool typesRead = false;  // false: "No match of Types????"
    std::vector<Refused> refused;
    // By type: how many of its first data lines the first pass split.
    std::vector<std::int64_t> split;
    // The lines split whose tokens open a quote never closed or run past
    // the eighth, by type << 32 | line, in the order split.
    std::vector<std::uint64_t> oddTokens;
    std::optional<Stop> stop;
    std::vector<std::vector<Group>> groups;  // by type
};

// Reads the layout held by `file` into fresh tables of `doc`, as LoadLayout
// does after reading the file; `trace`, when given, is filled as it goes.
// Raises Error at a malformed data line, the tables filled so far staying.
void ReadLayout(Document& doc, const LayoutFile& file, Messages& messages,
                LayoutTrace* trace = nullptr);

}  // namespace corbelle
