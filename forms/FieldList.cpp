#include "forms/FieldList.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <exception>

#include "core/FieldDisplay.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

constexpr int kFieldListColumns = 3;

}  // namespace

FieldList::FieldList(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void FieldList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentItem() != nullptr &&
        editRequested) {
        event->accept();
        editRequested();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FieldList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    UpdateGrid();
}

void FieldList::changeEvent(QEvent* event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateGrid();
}

void FieldList::UpdateGrid()
{
    const int lineHeight =
        std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight)) + 2;
    const QSize grid(std::max(1, viewport()->width() / kFieldListColumns), lineHeight);
    if (gridSize() != grid) setGridSize(grid);
}

FieldLineItem::FieldLineItem(const Document& doc, int t, int k, int f)
    : QListWidgetItem(nullptr, QListWidgetItem::UserType), m_doc(doc), m_t(t), m_k(k), m_f(f)
{
    setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    setCheckState(Qt::Unchecked);
}

void FieldLineItem::ShowRecord(int t, int k)
{
    m_t = t;
    m_k = k;
    m_line.reset();
}

QVariant FieldLineItem::data(int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QListWidgetItem::data(role);
    if (!m_line) m_line = Line();
    return *m_line;
}

void FieldLineItem::setData(int role, const QVariant& value)
{
    if (role == Qt::DisplayRole || role == Qt::EditRole) m_line = value.toString();
    QListWidgetItem::setData(role, value);
}

// Asked for while Qt paints, where nothing may throw. The field list opens the
// text converters before it shows a record, so a failure here is only memory:
// the line then shows its field's name alone.
QString FieldLineItem::Line() const
{
    try {
        return FromGbk(FieldLine(m_doc, m_t, m_k, m_f));
    } catch (const std::exception&) {
        return m_doc.HasField(m_t, m_f) ? FromGbk(m_doc.FieldTables[m_t][m_f].Name) : QString();
    }
}

void FieldLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const QString text = opt.text;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const QPalette::ColorRole role =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    UseFont(opt.font);
    const qreal margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const qreal baseline =
        textRect.top() + (textRect.height() - m_metrics->height()) / 2 + m_metrics->ascent();

    painter->save();
    painter->setClipRect(textRect);
    painter->setFont(m_font);
    painter->setPen(opt.palette.color(group, role));
    qreal x = textRect.left() + margin;
    qsizetype runStart = 0;
    qreal runX = x;
    const auto drawRun = [&](qsizetype end) {
        if (end > runStart)
            painter->drawText(QPointF(runX, baseline), text.mid(runStart, end - runStart));
    };
    qsizetype i = 0;
    for (; i < text.size() && x < textRect.right();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const char32_t code = length == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                          : char32_t(text[i].unicode());
        // GBK keeps ASCII and the euro sign (0x80) in one byte.
        const int cells = (code < 0x80 || code == 0x20AC) ? 1 : 2;
        const qreal slot = cells * m_cell;
        const qreal advance = Advance(text, i, length, code);
        if (advance != slot || length == 2) {
            drawRun(i);
            painter->drawText(QPointF(x + (slot - advance) / 2, baseline), text.mid(i, length));
            runStart = i + length;
            runX = x + slot;
        }
        x += slot;
        i += length;
    }
    drawRun(i);
    painter->restore();
}

qreal FieldLineDelegate::CellWidth(const QFontMetricsF& metrics)
{
    return std::max(metrics.horizontalAdvance(QLatin1Char('0')),
                    metrics.horizontalAdvance(QChar(0x4E2D)) / 2);
}

// Kerning off: a run then advances by the sum of its characters' own
// advances.
void FieldLineDelegate::UseFont(const QFont& font) const
{
    QFont wanted = font;
    wanted.setKerning(false);
    if (m_metrics && wanted == m_font) return;
    m_font = wanted;
    m_metrics.emplace(m_font);
    m_cell = CellWidth(*m_metrics);
    m_advances.clear();
}

qreal FieldLineDelegate::Advance(const QString& text, qsizetype i, qsizetype length,
                                 char32_t code) const
{
    auto found = m_advances.constFind(code);
    if (found == m_advances.cend())
        found = m_advances.insert(code, m_metrics->horizontalAdvance(text.mid(i, length)));
    return *found;
}

int ListPopupStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QFont FieldListFont()
{
    const QString family = QStringLiteral("WenQuanYi Micro Hei Mono");
    QFont font = QFontDatabase::hasFamily(family)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

}  // namespace corbelle
