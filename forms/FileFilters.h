#pragma once

#include <QString>

namespace corbelle {

// The file dialogs' filters, caption and pattern pairs split by "|".
inline const QString kDataFileFilter = QStringLiteral("(*.GRP)|*.GRP|(*.*)|*.*");
inline const QString kIndexFileFilter = QStringLiteral("(*.IDX)|*.IDX|(*.*)|*.*");
inline const QString kLayoutFileFilter = QStringLiteral("(setting.ini)|*.ini|(*.*)|*.*");
inline const QString kExchangeFileFilter =
    QStringLiteral("CSV (*.csv)|*.csv|JSON (*.json)|*.json|(*.*)|*.*");

}  // namespace corbelle
