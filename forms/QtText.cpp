#include "forms/QtText.h"

#include <QFile>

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

std::filesystem::path ToPath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), native.size()));
}

QString FromPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace corbelle
