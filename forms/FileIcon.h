#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <utility>

namespace corbelle {

// An icon drawn from one file for each of its sizes, none of them read until
// a picture of the icon is asked for (the window system asks when it shows
// the window; the offscreen platform never does): then every file is read
// once and kept. The sizes are known without reading, so that the icon
// answers availableSizes() for nothing.
[[nodiscard]] QIcon IconOfFiles(const QList<std::pair<QSize, QString>>& files);

}  // namespace corbelle
