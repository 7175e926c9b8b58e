#include "forms/FixedRowList.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <iterator>

namespace corbelle {

namespace {

// A list of rows that all have one height, for the record boxes' drop-down
// lists. Rows are placed by arithmetic, and the view keeps nothing per row:
// showing a type of ten million records costs what one of ten costs. The
// scroll bar counts rows, not pixels, so that no count overflows it.
class FixedRowList : public QAbstractItemView {
public:
    explicit FixedRowList(QWidget* parent) : QAbstractItemView(parent)
    {
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoScroll(false);
    }

    void setModel(QAbstractItemModel* model) override
    {
        QAbstractItemView::setModel(model);
        if (model == nullptr) return;
        // Measured when there is a first row to show: measuring Chinese text
        // loads fonts, which a window that is still starting can do without.
        connect(model, &QAbstractItemModel::modelReset, this, &FixedRowList::RowsChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &FixedRowList::RowsChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FixedRowList::RowsChanged);
        FitRowsOnce();
    }

    QRect visualRect(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.parent() != rootIndex()) return {};
        return QRect(0, (index.row() - FirstRow()) * m_rowHeight, viewport()->width(), m_rowHeight);
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        if (!index.isValid()) return;
        const int row = index.row();
        const int shown = ShownRows();
        int first = FirstRow();
        switch (hint) {
            case PositionAtTop:
                first = row;
                break;
            case PositionAtBottom:
                first = row - shown + 1;
                break;
            case PositionAtCenter:
                first = row - shown / 2;
                break;
            case EnsureVisible:
                if (row < first)
                    first = row;
                else if (row >= first + shown)
                    first = row - shown + 1;
                break;
        }
        verticalScrollBar()->setValue(first);
    }

    QModelIndex indexAt(const QPoint& point) const override
    {
        if (model() == nullptr || point.y() < 0) return {};
        const int row = FirstRow() + point.y() / m_rowHeight;
        return row < RowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
    }

    int sizeHintForRow(int) const override { return m_rowHeight; }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override
    {
        const int rows = RowCount();
        if (rows == 0) return {};
        int row = currentIndex().isValid() ? currentIndex().row() : -1;
        switch (action) {
            case MoveUp:
            case MovePrevious:
                row = row < 0 ? 0 : row - 1;
                break;
            case MoveDown:
            case MoveNext:
                row = row + 1;
                break;
            case MovePageUp:
                row -= std::max(ShownRows() - 1, 1);
                break;
            case MovePageDown:
                row += std::max(ShownRows() - 1, 1);
                break;
            case MoveHome:
                row = 0;
                break;
            case MoveEnd:
                row = rows - 1;
                break;
            default:
                break;
        }
        return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
    }

    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return FirstRow() * m_rowHeight; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }

    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override
    {
        const QModelIndex top = indexAt(rect.topLeft());
        const QModelIndex bottom = indexAt(rect.bottomLeft());
        if (!top.isValid()) return;
        selectionModel()->select(QItemSelection(top, bottom.isValid() ? bottom : top), flags);
    }

    QRegion visualRegionForSelection(const QItemSelection& selection) const override
    {
        QRegion region;
        for (const QItemSelectionRange& range : selection)
            region += visualRect(range.topLeft()).united(visualRect(range.bottomRight()));
        return region;
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (model() == nullptr) return;
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QRect area = event->rect();
        const int first = FirstRow() + std::max(area.top(), 0) / m_rowHeight;
        const int last = std::min(RowCount() - 1, FirstRow() + area.bottom() / m_rowHeight);
        const QModelIndex current = currentIndex();
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            QStyleOptionViewItem cell = option;
            cell.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index))
                cell.state |= QStyle::State_Selected;
            if (index == current && hasFocus()) cell.state |= QStyle::State_HasFocus;
            itemDelegate()->paint(&painter, cell, index);
        }
    }

    void updateGeometries() override
    {
        const int shown = ShownRows();
        verticalScrollBar()->setSingleStep(1);
        verticalScrollBar()->setPageStep(shown);
        verticalScrollBar()->setRange(0, std::max(RowCount() - shown, 0));
        QAbstractItemView::updateGeometries();
    }

    void scrollContentsBy(int, int) override { viewport()->update(); }

    void changeEvent(QEvent* event) override
    {
        QAbstractItemView::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_fitted = false;
            FitRowsOnce();
        }
    }

private:
    int RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
    int FirstRow() const { return verticalScrollBar()->value(); }
    int ShownRows() const { return std::max(viewport()->height() / m_rowHeight, 1); }

    void RowsChanged()
    {
        FitRowsOnce();
        updateGeometries();
        viewport()->update();
    }

    void FitRowsOnce()
    {
        if (m_fitted || model() == nullptr || RowCount() == 0) return;
        m_fitted = true;
        // The height the item delegate asks for a label: a number and Chinese text.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = QStringLiteral("0中");
        m_rowHeight = std::max(
            style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height(), 1);
        updateGeometries();
    }

    bool m_fitted = false;
    int m_rowHeight = 20;
};

// The record boxes drop their list down below themselves, as a list box
// does, rather than over themselves as some styles' pop-ups do: placing such
// a pop-up walks every row to find where the current one lies.
class DropDownStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

void UseFixedRowList(QComboBox* box)
{
    box->setView(new FixedRowList(box));
    auto* style = new DropDownStyle;
    style->setParent(box);
    box->setStyle(style);
    // Up to thirty rows at once, and a scroll bar for the rest; the box keeps
    // its list within the screen.
    box->setMaxVisibleItems(30);
    box->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace corbelle
