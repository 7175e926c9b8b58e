#pragma once

#include <QHeaderView>
#include <QStyleOptionHeader>
#include <functional>
#include <optional>

namespace corbelle {

// The table's column header: the field's name, sorting on a click, and a
// check box that shows and toggles the field's check mark.
class RecordTableHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit RecordTableHeader(QWidget* parent);

    // The check mark of column f, or nothing when the column has none.
    std::function<std::optional<Qt::CheckState>(int)> markOf;
    // Where the check box of column `section` lies, in header coordinates.
    [[nodiscard]] QRect CheckBoxRect(int section) const;

signals:
    void markClicked(int section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QStyleOptionHeader SectionOption(const QRect& rect, int logicalIndex) const;
    [[nodiscard]] QRect CheckBoxRectIn(const QRect& sectionRect) const;
    [[nodiscard]] int MarkAt(const QPoint& pos) const;
    bool m_pressedMark = false;
};

}  // namespace corbelle
