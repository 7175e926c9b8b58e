/*
 * Indexes the keys of a layout file that the reader asks for, and splits data lines into tokens.
 * While m_record is being built it passes lines to See, which follows the section headers, has
 * ClassifyLayoutKey judge the key names and files wanted keys by entry number. The constructor
 * then sorts m_data and drops repeats, which the binary searches in DataLinesOf and DataEntry
 * depend on. Data values are split on demand by DataTokens, whose tokens TokenInteger turns into
 * numbers.
 */
#include "core/LayoutFile.h"

#include <algorithm>

#include "core/IntegerRule.h"
#include "core/Layout.h"

namespace corbelle {

namespace {

bool IsSeparator(char c)
{
    // Where char is signed, bytes from 128 up would compare as negative; the cast keeps them out
    // of the range. NUL is no separator because it ends the splitting.
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// The integer rule's value of a plain decimal of at most nine digits with an
// optional minus, the usual token; nothing for any other text, which then
// goes through the rule itself.
std::optional<std::int32_t> ShortDecimal(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t from = negative ? 1 : 0;
    // Nine digits reach at most 999999999, which fits 32 bits, so the loop needs no overflow test.
    // An empty text or a lone minus is turned away here too.
    if (text.size() <= from || text.size() - from > 9) return std::nullopt;
    std::int32_t value = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Whether `key` starts with the lower-case ASCII `prefix`, in any case.
bool Starts(std::string_view key, std::string_view prefix)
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
std::int64_t Number(std::string_view key, std::size_t& i, std::int64_t limit)
{
    const std::size_t from = i;
    std::int64_t value = 0;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
        value = value * 10 + (key[i] - '0');
        // Testing after every digit keeps value small however long the digits run. With a limit of
        // 1048576, "1048575" passes and "1048576" gives -1.
        if (value >= limit) return -1;
        ++i;
    }
    // "0" is accepted but "07" is not. On success i stands just past the last digit, where the
    // caller goes on reading.
    if (i == from || (key[from] == '0' && i - from > 1)) return -1;
    return value;
}

}  // namespace

DataTokens::DataTokens(std::string_view value) : line(value)
{
    std::size_t i = 0;
    while (i < line.size() && IsSeparator(line[i])) ++i;
    // A NUL outside quotes ends the line; inside quotes it is kept like any other character.
    while (i < line.size() && line[i] != '\0' && count < kKept) {
        std::size_t start = i;
        std::size_t to = i;
        if (line[i] == '"') {
            quoted |= 1u << count;
            start = to = ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    // For "a ""b""" the raw token is a ""b"" with its pairs intact, and the
                    // doubled bit tells Text to turn it into a "b". Any other quote closes the
                    // token, and text directly after it starts a new one.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        doubled |= 1u << count;
                        i += 2;
                        to = i;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                to = ++i;
            }
            // An unclosed token has taken in the rest of the line, separators included.
            if (!closed) unclosed |= 1u << count;
        } else {
            while (i < line.size() && static_cast<unsigned char>(line[i]) > 32) ++i;
            to = i;
        }
        from[count] = static_cast<std::uint16_t>(start);
        size[count] = static_cast<std::uint16_t>(to - start);
        ++count;
        while (i < line.size() && IsSeparator(line[i])) ++i;
    }
    end = i;
}

std::string DataTokens::Text(std::size_t i) const
{
    const std::string_view raw = Raw(i);
    if (!(doubled & (1u << i))) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t j = 0; j < raw.size(); ++j) {
        out.push_back(raw[j]);
        // A lone quote would have closed the token, so each quote met here is the first of a pair
        // and the next character can be skipped.
        if (raw[j] == '"') ++j;  // the second quote of a pair
    }
    return out;
}

bool DataTokens::HasMore() const
{
    // With fewer than eight tokens the splitting ended at the end of the line or at a NUL, so
    // nothing can follow.
    return count == kKept && end < line.size() && line[end] != '\0';
}

std::optional<std::int32_t> TokenInteger(const DataTokens& tokens, std::size_t i)
{
    // Pairs must be collapsed before parsing, which needs a new string; other tokens are read
    // straight from the line. Token i must lie below tokens.count, as its place is unset
    // otherwise.
    if (tokens.doubled & (1u << i)) return TryParseInteger(tokens.Text(i));
    if (auto value = ShortDecimal(tokens.Raw(i))) return value;
    return TryParseInteger(tokens.Raw(i));
}

std::int32_t LayoutIntegerKey(std::optional<std::string_view> value)
{
    const std::string_view text = value.value_or("0");
    // The integer rule is given hexadecimal with a leading $, so "0x1F" is passed on as "$1F" and
    // gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return TryParseInteger("$" + std::string(text.substr(2))).value_or(0);
    return TryParseInteger(text).value_or(0);
}

LayoutKey ClassifyLayoutKey(std::string_view key)
{
    LayoutKey out;
    // For "data(3,12)" the type is read at index 5, the comma is at 6, and the line ends before
    // the parenthesis at 9, which must be the last character. Anything else stays Unknown.
    if (Starts(key, "data(")) {
        std::size_t i = 5;
        const std::int64_t t = Number(key, i, kMaxTypes);
        if (t < 0 || i >= key.size() || key[i] != ',') return out;
        ++i;
        const std::int64_t k = Number(key, i, LayoutFile::kMaxLine);
        if (k < 0 || i + 1 != key.size() || key[i] != ')') return out;
        return {LayoutKey::Data, t, k};
    }
    auto listed = [&](LayoutKey::Kind kind, std::size_t at) {
        const std::int64_t t = Number(key, at, kMaxTypes);
        if (t < 0 || at != key.size()) return out;
        return LayoutKey{kind, t, -1};
    };
    if (Starts(key, "typenumber")) {
        if (key.size() == 10) out.kind = LayoutKey::TypeNumber;
        return out;
    }
    if (Starts(key, "typename")) return listed(LayoutKey::TypeName, 8);
    if (Starts(key, "typedataitem")) return listed(LayoutKey::TypeDataItem, 12);
    return out;
}

LayoutFile::LayoutFile(std::string bytes)
    : m_bytes(std::move(bytes)),
      m_record(m_bytes,
               [this](const Profile::Line& line, std::size_t entry) { return See(line, entry); })
{
    // Keys often stand in order already, which saves the sort. Sorting puts equal data(t,k) side
    // by side with the lowest entry first.
    if (!std::is_sorted(m_data.begin(), m_data.end())) std::sort(m_data.begin(), m_data.end());
    // The first line of each data(t,k) is the one with the lowest entry.
    auto same = [](std::uint64_t a, std::uint64_t b) {
        return (a >> kEntryBits) == (b >> kEntryBits);
    };
    // Repeats are noted before unique drops them: entries 5, 9 and 12 of one key give the pairs
    // (9, 5) and (12, 5).
    for (std::size_t i = 1; i < m_data.size(); ++i) {
        if (!same(m_data[i - 1], m_data[i])) continue;
        std::size_t first = i - 1;
        while (first > 0 && same(m_data[first - 1], m_data[i])) --first;
        m_repeats.emplace_back(m_data[i] & kEntryMask, m_data[first] & kEntryMask);
    }
    m_data.erase(std::unique(m_data.begin(), m_data.end(), same), m_data.end());
}

// Tags one line for the record and indexes it when it is a wanted key. It runs while m_record is
// still being constructed, so it must not use m_record.
unsigned LayoutFile::See(const Profile::Line& line, std::size_t entry)
{
    switch (line.kind) {
        case Profile::Line::Header: {
            const bool named = Profile::SameName(line.name, kLayoutSection);
            // Both flags depend on whether the section was seen before this header, so m_seen is
            // updated last. A header of another name clears both.
            m_inside = named && !m_seen;
            m_repeated = named && m_seen;
            m_seen = m_seen || named;
            return HeaderLine;
        }
        case Profile::Line::Plain:
            return m_inside ? PlainLine : OtherLine;
        case Profile::Line::Key:
            break;
        case Profile::Line::Other:
            return OtherLine;
    }
    if (!m_inside) return m_repeated ? RepeatedKey : OutsideKey;
    const LayoutKey key = ClassifyLayoutKey(line.name);
    switch (key.kind) {
        case LayoutKey::Unknown:
            return UnknownKey;
        case LayoutKey::Data:
            m_data.push_back(Key(key.type, key.line) | entry);
            break;
        case LayoutKey::TypeNumber:
            if (m_typeNumber == 0)
                m_typeNumber = static_cast<std::uint32_t>(entry + 1);
            else
                m_repeats.emplace_back(entry, m_typeNumber - 1);
            break;
        case LayoutKey::TypeName:
            List(m_typeNames, key.type, entry);
            break;
        case LayoutKey::TypeDataItem:
            List(m_dataItems, key.type, entry);
            break;
    }
    return ReadKey;
}

void LayoutFile::List(std::vector<std::uint32_t>& list, std::int64_t t, std::size_t entry)
{
    const auto index = static_cast<std::size_t>(t);
    // The list grows only as far as the highest type named; types in between hold 0, meaning no
    // entry.
    if (list.size() <= index) list.resize(index + 1, 0);
    if (list[index] == 0)
        list[index] = static_cast<std::uint32_t>(entry + 1);
    else
        m_repeats.emplace_back(entry, list[index] - 1);
}

std::size_t LayoutFile::DataLinesOf(std::int64_t t) const
{
    // A key with entry bits of 0 sorts at or before every entry of that key, so these two bounds
    // enclose exactly the lines of type t.
    const auto from = std::lower_bound(m_data.begin(), m_data.end(), Key(t, 0));
    const auto to = std::lower_bound(from, m_data.end(), Key(t + 1, 0));
    return static_cast<std::size_t>(to - from);
}

std::optional<std::size_t> LayoutFile::DataEntry(std::int64_t t, std::int64_t k) const
{
    // Beyond these limits k would spill into the bits of the type and match another type's line.
    if (t < 0 || t >= kMaxTypes || k < 0 || k >= kMaxLine) return std::nullopt;
    const std::uint64_t key = Key(t, k);
    auto same = [key](std::uint64_t entry) { return (entry >> kEntryBits) == (key >> kEntryBits); };
    // The reader asks for lines in order: the entry after the last one found
    // is the usual answer.
    std::size_t i = m_next;
    // The hint is checked against the key, so a wrong guess costs only a binary search.
    if (i >= m_data.size() || !same(m_data[i])) {
        i = static_cast<std::size_t>(std::lower_bound(m_data.begin(), m_data.end(), key) -
                                     m_data.begin());
        if (i == m_data.size() || !same(m_data[i])) return std::nullopt;
    }
    m_next = i + 1;
    return static_cast<std::size_t>(m_data[i] & kEntryMask);
}

}  // namespace corbelle
