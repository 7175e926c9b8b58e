/*
 * Collects, per type, the byte ranges marked since Reset, next to the block size at that time.
 * Mark only appends; Tidy sorts and merges, now and then and before Ranges returns the list.
 */
#include "core/ChangedRanges.h"

#include <algorithm>

namespace corbelle {

void ChangedRanges::Reset(const Document& doc)
{
    m_known = true;
    m_types.assign(doc.TypeBlocks.size(), Type{});
    for (std::size_t t = 0; t < m_types.size(); ++t) m_types[t].fileSize = doc.TypeBlocks[t].size();
}

void ChangedRanges::Forget()
{
    m_known = false;
    m_types.clear();
}

std::uint64_t ChangedRanges::FileSize(int t) const
{
    return m_types[static_cast<std::size_t>(t)].fileSize;
}

void ChangedRanges::Mark(int t, std::uint64_t from, std::uint64_t to)
{
    if (!m_known) return;
    // A change that cannot be placed makes the whole record incomplete, so all of it is dropped.
    if (t < 0 || t >= TypeCount()) {
        Forget();
        return;
    }
    if (from >= to) return;
    Type& type = m_types[static_cast<std::size_t>(t)];
    type.ranges.push_back({from, to});
    // Tidied now and then, so that many edits of one place keep one range.
    if (type.ranges.size() - type.sorted > std::max<std::size_t>(type.sorted, 64)) Tidy(type);
}

const std::vector<ByteRange>& ChangedRanges::Ranges(int t) const
{
    const Type& type = m_types[static_cast<std::size_t>(t)];
    if (type.sorted != type.ranges.size()) Tidy(type);
    return type.ranges;
}

void ChangedRanges::Tidy(const Type& type)
{
    std::vector<ByteRange>& ranges = type.ranges;
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
    // Ranges that overlap, touch or lie closer than `gap` become one.
    auto join = [&ranges](std::uint64_t gap) {
        // Merges in place: [0,10) and [10,20) become [0,20) even with gap 0, while [0,10) and
        // [12,20) need a gap above 2.
        std::size_t kept = 0;
        for (const ByteRange& r : ranges) {
            if (kept > 0) {
                ByteRange& last = ranges[kept - 1];
                if (r.from <= last.to || r.from - last.to < gap) {
                    last.to = std::max(last.to, r.to);
                    continue;
                }
            }
            ranges[kept++] = r;
        }
        ranges.resize(kept);
    };
    join(0);
    // Widens the gap until few enough ranges remain. The result may cover unchanged bytes but
    // never leaves out a marked one.
    for (std::uint64_t gap = 4096; ranges.size() > kMostRanges; gap *= 2) join(gap);
    type.sorted = ranges.size();
}

}  // namespace corbelle
