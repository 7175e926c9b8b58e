/*
 * Fills the second path box of a save pair from the first, remembering what the rule wrote so that
 * a box whose text differs from it is left alone.
 */
#include "forms/PairBoxes.h"

#include <QFileInfo>
#include <QLineEdit>
#include <optional>

#include "core/PairFiles.h"
#include "forms/QtText.h"

namespace corbelle {

void PairBoxes::Set(const QString& data, const QString& index)
{
    m_data->setText(data);
    m_index->setText(index);
    m_dataFilled.clear();
    m_indexFilled.clear();
}

void PairBoxes::Picked(QLineEdit* box, QLineEdit* other, QString& otherFilled, const QString& path)
{
    box->setText(path);
    const bool mayFill =
        other->text().isEmpty() || (!otherFilled.isEmpty() && other->text() == otherFilled);
    if (!mayFill) return;
    const std::optional<std::filesystem::path> found = OtherFileOfPair(ToPath(path));
    // A box the rule filled for an earlier pick must not keep a file of another pair.
    otherFilled = found ? FromPath(*found) : QString();
    // With no partner found, otherFilled is empty, so this clears a box the rule had filled.
    if (found || !other->text().isEmpty()) other->setText(otherFilled);
}

QString WithDefaultSuffix(const QString& path, const QString& suffix)
{
    // With ".GRP", "R1" becomes "R1.GRP", while "R1.bak" stays; an empty path stays empty.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + suffix;
}

}  // namespace corbelle
