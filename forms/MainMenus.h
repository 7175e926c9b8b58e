#pragma once

#include <QString>

class QMenu;

namespace corbelle {

class TMainForm;

// The main window's 文件 and 帮助 menus, its caption, the layout in the status
// bar, dropping files on it and the controls' accessible names; called once
// at the end of the window's creation.
void InstallMenus(TMainForm& window);

// A menu of the window's menu bar by its objectName, made with `title` when
// there is none yet.
QMenu* MainMenu(TMainForm& window, const char* objectName, const QString& title);

// The caption: the data file's name and the modified mark before the
// window's own caption, or the window's own caption alone when nothing is read.
[[nodiscard]] QString MainCaption(const QString& readDataPath);

// True when a pair is read; otherwise says that one must be read first.
[[nodiscard]] bool RequirePair(TMainForm& window);

// The About box's text: version, licence, Qt version, the layout in use.
[[nodiscard]] QString AboutText(const QString& layoutPath);

}  // namespace corbelle
