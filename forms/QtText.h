#pragma once

#include <QString>
#include <string>

namespace corbelle {

// The one crossing between the core's GBK bytes and the widgets' QString.
QString FromGbk(const std::string& gbk);
std::string ToGbk(const QString& text);

}  // namespace corbelle
