/*
 * Draws one record's bytes in hex and as text, takes hex digits typed over them, and reads or
 * writes numbers at the cursor. The document owns the bytes: the view fetches them anew each time
 * and keeps only a map from byte to covering field, rebuilt by ShowRecord. Edits from either
 * widget go through the window's session, and the document's edit signal brings them back through
 * Changed. Each cursorMoved makes the inspector read again. ShowRecord must run before a field or
 * bytes are selected, because positions are clamped to the record it mapped.
 */
#include "forms/BytesPane.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "core/ChineseText.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"
#include "forms/FirstUse.h"
#include "forms/Main.h"
#include "forms/PromptGuard.inl"
#include "forms/QtText.h"

namespace corbelle {

namespace {

constexpr int kPerRow = 16;

// Tests for the first byte of a two-byte character. The second byte is not examined here; a pair
// that does not convert is dealt with in TextOf.
bool IsLead(std::uint8_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

struct Reading {
    const char* name;
    int width;
    bool isSigned;
};
// The order is that of the inspector's edits: m_numbers[i] shows kReadings[i], and both the object
// names and WriteInspector's row use the same index. A change here needs the array size in
// BytesPane to match.
constexpr Reading kReadings[] = {{"int8", 1, true},    {"uint8", 1, false}, {"int16", 2, true},
                                 {"uint16", 2, false}, {"int32", 4, true},  {"uint32", 4, false}};

// The caller must make sure r.width bytes can be read at p. The result is 64 bits wide so that
// signed and unsigned readings both fit: four FF bytes give -1 as int32 and 4294967295 as uint32.
std::int64_t Read(const std::uint8_t* p, const Reading& r)
{
    switch (r.width) {
        case 1:
            return r.isSigned ? std::int64_t{static_cast<std::int8_t>(p[0])} : p[0];
        case 2:
            return r.isSigned ? std::int64_t{LoadI16Le(p)} : LoadU16Le(p);
        default:
            return r.isSigned ? std::int64_t{LoadI32Le(p)} : LoadU32Le(p);
    }
}

}  // namespace

BytesView::BytesView(TMainForm& window, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window)
{
    setObjectName(QStringLiteral("BytesView"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The font is set on both widgets because Metrics measures the view's own font while
    // paintEvent draws with the viewport's; the columns line up only if the two agree.
    viewport()->setFont(font);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
}

const BytesView::Geometry& BytesView::Metrics() const
{
    if (!m_geometry) {
        const QFontMetrics metrics(font());
        Geometry g;
        // At least 1, since OffsetAt divides by it.
        g.charWidth = std::max(metrics.horizontalAdvance(QLatin1Char('0')), 1);
        g.lineHeight = metrics.height() + 2;
        // "0000 00000000  " then 16 cells of "00 " then the text.
        g.hexLeft = g.charWidth * 16;
        // Sixteen cells of three characters and a gap of one. With a character width of 8, hexLeft
        // is 128 and textLeft is 128 + 8 * 49 = 520.
        g.textLeft = g.hexLeft + g.charWidth * (3 * kPerRow + 1);
        g.ascent = metrics.ascent();
        g.fontHeight = QFontMetricsF(font()).height();
        static constexpr char kDigits[] = "0123456789ABCDEF";
        QStaticText dot(QStringLiteral("·"));
        dot.prepare(QTransform(), font());
        for (std::size_t b = 0; b < 256; ++b) {
            const QChar pair[2] = {QLatin1Char(kDigits[b >> 4]), QLatin1Char(kDigits[b & 0x0F])};
            // Indexed by the byte's value, so painting looks the digits up directly. Preparing
            // with the drawing font and a plain transform does the layout here instead of at the
            // first draw.
            g.digits[b].setText(QString(pair, 2));
            g.digits[b].prepare(QTransform(), font());
            if (b >= 0x20 && b < 0x7F) {
                g.singles[b].setText(QString(QLatin1Char(static_cast<char>(b))));
                g.singles[b].prepare(QTransform(), font());
            } else {
                g.singles[b] = dot;
            }
        }
        m_geometry = std::move(g);
    }
    return *m_geometry;
}

// A different record starts from the top with no selection and no typing run. The same record
// keeps cursor, selection and scroll position, which lets Changed call this after each edit
// without moving the user. When the record is not there the maps stay empty, and Size gives 0.
void BytesView::ShowRecord(int t, int k)
{
    if (t != m_type || k != m_record) {
        m_inRun = false;
        m_highNibbleTyped = false;
        m_cursor = 0;
        m_selFrom = 0;
        m_selCount = 0;
        verticalScrollBar()->setValue(0);
    }
    m_type = t;
    m_record = k;
    const Document& doc = m_window.Doc();
    m_kinds.clear();
    m_fields.clear();
    m_uncovered = 0;
    if (doc.HasRecord(t, k)) {
        const int size = doc.RecordSizes[t];
        m_kinds.assign(static_cast<std::size_t>(size), ByteKind::None);
        m_fields.assign(static_cast<std::size_t>(size), -1);
        const auto& fields = doc.FieldTables[t];
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const TInfo& d = fields[f];
            const FieldKind kind = Kind(d);
            if (kind.IsEmpty() || d.Offset < 0) continue;
            ByteKind tint = kind.IsText()        ? ByteKind::Text
                            : kind.IsReference() ? ByteKind::Reference
                            : kind.Editable()    ? ByteKind::Number
                                                 : ByteKind::OtherNumber;
            // Clipped to the record: a field at offset 98 of size 4 in a 100-byte record covers
            // only bytes 98 and 99.
            for (int i = d.Offset; i < std::min(size, d.Offset + d.Size); ++i) {
                if (m_fields[static_cast<std::size_t>(i)] >= 0) continue;  // the first slot wins
                m_fields[static_cast<std::size_t>(i)] = static_cast<int>(f);
                m_kinds[static_cast<std::size_t>(i)] = tint;
            }
        }
        m_uncovered = static_cast<int>(std::count(m_fields.begin(), m_fields.end(), -1));
        // A record of the same number may have become shorter; an empty one leaves the cursor at
        // 0.
        m_cursor = std::clamp(m_cursor, 0, std::max(size - 1, 0));
    }
    // Has to follow the rebuilding of m_kinds, from which Size, and so the number of rows, is
    // taken.
    UpdateScrollBar();
    viewport()->update();
    // The inspector reads the bytes under the cursor afresh.
    emit cursorMoved(m_cursor);
}

// TypeDigit sets m_writing around its own write, so only changes from elsewhere, such as an undo
// or an inspector edit, end the run and forget a half-typed byte.
void BytesView::Changed()
{
    if (!m_writing) {
        m_inRun = false;
        m_highNibbleTyped = false;
    }
    ShowRecord(m_type, m_record);
}

// The pointer leads into the document's own block and must not be kept across an edit. Record 3 of
// 100-byte records starts at 300 and needs the block to hold at least 400 bytes; a shorter block
// gives null, as a missing record does.
const std::uint8_t* BytesView::Bytes() const
{
    const Document& doc = m_window.Doc();
    if (!doc.HasRecord(m_type, m_record)) return nullptr;
    const std::size_t at =
        static_cast<std::size_t>(m_record) * static_cast<std::size_t>(doc.RecordSizes[m_type]);
    if (at + static_cast<std::size_t>(doc.RecordSizes[m_type]) > doc.TypeBlocks[m_type].size())
        return nullptr;
    return doc.TypeBlocks[m_type].data() + at;
}

// Checks Bytes first, so that a record which has gone from the document counts as empty even while
// the maps of the last ShowRecord remain.
int BytesView::Size() const
{
    return Bytes() ? static_cast<int>(m_kinds.size()) : 0;
}

ByteKind BytesView::KindAt(int offset) const
{
    return offset >= 0 && offset < static_cast<int>(m_kinds.size())
               ? m_kinds[static_cast<std::size_t>(offset)]
               : ByteKind::None;
}

// -1 stands both for a byte no field covers and for an offset outside the record, so neighbours
// can be asked about without a range check.
int BytesView::FieldAt(int offset) const
{
    return offset >= 0 && offset < static_cast<int>(m_fields.size())
               ? m_fields[static_cast<std::size_t>(offset)]
               : -1;
}

void BytesView::SelectField(int f)
{
    const Document& doc = m_window.Doc();
    if (!doc.HasField(m_type, f)) return;
    const TInfo& d = doc.FieldTables[m_type][f];
    // The upper bound is Size itself, not the last byte: a field lying wholly past the record's
    // end then gets a count of 0 and leaves the cursor alone.
    m_selFrom = std::clamp(d.Offset, 0, std::max(Size(), 0));
    m_selCount = std::clamp(d.Size, 0, Size() - m_selFrom);
    // A cursor already on one of the field's bytes stays where it is. Otherwise clicking the third
    // byte of a field, which selects that field in the window, could throw the cursor back to its
    // first byte.
    if (m_selCount > 0 && FieldAt(m_cursor) != f) SetCursor(m_selFrom);
    viewport()->update();
}

void BytesView::SelectBytes(int from, int count)
{
    if (Size() == 0) return;
    m_selFrom = std::clamp(from, 0, Size() - 1);
    // Selecting 5 bytes from offset 18 of a 20-byte record selects 2.
    m_selCount = std::clamp(count, 0, Size() - m_selFrom);
    SetCursor(m_selFrom);
}

void BytesView::SetCursor(int offset)
{
    const Geometry& g = Metrics();
    if (Size() == 0) return;
    offset = std::clamp(offset, 0, Size() - 1);
    // A half-typed byte is forgotten when the cursor leaves it. The typing run is not ended here,
    // because TypeDigit moves the cursor through this method in the middle of a run; the mouse and
    // key handlers end it themselves.
    if (offset != m_cursor) m_highNibbleTyped = false;
    m_cursor = offset;
    const int row = offset / kPerRow;
    const int first = verticalScrollBar()->value();
    const int rows = std::max(viewport()->height() / g.lineHeight, 1);
    if (row < first) verticalScrollBar()->setValue(row);
    // Scrolls just far enough: with 10 rows visible from row 0, moving to row 12 sets the bar to
    // 3, which shows rows 3 to 12.
    if (row >= first + rows) verticalScrollBar()->setValue(row - rows + 1);
    viewport()->update();
    emit cursorMoved(offset);
}

QColor BytesView::Tint(ByteKind kind)
{
    switch (kind) {
        case ByteKind::Number:
            return QColor(0xDB, 0xE9, 0xFF);
        case ByteKind::OtherNumber:
            return QColor(0xEA, 0xDC, 0xFF);
        case ByteKind::Text:
            return QColor(0xDC, 0xF5, 0xDC);
        case ByteKind::Reference:
            return QColor(0xFF, 0xE5, 0xCC);
        case ByteKind::None:
            break;
    }
    return QColor(0xE0, 0xE0, 0xE0);
}

// The result is relative to the scrolled viewport and may lie outside it. Offset 35 is row 2,
// column 3; scrolled down by one row it is drawn at y = lineHeight and x = hexLeft + 9 *
// charWidth.
QRect BytesView::ByteRect(int offset) const
{
    const Geometry& g = Metrics();
    const int row = offset / kPerRow - verticalScrollBar()->value();
    const int column = offset % kPerRow;
    return QRect(g.hexLeft + column * 3 * g.charWidth, row * g.lineHeight, 2 * g.charWidth + 2,
                 g.lineHeight);
}

// The inverse of the drawing for both columns. In the hex column the blank after a pair of digits
// belongs to the byte on its left. The offset columns, the gap before the text, the space to the
// right and the cells past the record's end give -1.
int BytesView::OffsetAt(const QPoint& pos) const
{
    const Geometry& g = Metrics();
    const int row = pos.y() / g.lineHeight + verticalScrollBar()->value();
    int column = -1;
    if (pos.x() >= g.hexLeft && pos.x() < g.textLeft - g.charWidth)
        column = (pos.x() - g.hexLeft) / (3 * g.charWidth);
    else if (pos.x() >= g.textLeft)
        column = (pos.x() - g.textLeft) / g.charWidth;
    if (column < 0 || column >= kPerRow) return -1;
    const int offset = row * kPerRow + column;
    return offset < Size() ? offset : -1;
}

// Needs a shown record and an offset inside it; neither is checked. `length` is the number of
// bytes the text stands for, 1 or 2, by which the caller must advance.
QString BytesView::TextOf(int offset, int& length) const
{
    const std::uint8_t* bytes = Bytes();
    length = 1;
    const std::uint8_t b = bytes[offset];
    // A field's characters are counted from its start.
    const int f = FieldAt(offset);
    // A pair is not joined across the start of another field. If a field ends at offset 9 with a
    // lead byte and the next starts at 10, byte 9 is shown alone as a dot and the next field's
    // first character stays whole.
    const bool fieldStartsNext =
        offset + 1 < Size() && FieldAt(offset + 1) != f && FieldAt(offset + 1) >= 0 &&
        m_window.Doc().FieldTables[m_type][FieldAt(offset + 1)].Offset == offset + 1;
    if (IsLead(b) && offset + 1 < Size() && !fieldStartsNext) {
        length = 2;
        // A pair that cannot be converted gives two dots, which keep its two cells. The exception
        // is caught here because this runs inside paintEvent, and Qt does not support exceptions
        // passing through its event handling.
        try {
            const std::string gbk =
                ToSimplifiedGbk(std::string_view(reinterpret_cast<const char*>(bytes + offset), 2));
            const QString shown = FromGbk(gbk);
            if (!shown.isEmpty() && shown != QStringLiteral("?")) return shown;
        } catch (const std::exception&) {
        }
        return QStringLiteral("··");
    }
    if (b >= 0x20 && b < 0x7F) return QString(QLatin1Char(static_cast<char>(b)));
    return QStringLiteral("·");
}

void BytesView::paintEvent(QPaintEvent*)
{
    const Geometry& g = Metrics();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    const std::uint8_t* bytes = Bytes();
    if (!bytes) return;
    const int size = Size();
    const Document& doc = m_window.Doc();
    // The position in the data file counts the blocks of the earlier types in order. With blocks
    // of 1000 and 600 bytes before it, record 3 of 50-byte records starts at 1600 + 150 = 1750,
    // shown as 000006d6.
    std::int64_t blockStart = 0;
    for (int t = 0; t < m_type; ++t)
        blockStart += static_cast<std::int64_t>(doc.TypeBlocks[t].size());
    const std::int64_t recordStart = blockStart + std::int64_t{m_record} * size;
    const int first = verticalScrollBar()->value();
    // One row more than fits whole, for the part of a row at the bottom edge.
    const int rows = viewport()->height() / g.lineHeight + 1;
    const QColor grid = palette().color(QPalette::Mid);
    const QBrush hatch(QColor(0xB0, 0xB0, 0xB0), Qt::BDiagPattern);
    for (int r = first; r < first + rows && r * kPerRow < size; ++r) {
        const int y = (r - first) * g.lineHeight;
        const int baseline = y + g.lineHeight - 4;
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(0, baseline,
                         QStringLiteral("%1").arg(r * kPerRow, 4, 16, QLatin1Char('0')));
        painter.drawText(
            5 * g.charWidth, baseline,
            QStringLiteral("%1").arg(recordStart + r * kPerRow, 8, 16, QLatin1Char('0')));
        for (int c = 0; c < kPerRow; ++c) {
            const int offset = r * kPerRow + c;
            if (offset >= size) break;
            // Widened by half a character on each side so that the tints of neighbouring bytes
            // meet without a white gap.
            const QRect cell = ByteRect(offset).adjusted(-g.charWidth / 2, 0, g.charWidth / 2, 0);
            const ByteKind kind = KindAt(offset);
            painter.fillRect(cell, Tint(kind));
            if (kind == ByteKind::None) painter.fillRect(cell, hatch);
            const bool selected = offset >= m_selFrom && offset < m_selFrom + m_selCount;
            // Translucent, so the tint of the field's kind still shows through the selection.
            if (selected) painter.fillRect(cell, QColor(0x30, 0x60, 0xC0, 70));
            // A thin line where a field starts.
            const int f = FieldAt(offset);
            if (f >= 0 && (offset == 0 || FieldAt(offset - 1) != f)) {
                painter.setPen(grid);
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
            }
            painter.setPen(palette().color(QPalette::Text));
            // drawStaticText takes the top left corner, unlike drawText above, which takes the
            // baseline; hence the ascent is subtracted.
            painter.drawStaticText(ByteRect(offset).left(), baseline - g.ascent,
                                   g.digits[bytes[offset]]);
            if (offset == m_cursor) {
                painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
                painter.drawRect(cell.adjusted(1, 1, -1, -1));
            }
        }
        // A pass of its own, since one character may take two cells: c advances by the length
        // TextOf reports. Such a pair is tinted by its first byte.
        for (int c = 0; c < kPerRow;) {
            const int offset = r * kPerRow + c;
            if (offset >= size) break;
            int length = 1;
            const QString text = TextOf(offset, length);
            const QRect cell(g.textLeft + c * g.charWidth, y, length * g.charWidth, g.lineHeight);
            painter.fillRect(cell, Tint(KindAt(offset)));
            painter.setPen(palette().color(QPalette::Text));
            // The prepared character is used in place of `text`. Both follow the same rule,
            // printable ASCII or a dot, so a change to TextOf's one-byte result must also be made
            // in Metrics.
            if (length == 1) {
                // Centred in its cell.
                const QStaticText& single = g.singles[bytes[offset]];
                painter.drawStaticText(
                    QPointF(cell.left() + (cell.width() - single.size().width()) / 2,
                            cell.top() + (cell.height() - g.fontHeight) / 2),
                    single);
            } else {
                painter.drawText(cell, Qt::AlignCenter, text);
            }
            c += length;
        }
    }
}

void BytesView::mousePressEvent(QMouseEvent* event)
{
    const int offset = OffsetAt(event->position().toPoint());
    if (offset < 0) return;
    // A click ends the typing run, so that what is typed next becomes an undo step of its own.
    m_inRun = false;
    SetCursor(offset);
    // Sent after the cursor has moved: the field selection it sets off looks at the cursor to
    // decide whether to move it.
    emit byteChosen(offset);
}

void BytesView::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    bool ok = false;
    const int digit = text.size() == 1 ? text.toInt(&ok, 16) : -1;
    // With a modifier held, a letter from A to F is not taken as a digit and goes on to the
    // switch, and from there to the base class.
    if (ok && digit >= 0 && event->modifiers() == Qt::NoModifier) {
        TypeDigit(digit);
        return;
    }
    int to = m_cursor;
    switch (event->key()) {
        case Qt::Key_Left:
            to -= 1;
            break;
        case Qt::Key_Right:
            to += 1;
            break;
        case Qt::Key_Up:
            to -= kPerRow;
            break;
        case Qt::Key_Down:
            to += kPerRow;
            break;
        case Qt::Key_Home:
            // From offset 37, Home goes to 32 and End to 47. Targets outside the record are left
            // to SetCursor to clamp: End in a 40-byte record stops at 39, and Up from offset 5
            // goes to 0.
            to = m_cursor / kPerRow * kPerRow;
            break;
        case Qt::Key_End:
            to = m_cursor / kPerRow * kPerRow + kPerRow - 1;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    m_inRun = false;
    SetCursor(to);
    emit byteChosen(m_cursor);
}

// Each digit is written at once, the high one first, and the other half of the byte is kept.
// Typing A then 3 over 4F writes AF, then A3, and moves on to the next byte. m_inRun tells the
// session to join the write to the step before.
void BytesView::TypeDigit(int digit)
{
    const std::uint8_t* bytes = Bytes();
    if (!bytes) return;
    const int offset = m_cursor;
    const bool second = m_highNibbleTyped;
    const std::uint8_t old = bytes[offset];
    const auto value =
        static_cast<std::uint8_t>(second ? (old & 0xF0) | digit : (digit << 4) | (old & 0x0F));
    // The window's redraw after the write is the view's own: the run goes on.
    m_writing = true;
    const EditOutcome outcome =
        m_window.Session().WriteBytes(m_type, m_record, offset, Block{value}, m_inRun);
    m_window.ShowEdit(outcome);
    m_writing = false;
    // A refused write leaves the cursor and the digit position as they were, so the same digit can
    // be typed again.
    if (!outcome) return;
    m_inRun = true;
    m_highNibbleTyped = !second;
    // On the record's last byte the cursor has nowhere to go, and the next digit is again a high
    // one for that same byte.
    if (second && offset + 1 < Size()) {
        SetCursor(offset + 1);
    } else if (second) {
        m_highNibbleTyped = false;
    }
    viewport()->update();
}

void BytesView::UpdateScrollBar()
{
    // Rounded up: 35 bytes take 3 rows.
    const int rows = (Size() + kPerRow - 1) / kPerRow;
    // With no record shown the font need not be measured.
    const int shown = rows == 0 ? 1 : std::max(viewport()->height() / Metrics().lineHeight, 1);
    verticalScrollBar()->setRange(0, std::max(rows - shown, 0));
    verticalScrollBar()->setPageStep(shown);
}

void BytesView::resizeEvent(QResizeEvent* event)
{
    // The height decides how many rows fit, so the range and page step are worked out again.
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

BytesPane::BytesPane(TMainForm& window, QWidget* parent)
    : QWidget(parent), m_window(window), m_view(new BytesView(window, this))
{
    setObjectName(QStringLiteral("BytesPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    auto* grid = new QGridLayout;
    // Three readings to a row, each a label and an edit: int32, at index 4, gets row 1 with its
    // label in column 2 and its edit in column 3.
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        const int row = static_cast<int>(i) / 3;
        const int column = static_cast<int>(i) % 3 * 2;
        grid->addWidget(new QLabel(QLatin1String(kReadings[i].name), this), row, column);
        m_numbers[i] = new QLineEdit(this);
        m_numbers[i]->setObjectName(QStringLiteral("inspect_") + QLatin1String(kReadings[i].name));
        grid->addWidget(m_numbers[i], row, column + 1);
        // Only Enter writes. Text typed and not entered is replaced at the next cursorMoved.
        connect(m_numbers[i], &QLineEdit::returnPressed, this,
                [this, i] { WriteInspector(static_cast<int>(i)); });
    }
    grid->addWidget(new QLabel(QStringLiteral("文本"), this), 2, 0);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("inspect_text"));
    m_text->setReadOnly(true);
    grid->addWidget(m_text, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("引用"), this), 2, 4);
    // A read-only line, as the text is: a label would change its size with
    // each byte chosen, and lay out and repaint the whole window each time.
    m_reference = new QLineEdit(this);
    m_reference->setObjectName(QStringLiteral("inspect_reference"));
    m_reference->setReadOnly(true);
    grid->addWidget(m_reference, 2, 5);
    layout->addLayout(grid);
    // ShowRecord sends this signal too, so the inspector also follows edits and a change of
    // record, not just cursor movement.
    connect(m_view, &BytesView::cursorMoved, this, &BytesPane::Inspect);
}

void BytesPane::Inspect()
{
    const std::uint8_t* bytes = m_view->Bytes();
    const int at = m_view->Cursor();
    const int left = bytes ? m_view->Size() - at : 0;
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        // A reading that would run past the record's end is blank and disabled: with 3 bytes left,
        // the two 32-bit edits are off.
        const bool fits = left >= kReadings[i].width;
        m_numbers[i]->setEnabled(fits);
        m_numbers[i]->setText(fits ? QString::number(Read(bytes + at, kReadings[i])) : QString());
    }
    m_text->clear();
    m_reference->clear();
    if (left <= 0) return;
    // The text runs from the cursor to the first zero byte or the record's end, whichever comes
    // first; the end of the field does not stop it.
    int end = at;
    while (end < at + left && bytes[end] != 0) ++end;
    try {
        m_text->setText(FromGbk(ToSimplifiedGbk(std::string_view(
            reinterpret_cast<const char*>(bytes + at), static_cast<std::size_t>(end - at)))));
        const Document& doc = m_window.Doc();
        const int f = m_view->FieldAt(at);
        if (left >= 2 && f >= 0) {
            const FieldKind kind = Kind(doc.FieldTables[m_view->Type()][f]);
            // A reference is read as a signed 16-bit record number in the type the field points
            // to. The edit stays empty when no such record exists, so a negative or too large
            // number shows nothing.
            const int target = LoadI16Le(bytes + at);
            if (kind.IsReference() && doc.HasRecord(kind.target, target))
                m_reference->setText(FromGbk(RecordLabel(doc, kind.target, target)));
        }
    } catch (const std::exception&) {
        // A converter that cannot be opened leaves the text empty.
    }
}

void BytesPane::WriteInspector(int row)
{
    Guarded(this, [&] {
        const Reading& r = kReadings[static_cast<std::size_t>(row)];
        if (!m_view->Bytes() || m_view->Size() - m_view->Cursor() < r.width) return;
        const QString typed = m_numbers[static_cast<std::size_t>(row)]->text().trimmed();
        // The integer rule, and for uint32 a decimal past the signed range too;
        // a hex pattern ($FFFFFFFF) reads as the bits it gives.
        // A plain number and a flag rather than an optional, of which GCC 12
        // warns "may be used uninitialized" in optimised builds.
        std::int64_t value = 0;
        bool read = false;
        if (const std::optional<std::int32_t> parsed = TryParseInteger(ToGbk(typed))) {
            // A negative result without a minus sign comes from a hex pattern with its top bit
            // set. $FFFFFFFF is 4294967295 for uint32 and -1 for int32. The narrower signed
            // readings refuse it, since -1 would otherwise pass their range check, and the
            // narrower unsigned ones fail on the range.
            const bool pattern = !typed.startsWith(QLatin1Char('-')) && *parsed < 0;
            value = pattern && !r.isSigned ? std::int64_t{static_cast<std::uint32_t>(*parsed)}
                                           : std::int64_t{*parsed};
            read = !(pattern && r.isSigned && r.width < 4);
        } else if (r.width == 4 && !r.isSigned) {
            bool ok = false;
            // Takes decimals such as 3000000000. A number too large for the signed 64-bit value
            // turns negative in the cast and is refused by the lower bound of 0.
            const qulonglong big = typed.toULongLong(&ok);
            if (ok) value = static_cast<std::int64_t>(big);
            read = ok;
        }
        const int bits = 8 * r.width;
        // The shifts are done in 64 bits because uint32 needs 1 << 32. One byte gives -128 to 127
        // signed and 0 to 255 unsigned.
        const std::int64_t low = r.isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
        const std::int64_t high =
            r.isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
        if (!read || value < low || value > high) {
            m_window.ShowStatus(
                QStringLiteral("%1 可取 %2 ... %3").arg(QLatin1String(r.name)).arg(low).arg(high));
            // Puts back the number the bytes really hold in place of the refused text.
            Inspect();
            return;
        }
        Block written(static_cast<std::size_t>(r.width));
        // A negative value keeps its low bytes in two's complement: -2 as int16 is stored as FE
        // FF.
        StoreLe(written.data(), r.width, static_cast<std::uint64_t>(value));
        m_window.ShowEdit(m_window.Session().WriteBytes(m_view->Type(), m_view->Record(),
                                                        m_view->Cursor(), written));
        // Reads the bytes back, so the edits show what the record now holds, in plain decimal,
        // whether or not the write was accepted.
        Inspect();
    });
}

namespace {

// The pane in its page, following the window from now on.
void MakeBytesPane(TMainForm& window, QWidget* page)
{
    auto* pane = new BytesPane(window, page);
    // The page must already have its layout, which InstallBytesPane gives it.
    page->layout()->addWidget(pane);
    BytesView* view = pane->View();
    const auto follow = [&window, view] {
        view->ShowRecord(window.CurrentType(), window.CurrentRecord());
        // The view follows the window even while another tab is in front, but the status line is
        // left to that tab.
        if (window.CurrentView() == TMainForm::kBytesView && view->Size() > 0)
            window.ShowStatus(
                QStringLiteral("这个项目有 %1 个字节不属于任何字段").arg(view->UncoveredCount()));
    };
    // The view is the context of these connections, so Qt drops them when it is destroyed and the
    // captured pointer is not used afterwards.
    QObject::connect(&window, &TMainForm::FieldListShown, view, follow);
    QObject::connect(&window, &TMainForm::ViewChanged, view, [follow](int) { follow(); });
    QObject::connect(&window, &TMainForm::DocumentEdited, view, [view] { view->Changed(); });
    QObject::connect(&window, &TMainForm::FieldChosen, view,
                     [view](int f) { view->SelectField(f); });
    QObject::connect(view, &BytesView::byteChosen, &window, [&window, view](int offset) {
        const int f = view->FieldAt(offset);
        if (f >= 0)
            window.SelectField(f);
        else
            window.ShowStatus(QStringLiteral("偏移 %1：不属于任何字段").arg(offset));
    });
    // What the window shows by now: its record and its field.
    follow();
    // After follow, because the field is looked up in the type and byte map that ShowRecord has
    // just set.
    view->SelectField(window.chklst1->currentRow());
}

}  // namespace

void InstallBytesPane(TMainForm& window)
{
    // The lambda keeps a reference to the window and runs only when the page is first shown, so
    // the window must outlive the page.
    auto* page = new MadeWhenShown(nullptr, [&window](QWidget& p) { MakeBytesPane(window, &p); });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    window.AddView(page, QStringLiteral("字节"));
}

}  // namespace corbelle
