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

// The field list: lines flow from top to bottom in columns a third of the
// width wide, so line f stays row f whatever the window's size.
class FieldList : public QListWidget {
public:
    explicit FieldList(QWidget* parent);

    // Called for Enter and F2 on the current line.
    std::function<void()> editRequested;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateGrid();
};

// One line of the field list, built from the document when it is first asked
// for after the record changed: only the lines on screen are ever built.
class FieldLineItem : public QListWidgetItem {
public:
    FieldLineItem(const Document& doc, int t, int k, int f);

    // The line is built afresh on its next request; the mark and the
    // selection stay.
    void ShowRecord(int t, int k);

    QVariant data(int role) const override;
    void setData(int role, const QVariant& value) override;

private:
    QString Line() const;

    const Document& m_doc;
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

private:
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
