/*
 * Draws a horizontal table header with an optional check box in each column, and turns a click on
 * a box into markClicked instead of a sort. Painting, column width and mouse handling ask markOf
 * whether a column has a box, so an unset callback or an empty answer leaves a plain section. The
 * painted box and the one tested against the mouse come from the same calculation, which keeps
 * them in step. A press on a box is held in m_pressedMark until the release, which decides whether
 * the signal is sent.
 */
#include "forms/RecordTableHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace corbelle {

namespace {

constexpr int kMarkMargin = 4;

}  // namespace

RecordTableHeader::RecordTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    // A third click on a header gives the file's order back.
    setSortIndicatorClearable(true);
    // Section -1 means no column carries the arrow, which matches rows still in file order.
    setSortIndicator(-1, Qt::AscendingOrder);
    // The header does not show which columns are selected: see SectionOption.
    setHighlightSections(false);
}

// Centres the box vertically near the section's left edge: for a section at x 100, y 0 and 24 high
// with a 14 by 14 indicator, the box starts at (104, 5).
QRect RecordTableHeader::CheckBoxRectIn(const QRect& sectionRect) const
{
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    return QRect(sectionRect.left() + kMarkMargin,
                 sectionRect.top() + (sectionRect.height() - h) / 2, w, h);
}

QRect RecordTableHeader::CheckBoxRect(int section) const
{
    // An unset std::function throws when called, so markOf is tested before it is asked. The empty
    // rectangle contains no point, which is how MarkAt comes to -1 for a column without a box or a
    // position outside the sections.
    if (section < 0 || section >= count() || !markOf || !markOf(section)) return {};
    return CheckBoxRectIn(
        QRect(sectionViewportPosition(section), 0, sectionSize(section), viewport()->height()));
}

int RecordTableHeader::MarkAt(const QPoint& pos) const
{
    const int section = logicalIndexAt(pos);
    return CheckBoxRect(section).contains(pos) ? section : -1;
}

QStyleOptionHeader RecordTableHeader::SectionOption(const QRect& rect, int logicalIndex) const
{
    // Built here rather than by QHeaderView, which asks the selection whether
    // the neighbouring columns are selected: after select all over ten
    // million records each such question visits every row.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.state |= QStyle::State_Raised;
    if (isEnabled()) opt.state |= QStyle::State_Enabled;
    if (window()->isActiveWindow()) opt.state |= QStyle::State_Active;
    if (QAbstractItemModel* m = model()) {
        opt.text = m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        opt.textAlignment = defaultAlignment();
    }
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
        opt.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder
                                ? QStyleOptionHeader::SortDown
                                : QStyleOptionHeader::SortUp;
    // First, middle and last go by the place on screen, because a moved section keeps its logical
    // index.
    const int visual = visualIndex(logicalIndex);
    const int last = count() - 1;
    if (count() == 1)
        opt.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        opt.position = QStyleOptionHeader::Beginning;
    else if (visual == last)
        opt.position = QStyleOptionHeader::End;
    else
        opt.position = QStyleOptionHeader::Middle;
    opt.selectedPosition = QStyleOptionHeader::NotAdjacent;
    return opt;
}

void RecordTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) return;
    const std::optional<Qt::CheckState> mark = markOf ? markOf(logicalIndex) : std::nullopt;
    painter->save();
    const QStyleOptionHeader opt = SectionOption(rect, logicalIndex);
    if (!mark) {
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
        return;
    }
    // CE_Header would also draw the label, under the box, so the parts are drawn one by one:
    // section, box, label, arrow.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

    QStyleOptionButton box;
    box.initFrom(this);
    box.rect = CheckBoxRectIn(rect);
    // Replaces the state that initFrom took from the whole header widget.
    box.state =
        QStyle::State_Enabled | (*mark == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);

    QStyleOptionHeader label = opt;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    // The label starts past the box: one 14 wide at x 104 ends at 117, so the text begins at 121,
    // or further right where the style puts it there itself.
    label.rect.setLeft(std::max(label.rect.left(), box.rect.right() + kMarkMargin));
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    if (opt.sortIndicator != QStyleOptionHeader::None) {
        QStyleOptionHeader arrow = opt;
        arrow.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &opt, this);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
    }
    painter->restore();
}

QSize RecordTableHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Room for the box and a margin on both sides: a 14 pixel indicator adds 14 + 2 * 4 = 22
    // pixels.
    if (markOf && markOf(logicalIndex))
        size.rwidth() +=
            style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 2 * kMarkMargin;
    return size;
}

void RecordTableHeader::mousePressEvent(QMouseEvent* event)
{
    // The check box toggles the mark; it neither sorts nor selects the column.
    if (event->button() == Qt::LeftButton && MarkAt(event->position().toPoint()) >= 0) {
        // The base class does not see this press, so the matching release is kept from it too.
        m_pressedMark = true;
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void RecordTableHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedMark) {
        // Cleared before the signal, so the next release is handled normally whatever a slot does.
        // A release away from every box sends nothing.
        m_pressedMark = false;
        event->accept();
        const int section = MarkAt(event->position().toPoint());
        if (section >= 0) emit markClicked(section);
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

}  // namespace corbelle
