/*
 * Lays a record's fields out as checkable lines in one to three columns and draws each on a grid
 * of byte cells. The items build their text on first request and keep it until ShowRecord, while
 * the check marks live in the shared FieldMarks. LinesChanged takes the widest line's cell count,
 * and UpdateGrid turns it into a column width. The delegate draws with the same cell width and
 * margins, so measuring and drawing must change together.
 */
#include "forms/FieldList.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QtMath>
#include <algorithm>
#include <exception>

#include "core/FieldDisplay.h"
#include "forms/FieldMarks.h"
#include "forms/Platform.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// "…" takes two cells, as in GBK (A1 AD).
constexpr char16_t kEllipsis = 0x2026;
constexpr int kEllipsisCells = 2;

int CellsOf(char32_t code)
{
    // GBK keeps ASCII and the euro sign (0x80) in one byte.
    return (code < 0x80 || code == 0x20AC) ? 1 : 2;
}

// Gives the code point at i and sets length to the UTF-16 units it takes, so that callers can step
// by it. i must lie inside the text; a high surrogate in last place counts as one unit.
char32_t CodeAt(const QString& text, qsizetype i, qsizetype& length)
{
    length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    return length == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(text[i].unicode());
}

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
    // The keypad's Enter carries KeypadModifier, so that flag is ignored. With any other modifier,
    // no current line or no handler, the key goes on to the list.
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

void FieldList::LinesChanged()
{
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem* line = item(i);
        // text() would build the line, so a field line gives its bound instead; any other item is
        // measured by its text.
        const auto* fieldLine = dynamic_cast<const FieldLineItem*>(line);
        widest = std::max(widest, fieldLine ? fieldLine->WidthBound()
                                            : FieldLineDelegate::CellCount(line->text()));
    }
    m_widestCells = widest;
    UpdateGrid();
}

// Adds what the style takes around the text to the width of the cells. The 4096 pixels are only a
// trial width: if the style leaves 4070 of them for text, the check box costs 26. CellsFor takes
// off the same margins, so the two must stay alike.
int FieldList::LineWidth(int cells) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.rect = QRect(0, 0, 4096, std::max(1, gridSize().height()));
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    QFont unkerned = font();
    unkerned.setKerning(false);
    const qreal cell = FieldLineDelegate::CellWidth(QFontMetricsF(unkerned));
    return option.rect.width() - text.width() + 2 * margin + qCeil(cells * cell);
}

void FieldList::UpdateGrid()
{
    const int lineHeight =
        std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight)) + 2;
    const int width = viewport()->width();
    const int needed = LineWidth(m_widestCells);
    // Takes the most columns whose lines still fit: in 650 pixels a need of 200 gives three
    // columns of 216, 250 gives two of 325, and 400 gives one of 650.
    m_columns = needed * 3 <= width ? 3 : needed * 2 <= width ? 2 : 1;
    const QSize grid(std::max(1, width / m_columns), lineHeight);
    if (gridSize() != grid) setGridSize(grid);
}

FieldLineItem::FieldLineItem(const Document& doc, FieldMarks& marks, int t, int k, int f)
    : QListWidgetItem(nullptr, QListWidgetItem::UserType),
      m_doc(doc),
      m_marks(marks),
      m_t(t),
      m_k(k),
      m_f(f)
{
    setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

// Only drops the cached text and tells the view nothing; measuring and repainting are left to the
// caller.
void FieldLineItem::ShowRecord(int t, int k)
{
    m_t = t;
    m_k = k;
    m_line.reset();
}

QVariant FieldLineItem::data(int role) const
{
    if (role == Qt::CheckStateRole) return m_marks.IsMarked(m_f) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QListWidgetItem::data(role);
    if (!m_line) m_line = Line();
    return *m_line;
}

void FieldLineItem::setData(int role, const QVariant& value)
{
    if (role == Qt::CheckStateRole) {
        // The mark goes to FieldMarks alone and the base class is skipped, so the item keeps no
        // copy and signals no change of its own; FieldMarks::Changed does that. A partly checked
        // value counts as unmarked.
        m_marks.Set(m_f, value.toInt() == Qt::Checked);
        return;
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) m_line = value.toString();
    QListWidgetItem::setData(role, value);
}

// Exact once the line has been built, an upper bound before that; a bound too low would let
// LinesChanged choose too many columns.
int FieldLineItem::WidthBound() const
{
    if (m_line) return FieldLineDelegate::CellCount(*m_line);
    return static_cast<int>(FieldLineWidthBound(m_doc, m_t, m_k, m_f));
}

// Asked for while Qt paints, where nothing may throw. The field list opens the
// text converters before it shows a record, so a failure here is only memory:
// the line then shows its field's name alone.
QString FieldLineItem::Line() const
{
    try {
        return FromGbk(FieldLine(m_doc, m_t, m_k, m_f));
    } catch (const std::exception&) {
        // HasField comes first because the name is read by direct indexing; a slot the type lacks
        // gives an empty line.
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
    // A line wider than its place ends in "…": never cut without the mark.
    const QString text = Elided(opt.text, CellsFor(opt));
    // Cleared only now, after the text has been measured and elided: the style draws the item
    // without its text, which is then drawn by hand below.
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
        qsizetype length = 1;
        const char32_t code = CodeAt(text, i, length);
        const qreal slot = CellsOf(code) * m_cell;
        const qreal advance = Advance(text, i, length, code);
        // A character that does not fill its slot ends the run: what came before is drawn, then
        // the character is centred alone. With 7-pixel cells a CJK character 13 wide has a slot of
        // 14 and starts half a pixel in. Surrogate pairs are drawn alone whatever their width.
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

int FieldLineDelegate::CellCount(const QString& text)
{
    int cells = 0;
    for (qsizetype i = 0, length = 1; i < text.size(); i += length)
        cells += CellsOf(CodeAt(text, i, length));
    return cells;
}

QString FieldLineDelegate::Elided(const QString& text, int cells)
{
    if (CellCount(text) <= cells) return text;
    QString shown;
    int used = 0;
    for (qsizetype i = 0, length = 1; i < text.size(); i += length) {
        const int own = CellsOf(CodeAt(text, i, length));
        // Room for the mark is kept back before each character. Four CJK characters need 8 cells;
        // in 7 the third would make 4 + 2 + 2 = 8, so two are shown with "…", 6 cells in all. With
        // no room "…" still comes back.
        if (used + own + kEllipsisCells > cells) break;
        shown += text.mid(i, length);
        used += own;
    }
    return shown + QChar(kEllipsis);
}

int FieldLineDelegate::CellsFor(const QStyleOptionViewItem& option) const
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    UseFont(option.font);
    const qreal margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Rounds down, so a cell that fits only in part is not counted, and gives 0 for a rectangle
    // narrower than its margins.
    return std::max(0, static_cast<int>((textRect.width() - 2 * margin) / m_cell));
}

bool FieldLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The line's own tooltip (a comparison's other value) under the whole line
    // when that is cut.
    const QString own = index.data(Qt::ToolTipRole).toString();
    // This is the test Elided makes for paint, so the whole line is offered when it was drawn cut.
    const bool fits = CellCount(opt.text) <= CellsFor(opt);
    if (fits && own.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    const QString text = fits ? own : own.isEmpty() ? opt.text : opt.text + QLatin1Char('\n') + own;
    // As it stands, its blanks kept: a name or a mark like "<无此项>" is no markup.
    QToolTip::showText(
        event->globalPos(),
        QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped()), view,
        option.rect);
    return true;
}

// A digit 7 wide and a CJK character 13 wide give max(7, 6.5) = 7, so neither overruns its cells.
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
    // The advances are stored by character alone and hold for one font only.
    m_advances.clear();
}

qreal FieldLineDelegate::Advance(const QString& text, qsizetype i, qsizetype length,
                                 char32_t code) const
{
    // Needs UseFont to have run, as m_metrics is empty until then. Each character is measured once
    // per font, without its neighbours.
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
    const QString family = FieldListFontFamily();
    // QFont accepts a family that is not installed and quietly substitutes another, hence the
    // check by name.
    QFont font = QFontDatabase::hasFamily(family)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

}  // namespace corbelle
