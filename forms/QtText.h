#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace corbelle {

// The one crossing between the core's GBK bytes and the widgets' QString.
[[nodiscard]] QString FromGbk(const std::string& gbk);
[[nodiscard]] std::string ToGbk(const QString& text);

// File names as the file system spells them (not GBK: paths are native);
// defined with the system's other parts in forms/Platform.cpp.
[[nodiscard]] std::filesystem::path ToPath(const QString& path);
[[nodiscard]] QString FromPath(const std::filesystem::path& path);

}  // namespace corbelle
