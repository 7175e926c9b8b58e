/*
 * Converts text between GBK bytes and QString, passing through UTF-8 in both directions.
 */
#include "forms/QtText.h"

#include "core/Encoding.h"

namespace corbelle {

QString FromGbk(const std::string& gbk)
{
    return QString::fromStdString(GbkToUtf8(gbk));
}

std::string ToGbk(const QString& text)
{
    return Utf8ToGbk(text.toStdString());
}

}  // namespace corbelle
