#pragma once

#include <QObject>
#include <vector>

namespace corbelle {

// The check marks of the shown type's fields, one per slot: what the batch
// assignment works on. The field list draws and toggles them, the table's
// header does too; neither holds a mark of its own.
class FieldMarks : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `count` slots, none marked: another type, or another record count of lines.
    void Reset(int count);
    [[nodiscard]] int Count() const { return static_cast<int>(m_marks.size()); }
    [[nodiscard]] bool IsMarked(int f) const;
    void Set(int f, bool marked);
    void Toggle(int f) { Set(f, !IsMarked(f)); }
    void SetAll(bool marked);
    void Invert();
    // The marked slots, in slot order.
    [[nodiscard]] std::vector<int> Marked() const;

signals:
    // A mark or the number of slots changed.
    void Changed();

private:
    std::vector<bool> m_marks;
};

}  // namespace corbelle
