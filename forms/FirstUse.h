#pragma once

#include "forms/AccessibleNames.h"

class QWidget;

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

}  // namespace corbelle
