#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QListWidget>
#include <QListWidgetItem>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "core/Document.h"

namespace corbelle {

// The field list: lines flow from top to bottom in columns, three where the
// record's widest line fits a third of the width, else two, else one, so that
// no line is cut; in one column a line wider than the list is elided with "…"
// and shows its whole text as a tooltip. Line f stays row f.
class FieldList : public QListWidget {
public:
    explicit FieldList(QWidget* parent);

    // Called for Enter and F2 on the current line.
    std::function<void()> editRequested;

    // The lines now hold another record or type: measure them again.
    void LinesChanged();
    // The columns the lines flow in now: 1, 2 or 3.
    [[nodiscard]] int Columns() const { return m_columns; }
    // The width in pixels a line of `cells` byte cells takes, check box included.
    [[nodiscard]] int LineWidth(int cells) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateGrid();

    int m_widestCells = 0;
    int m_columns = 3;
};

class FieldMarks;

// One line of the field list, built from the document when it is first asked
// for after the record changed: only the lines on screen are ever built. Its
// check box shows and sets field f's mark in `marks`.
class FieldLineItem : public QListWidgetItem {
public:
    FieldLineItem(const Document& doc, FieldMarks& marks, int t, int k, int f);

    // The line is built afresh on its next request; the mark and the
    // selection stay.
    void ShowRecord(int t, int k);

    QVariant data(int role) const override;
    void setData(int role, const QVariant& value) override;

    // No fewer byte cells than the line takes, known without building it.
    [[nodiscard]] int WidthBound() const;

private:
    QString Line() const;

    const Document& m_doc;
    FieldMarks& m_marks;
    int m_t;
    int m_k;
    int m_f;
    mutable std::optional<QString> m_line;
};

// Draws a field line on a grid of cells, one for each byte of its GBK form, so
// that the blanks that pad a name to 16 bytes line the values up whatever the
// font's Latin and CJK widths are (few fonts make CJK exactly twice as wide).
// A character whose advance fills its cells exactly is drawn with its
// neighbours in one run, which lands every glyph where it would land alone;
// any other is centred in its cells.
class FieldLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The width of one cell: a digit, or half a CJK character if wider.
    static qreal CellWidth(const QFontMetricsF& metrics);
    // The byte cells of a line: one for ASCII and the euro sign, two for any
    // other character, as in GBK.
    static int CellCount(const QString& text);
    // The line as drawn in `cells` cells: whole when it fits, else as much as
    // fits before a closing "…".
    static QString Elided(const QString& text, int cells);

    // A tooltip with the whole line, for a line too wide for its place.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The cells there are for text in an item of this option.
    int CellsFor(const QStyleOptionViewItem& option) const;
    void UseFont(const QFont& font) const;
    qreal Advance(const QString& text, qsizetype i, qsizetype length, char32_t code) const;

    mutable QFont m_font;
    mutable std::optional<QFontMetricsF> m_metrics;
    mutable qreal m_cell = 0;
    mutable QHash<char32_t, qreal> m_advances;
};

// The record box drops down a plain scrolling list: the menu-like popup of
// some styles measures every entry before it opens, which a type of 100,000
// records makes slow.
class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// The field list's font: a CJK monospace face when installed, else the
// system's fixed font; 13 pixels, bold.
QFont FieldListFont();

}  // namespace corbelle
