#pragma once

namespace corbelle {

class TMainForm;

// 文件 → 导出当前类…, 导出当前项目… and 导入…, before 退出; called once at the
// end of the window's creation.
void InstallExchangeMenus(TMainForm& window);

}  // namespace corbelle
