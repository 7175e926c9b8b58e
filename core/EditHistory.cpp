#include "core/EditHistory.h"

#include <utility>

namespace corbelle {

int EditHistory::Push(std::unique_ptr<EditStep>&& step)
{
    const std::size_t bytes = step->Bytes();
    m_steps.push_back(std::move(step));
    // The undone steps lose their way back; so does a saved position among them.
    for (std::size_t i = m_current; i + 1 < m_steps.size(); ++i) m_bytes -= m_steps[i]->Bytes();
    m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(m_current), m_steps.end() - 1);
    if (m_saved > Position()) m_saved = -1;
    m_bytes += bytes;
    ++m_current;
    return DropOldest();
}

const EditStep* EditHistory::NextUndo() const
{
    return CanUndo() ? m_steps[m_current - 1].get() : nullptr;
}

const EditStep* EditHistory::NextRedo() const
{
    return CanRedo() ? m_steps[m_current].get() : nullptr;
}

const EditStep* EditHistory::Undo(Document& doc)
{
    if (!CanUndo()) return nullptr;
    const EditStep* step = m_steps[--m_current].get();
    step->Undo(doc);
    return step;
}

const EditStep* EditHistory::Redo(Document& doc)
{
    if (!CanRedo()) return nullptr;
    const EditStep* step = m_steps[m_current++].get();
    step->Redo(doc);
    return step;
}

void EditHistory::Clear(bool saved)
{
    m_steps.clear();
    m_current = 0;
    m_dropped = 0;
    m_bytes = 0;
    m_saved = saved ? 0 : -1;
}

int EditHistory::SetBound(std::size_t bytes)
{
    m_bound = bytes;
    return DropOldest();
}

int EditHistory::DropOldest()
{
    int dropped = 0;
    while (m_bytes > m_bound && !m_steps.empty()) {
        if (m_current == 0) {
            // Only undone steps are left (a bound set below them): they go
            // from the newest, since nothing before them remains to reach them.
            m_bytes -= m_steps.back()->Bytes();
            m_steps.pop_back();
            if (m_saved > Position()) m_saved = -1;
        } else {
            m_bytes -= m_steps.front()->Bytes();
            m_steps.pop_front();
            --m_current;
            ++m_dropped;
        }
        ++dropped;
    }
    if (m_saved >= 0 && m_saved < m_dropped) m_saved = -1;
    return dropped;
}

}  // namespace corbelle
