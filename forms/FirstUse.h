#pragma once

#include <QWidget>
#include <functional>
#include <utility>

#include "forms/AccessibleNames.h"

namespace corbelle {

// How the editor makes its dialogs: each is made on its first use, owned by the
// window that first asks for it, and reused after, so that it keeps what the
// user last chose and the main window shows sooner. `form` is the dialog's
// global pointer (FormSelectRef, FormSaveFile, FormAdditem), which the
// dialog's destructor clears, so that a dialog gone with its window is made
// afresh on the next use.
template <typename Form>
Form& MadeOnFirstUse(Form*& form, QWidget* parent)
{
    if (form == nullptr) {
        form = new Form(parent);
        NameAccessibly(*form);
    }
    return *form;
}

// A page (of a tab widget, say) whose content `make` puts in it when it is
// first shown, before it shows, so that the content shows with it. Code that
// needs the content sooner makes it itself.
class MadeWhenShown : public QWidget {
public:
    MadeWhenShown(QWidget* parent, std::function<void(QWidget& page)> make)
        : QWidget(parent), m_make(std::move(make))
    {
    }
    void setVisible(bool visible) override
    {
        if (visible && m_make) std::exchange(m_make, nullptr)(*this);
        QWidget::setVisible(visible);
    }

private:
    std::function<void(QWidget& page)> m_make;
};

}  // namespace corbelle
