#pragma once

#include <QString>

class QLineEdit;

namespace corbelle {

// Two path boxes for the files of one save pair. Picking a file for one box
// fills the other by the pairing rule (the other file of the pair, when it
// exists), but only when that box is empty or still holds what the rule put
// there: a path the user chose stays.
class PairBoxes {
public:
    PairBoxes(QLineEdit* data, QLineEdit* index) : m_data(data), m_index(index) {}

    void PickedData(const QString& path) { Picked(m_data, m_index, m_indexFilled, path); }
    void PickedIndex(const QString& path) { Picked(m_index, m_data, m_dataFilled, path); }
    // Both boxes set by the program (a read refused, a save into new files):
    // what they hold now counts as chosen.
    void Set(const QString& data, const QString& index);

private:
    void Picked(QLineEdit* box, QLineEdit* other, QString& otherFilled, const QString& path);

    QLineEdit* m_data;
    QLineEdit* m_index;
    QString m_dataFilled;  // what the rule last put into each box
    QString m_indexFilled;
};

// A file name picked for saving with no extension gets `suffix` (".GRP").
[[nodiscard]] QString WithDefaultSuffix(const QString& path, const QString& suffix);

}  // namespace corbelle
