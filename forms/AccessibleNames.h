#pragma once

class QWidget;

namespace corbelle {

// Gives the controls of one of the editor's windows (MainForm, FormSelectRef,
// FormSaveFile, FormAdditem) the names a screen reader says, found by the
// window's and the controls' objectNames. Buttons, radio buttons and check
// boxes are named by their captions already; this names the rest, and the
// buttons whose caption is a file pattern.
void NameAccessibly(QWidget& window);

}  // namespace corbelle
