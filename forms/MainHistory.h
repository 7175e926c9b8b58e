#pragma once

class QMenu;

namespace corbelle {

class TMainForm;

// The 编辑 menu's 撤销 and 重做, named after the step they take and enabled
// only when there is one, and the question asked before an edit too large
// for the history; called once at the end of the window's creation.
void InstallEditMenu(TMainForm& window);

}  // namespace corbelle
