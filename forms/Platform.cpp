#include "forms/Platform.h"

#include <QDir>
#include <QFile>

#include "forms/QtText.h"

namespace corbelle {

#ifdef _WIN32

// Paths are UTF-16 on both sides. The windows spell them as Qt does, with
// '/', whether they came from a dialog, a drop or the core (which joins with
// '\'), so that one path is one text in the window and its messages.
std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdWString());
}

QString FromPath(const std::filesystem::path& path)
{
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
}

QString WindowFontFamily()
{
    return QStringLiteral("Microsoft YaHei");
}

QString FieldListFontFamily()
{
    return QStringLiteral("SimSun");
}

QSettings::Format SettingsFormat()
{
    return QSettings::IniFormat;
}

#else

// Paths are bytes in the locale's encoding.
std::filesystem::path ToPath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), native.size()));
}

QString FromPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString WindowFontFamily()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

QString FieldListFontFamily()
{
    return QStringLiteral("WenQuanYi Micro Hei Mono");
}

QSettings::Format SettingsFormat()
{
    return QSettings::NativeFormat;
}

#endif

}  // namespace corbelle
