#pragma once

class QCoreApplication;

namespace corbelle {

// Loads Qt's own Chinese translation (qtbase_zh_CN, from Qt's translations
// folder), so that the standard buttons, the file dialogs and the line
// edits' context menu speak the window's language. False when the file is
// missing: Qt's texts then stay English.
bool InstallQtTranslation(QCoreApplication& app);

}  // namespace corbelle
