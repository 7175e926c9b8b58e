#pragma once

#include <QAbstractScrollArea>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/EditHistory.h"

class QLineEdit;

namespace corbelle {

class TMainForm;

// How a byte of a record is covered, for its tint.
enum class ByteKind : std::uint8_t { None, Number, OtherNumber, Text, Reference };

// The bytes of the shown record, 16 to a row: the offset in the record and in
// the data file, the bytes in hex, and a text column (Big5 pairs as their
// simplified character, ASCII as itself, other bytes as ·). Each field's
// bytes are tinted by its kind with a thin line where a field starts; bytes
// no field covers are grey and hatched. Hex digits typed over a byte replace
// it, through the session: a run of typing is one step of 撤销.
class BytesView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit BytesView(TMainForm& window, QWidget* parent = nullptr);

    // Shows record k of type t (nothing when it is not there).
    void ShowRecord(int t, int k);
    // Selects the bytes of field f and puts the cursor on its first byte.
    void SelectField(int f);
    // Selects `count` bytes from `from`, the cursor on the first.
    void SelectBytes(int from, int count);
    // The document changed: drawn again; a run of typing ends unless the
    // change was the view's own.
    void Changed();

    [[nodiscard]] int Type() const { return m_type; }
    [[nodiscard]] int Record() const { return m_record; }
    [[nodiscard]] int Cursor() const { return m_cursor; }
    void SetCursor(int offset);
    // The bytes of the record as shown (empty when none).
    [[nodiscard]] const std::uint8_t* Bytes() const;
    [[nodiscard]] int Size() const;
    [[nodiscard]] ByteKind KindAt(int offset) const;
    // The slot of the field covering byte `offset`, or -1.
    [[nodiscard]] int FieldAt(int offset) const;
    // Bytes of the record that no field covers.
    [[nodiscard]] int UncoveredCount() const { return m_uncovered; }
    // The selected bytes: from, and how many.
    [[nodiscard]] std::pair<int, int> Selection() const { return {m_selFrom, m_selCount}; }
    // Where byte `offset` is drawn, in the viewport.
    [[nodiscard]] QRect ByteRect(int offset) const;
    // The colour a byte of this kind is tinted with.
    [[nodiscard]] static QColor Tint(ByteKind kind);

signals:
    // A click made the byte at `offset` current.
    void byteChosen(int offset);
    // The cursor moved.
    void cursorMoved(int offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the columns are, from the font, measured on first use, with
    // what is drawn from it laid out once: each byte's two digits, and the
    // text column's one-cell characters (printable ASCII, and "·" for every
    // other byte), so that a page is drawn without laying out a string for
    // each byte. A pair of bytes read as one character is laid out as drawn.
    struct Geometry {
        int charWidth = 0;
        int lineHeight = 0;
        int hexLeft = 0;
        int textLeft = 0;
        int ascent = 0;
        qreal fontHeight = 0;  // unrounded, for centring a character in its cell
        std::array<QStaticText, 256> digits;
        std::array<QStaticText, 256> singles;
    };
    [[nodiscard]] const Geometry& Metrics() const;
    void UpdateScrollBar();
    [[nodiscard]] int OffsetAt(const QPoint& pos) const;
    void TypeDigit(int digit);
    [[nodiscard]] QString TextOf(int offset, int& length) const;

    TMainForm& m_window;
    int m_type = -1;
    int m_record = -1;
    std::vector<ByteKind> m_kinds;
    std::vector<int> m_fields;
    int m_uncovered = 0;
    int m_cursor = 0;
    int m_selFrom = 0;
    int m_selCount = 0;
    bool m_highNibbleTyped = false;  // the cursor's byte has its first digit
    bool m_inRun = false;            // the next typed byte joins the last step
    bool m_writing = false;
    mutable std::optional<Geometry> m_geometry;
};

// The 字节 tab: the view and, under it, the inspector — the byte under the
// cursor read as int8, uint8, int16, uint16, int32 and uint32 (little-endian),
// as the Big5 text that starts there, and as a reference when a reference
// field covers it. A number typed into the inspector writes those bytes.
class BytesPane : public QWidget {
    Q_OBJECT

public:
    explicit BytesPane(TMainForm& window, QWidget* parent = nullptr);

    BytesView* View() const { return m_view; }
    // The inspector's edits: int8, uint8, int16, uint16, int32, uint32.
    QLineEdit* Inspector(int row) const { return m_numbers[static_cast<std::size_t>(row)]; }
    QLineEdit* TextInspector() const { return m_text; }
    QLineEdit* ReferenceInspector() const { return m_reference; }
    // Writes the inspector row's value at the cursor (Enter in it).
    void WriteInspector(int row);

private:
    void Inspect();

    TMainForm& m_window;
    BytesView* m_view;
    std::array<QLineEdit*, 6> m_numbers{};
    QLineEdit* m_text = nullptr;
    QLineEdit* m_reference = nullptr;
};

// Adds the 字节 tab to the window's right pane. Its pane is made when the tab
// is first shown, and follows the window's record and field and the
// document's edits from then on.
void InstallBytesPane(TMainForm& window);

}  // namespace corbelle
