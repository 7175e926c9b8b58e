/*
 * Keeps one flag for each slot and emits Changed after altering them, so that listeners read the
 * new state.
 */
#include "forms/FieldMarks.h"

#include <algorithm>

namespace corbelle {

void FieldMarks::Reset(int count)
{
    // A negative count gives no slots.
    m_marks.assign(static_cast<std::size_t>(std::max(count, 0)), false);
    emit Changed();
}

bool FieldMarks::IsMarked(int f) const
{
    return f >= 0 && f < Count() && m_marks[static_cast<std::size_t>(f)];
}

void FieldMarks::Set(int f, bool marked)
{
    // An unchanged mark emits nothing, which keeps a listener that sets the same mark again from
    // looping.
    if (f < 0 || f >= Count() || m_marks[static_cast<std::size_t>(f)] == marked) return;
    m_marks[static_cast<std::size_t>(f)] = marked;
    emit Changed();
}

void FieldMarks::SetAll(bool marked)
{
    m_marks.assign(m_marks.size(), marked);
    emit Changed();
}

void FieldMarks::Invert()
{
    m_marks.flip();
    emit Changed();
}

std::vector<int> FieldMarks::Marked() const
{
    std::vector<int> marked;
    for (int f = 0; f < Count(); ++f)
        if (m_marks[static_cast<std::size_t>(f)]) marked.push_back(f);
    return marked;
}

}  // namespace corbelle
