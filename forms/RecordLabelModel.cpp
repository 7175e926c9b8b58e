#include "forms/RecordLabelModel.h"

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

#include "core/FieldDisplay.h"
#include "forms/QtText.h"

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

RecordLabelModel::RecordLabelModel(const Document& doc, QObject* parent)
    : QAbstractListModel(parent), m_doc(doc)
{
}

void RecordLabelModel::Reset(int t)
{
    beginResetModel();
    m_type = m_doc.HasType(t) ? t : -1;
    m_count = m_type >= 0 ? std::max(m_doc.RecordCounts[m_type], 0) : 0;
    m_labels.clear();
    endResetModel();
}

void RecordLabelModel::InvalidateLabels()
{
    if (m_count == 0) return;
    m_labels.clear();
    emit dataChanged(index(0), index(m_count - 1), {Qt::DisplayRole, Qt::EditRole});
}

void RecordLabelModel::InvalidateLabels(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last) return;
    if (static_cast<std::size_t>(last - first) >= m_labels.size()) {
        for (auto it = m_labels.begin(); it != m_labels.end();)
            it = it->first >= first && it->first <= last ? m_labels.erase(it) : std::next(it);
    } else {
        for (int k = first; k <= last; ++k) m_labels.erase(k);
    }
    emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::EditRole});
}

int RecordLabelModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

void RecordLabelModel::SetDecoration(Decoration decoration)
{
    m_decoration = std::move(decoration);
    if (m_count > 0) emit dataChanged(index(0), index(m_count - 1));
}

QVariant RecordLabelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return m_decoration ? m_decoration(m_type, index.row(), role) : QVariant();
    const int k = index.row();
    if (const auto it = m_labels.find(k); it != m_labels.end()) return it->second;
    // Bounded: past the limit the cache starts afresh with the rows now asked for.
    if (m_labels.size() >= kCachedLabels) m_labels.clear();
    return m_labels.emplace(k, Label(k)).first->second;
}

// Called while Qt paints, where nothing may throw: a record whose label bytes
// lie outside its block (a layout whose fields overrun the record) shows its
// number alone.
QString RecordLabelModel::Label(int k) const
{
    if (!m_doc.HasRecord(m_type, k)) return QString::number(k);
    try {
        return FromGbk(RecordLabel(m_doc, m_type, k));
    } catch (const std::exception&) {
        return QString::number(k);
    }
}

}  // namespace corbelle
