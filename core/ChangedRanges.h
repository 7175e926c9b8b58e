#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// Bytes [from, to) of a type's block.
struct ByteRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// Which bytes of a document may differ from the data file it was read from
// or last saved to, so that a save copies the others from that file instead
// of writing them. Kept per type in the block's own offsets, which a block
// keeps when the blocks before it grow or shrink. A byte is counted when an
// edit, its undo or its redo may have touched it, and stays counted until the
// document is written: a range may be counted too wide, never missed. Past a
// block's length in the file, every byte counts as changed.
class ChangedRanges {
public:
    static constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

    // The document is what its file holds: nothing changed, and each block
    // as long in the file as it is now.
    void Reset(const Document& doc);
    // No file to copy from: every byte counts as changed.
    void Forget();
    // Whether the ranges describe a file at all.
    [[nodiscard]] bool Known() const { return m_known; }
    [[nodiscard]] int TypeCount() const { return static_cast<int>(m_types.size()); }
    // Type t's block as long as it is in the file.
    [[nodiscard]] std::uint64_t FileSize(int t) const;

    // Bytes [from, to) of type t's block may have changed (kToTheEnd: to
    // whatever end the block ever has). A type the ranges do not know makes
    // every byte count as changed.
    void Mark(int t, std::uint64_t from, std::uint64_t to);
    // Type t's ranges: ascending, apart from one another, none empty.
    [[nodiscard]] const std::vector<ByteRange>& Ranges(int t) const;

private:
    // The ranges kept once they grow past this are joined over their
    // smallest gaps: wider, never fewer bytes, and memory stays bounded.
    static constexpr std::size_t kMostRanges = 1 << 16;

    struct Type {
        std::uint64_t fileSize = 0;
        // Ascending and apart up to `sorted`, as marked after it.
        mutable std::vector<ByteRange> ranges;
        mutable std::size_t sorted = 0;
    };
    static void Tidy(const Type& type);

    bool m_known = false;
    std::vector<Type> m_types;
};

}  // namespace corbelle
