#pragma once

#include <string>

#include "core/Messages.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

class QWidget;

namespace corbelle {

// The core's plain messages, shown as message boxes over `parent`.
class PromptMessages : public Messages {
public:
    explicit PromptMessages(QWidget* parent = nullptr) : m_parent(parent) {}
    void Show(const std::string& gbkText) override
    {
        CurrentPrompt().Message(m_parent, FromGbk(gbkText));
    }

private:
    QWidget* m_parent;
};

}  // namespace corbelle
