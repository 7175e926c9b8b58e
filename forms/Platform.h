#pragma once

#include <QSettings>
#include <QString>

// What the windows take from the system they run on: the fonts the system
// has for Chinese, and where the settings are kept.
namespace corbelle {

// The windows' own font: the system's Chinese UI font.
[[nodiscard]] QString WindowFontFamily();

// The field list's font (宋体 on Windows), or empty to take the system's
// fixed font when the family is missing.
[[nodiscard]] QString FieldListFontFamily();

// The settings' file format: the desktop's own where that is a file, an INI
// file in %APPDATA%\corbelle on Windows (never the registry, so that the
// settings are a file the user can see, copy and remove).
[[nodiscard]] QSettings::Format SettingsFormat();

}  // namespace corbelle
