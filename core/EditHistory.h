#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// What an edit, its undo or its redo touched, so that a front end redraws
// only that: one type, a run of its records, some of its slots.
struct EditChange {
    int type = -1;
    int firstRecord = -1;      // records whose bytes changed, first..last;
    int lastRecord = -1;       // -1 when none did
    std::vector<int> fields;   // slots written, ascending; empty when records came or went
    bool recordCount = false;  // records were appended or cut
    bool labels = false;       // a label text may read differently now
};

// One step of the history: an edit that changed the document, able to take
// the change back and bring it again, byte for byte. A step keeps only what
// it needs for that (the bytes it overwrote or cut), never a copy of the pair.
class EditStep {
public:
    virtual ~EditStep() = default;
    // Both are called on the document exactly as the step left it (Undo) or
    // found it (Redo); neither fails.
    virtual void Undo(Document& doc) const = 0;
    virtual void Redo(Document& doc) const = 0;
    // Memory the step holds, for the history's bound.
    [[nodiscard]] virtual std::size_t Bytes() const = 0;

    std::string description;  // GBK: "修改 武器", "赋值 24 个字段"
    // What the description holds, its terminating zero included.
    [[nodiscard]] std::size_t DescriptionBytes() const { return description.capacity() + 1; }
    EditChange change;
    // The record a front end shows after undo or redo (it may be past the
    // last record after an undo of an append: show the last one then).
    int shownRecord = -1;
};

// The steps of a session, oldest first, and the position between the steps
// done and the steps undone. Memory is bounded: past the bound the oldest
// steps are dropped. Positions count every step ever pushed since the last
// Clear, so the saved position stays meaningful when old steps go.
class EditHistory {
public:
    static constexpr std::size_t kDefaultBound = std::size_t{256} << 20;  // 256 MiB

    explicit EditHistory(std::size_t bound = kDefaultBound) : m_bound(bound) {}

    // Adds a step after the current position; steps that were undone are
    // discarded. Returns how many of the oldest steps were dropped to keep
    // within the bound. The step must fit the bound (see Fits). When Push
    // throws (no memory), the history is as it was and `step` is still the
    // caller's.
    int Push(std::unique_ptr<EditStep>&& step);
    [[nodiscard]] bool Fits(std::size_t stepBytes) const { return stepBytes <= m_bound; }

    [[nodiscard]] bool CanUndo() const { return m_current > 0; }
    [[nodiscard]] bool CanRedo() const { return m_current < m_steps.size(); }
    // The step Undo or Redo would take next; null when there is none.
    [[nodiscard]] const EditStep* NextUndo() const;
    [[nodiscard]] const EditStep* NextRedo() const;
    // Takes back / brings again one step on doc; null when there is none.
    const EditStep* Undo(Document& doc);
    const EditStep* Redo(Document& doc);

    // Forgets every step; the current document becomes the saved one when
    // `saved`, otherwise no position is saved (modified until the next save).
    void Clear(bool saved);
    void MarkSaved() { m_saved = Position(); }
    // Modified: the current position is not the saved one, or the saved
    // position is gone (dropped, or on a discarded branch).
    [[nodiscard]] bool AtSaved() const { return m_saved >= 0 && m_saved == Position(); }

    [[nodiscard]] std::size_t Bytes() const { return m_bytes; }
    [[nodiscard]] std::size_t Bound() const { return m_bound; }
    // Returns how many of the oldest steps were dropped to fit the new bound.
    int SetBound(std::size_t bytes);
    [[nodiscard]] std::size_t StepCount() const { return m_steps.size(); }
    // Steps were dropped since the last Clear: the oldest changes can no
    // longer be undone.
    [[nodiscard]] bool Dropped() const { return m_dropped > 0; }

private:
    [[nodiscard]] std::int64_t Position() const
    {
        return m_dropped + static_cast<std::int64_t>(m_current);
    }
    int DropOldest();

    std::deque<std::unique_ptr<EditStep>> m_steps;
    std::size_t m_current = 0;  // steps done: m_steps[0 .. m_current)
    std::int64_t m_dropped = 0;
    std::int64_t m_saved = 0;  // -1: no reachable saved position
    std::size_t m_bytes = 0;
    std::size_t m_bound;
};

}  // namespace corbelle
