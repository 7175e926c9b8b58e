#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace corbelle {

// Sorts records by a key in steps that each end when the caller says time is
// up, so a window can sort millions of rows between its events. The work is
// the same as one sort: the keys are taken in record order, runs of
// kRunLength are sorted, then the runs are merged through a heap of their
// heads. Equal keys keep the records' order (records are unique, so the
// record number breaks ties), in either direction.
template <typename Key, typename Less = std::less<Key>>
class SlicedSort {
public:
    using KeyOf = std::function<Key(int record)>;
    static constexpr std::size_t kRunLength = 1 << 16;

    SlicedSort(std::vector<int> records, KeyOf keyOf, bool descending, Less less = Less())
        : m_records(std::move(records)),
          m_keyOf(std::move(keyOf)),
          m_less(std::move(less)),
          m_descending(descending)
    {
        m_keyed.reserve(m_records.size());
    }

    // Works until `timeUp()` answers true (asked every few thousand records)
    // or the rows are sorted; true when they are.
    template <typename TimeUp>
    bool Run(TimeUp&& timeUp)
    {
        while (!Done()) {
            if (m_keyed.size() < m_records.size()) {
                TakeKeys();
            } else if (m_runsSorted < RunCount()) {
                SortRun(m_runsSorted++);
            } else {
                Merge();
            }
            if (timeUp()) break;
        }
        return Done();
    }

    [[nodiscard]] bool Done() const { return m_done; }

    // Work done out of 1000: taking keys, sorting runs and merging count alike.
    [[nodiscard]] int Permille() const
    {
        const std::size_t n = m_records.size();
        if (n == 0 || m_done) return 1000;
        const std::size_t sorted = std::min(m_runsSorted * kRunLength, n);
        const std::size_t work = m_keyed.size() + sorted + m_merged;
        return static_cast<int>(work * 1000 / (3 * n));
    }

    // The records in sorted order; only once Done().
    [[nodiscard]] std::vector<int> TakeRows() { return std::move(m_records); }

private:
    using Entry = std::pair<Key, int>;
    static constexpr std::size_t kStep = 4096;

    [[nodiscard]] std::size_t RunCount() const
    {
        return (m_records.size() + kRunLength - 1) / kRunLength;
    }

    [[nodiscard]] bool Before(const Entry& a, const Entry& b) const
    {
        const bool aFirst = m_descending ? m_less(b.first, a.first) : m_less(a.first, b.first);
        if (aFirst) return true;
        const bool bFirst = m_descending ? m_less(a.first, b.first) : m_less(b.first, a.first);
        if (bFirst) return false;
        return a.second < b.second;
    }

    void TakeKeys()
    {
        const std::size_t end = std::min(m_keyed.size() + kStep, m_records.size());
        for (std::size_t i = m_keyed.size(); i < end; ++i)
            m_keyed.emplace_back(m_keyOf(m_records[i]), m_records[i]);
    }

    void SortRun(std::size_t run)
    {
        const auto first = m_keyed.begin() + static_cast<std::ptrdiff_t>(run * kRunLength);
        const auto last = m_keyed.begin() + static_cast<std::ptrdiff_t>(
                                                std::min((run + 1) * kRunLength, m_keyed.size()));
        std::sort(first, last, [this](const Entry& a, const Entry& b) { return Before(a, b); });
    }

    // Heads of the runs, the first to come out at the front of the heap.
    void StartMerge()
    {
        m_heads.clear();
        for (std::size_t run = 0; run < RunCount(); ++run) m_heads.push_back(run * kRunLength);
        std::make_heap(m_heads.begin(), m_heads.end(), HeapOrder());
        m_merging = true;
    }

    [[nodiscard]] auto HeapOrder() const
    {
        // A max-heap of "comes later", so the front is the head that comes first.
        return [this](std::size_t a, std::size_t b) { return Before(m_keyed[b], m_keyed[a]); };
    }

    void Merge()
    {
        if (!m_merging) StartMerge();
        const auto order = HeapOrder();
        const std::size_t end = std::min(m_merged + kStep, m_records.size());
        while (m_merged < end && !m_heads.empty()) {
            std::pop_heap(m_heads.begin(), m_heads.end(), order);
            std::size_t& head = m_heads.back();
            m_records[m_merged++] = m_keyed[head].second;
            const std::size_t run = head / kRunLength;
            if (++head == std::min((run + 1) * kRunLength, m_keyed.size())) {
                m_heads.pop_back();
            } else {
                std::push_heap(m_heads.begin(), m_heads.end(), order);
            }
        }
        if (m_merged == m_records.size()) {
            m_done = true;
            std::vector<Entry>().swap(m_keyed);
            std::vector<std::size_t>().swap(m_heads);
        }
    }

    std::vector<int> m_records;
    KeyOf m_keyOf;
    Less m_less;
    bool m_descending;
    std::vector<Entry> m_keyed;
    std::size_t m_runsSorted = 0;
    std::vector<std::size_t> m_heads;
    bool m_merging = false;
    std::size_t m_merged = 0;
    bool m_done = false;
};

}  // namespace corbelle
