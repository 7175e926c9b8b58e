#include "forms/RecordFinder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringListModel>
#include <algorithm>

#include "core/FieldDisplay.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// One slice of label building: short enough that typing stays smooth.
constexpr qint64 kSliceMs = 8;
// A build that takes longer than this shows its progress.
constexpr qint64 kQuietMs = 200;

}  // namespace

RecordFinder::RecordFinder(const Document* doc, QComboBox* box, QWidget* window, int firstRow)
    : QObject(box), m_doc(doc), m_box(box), m_firstRow(firstRow), m_window(window)
{
    m_box->setEditable(true);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    // With duplicates allowed, Enter does not look for the typed text among
    // the box's items, which would build every label of the type.
    m_box->setDuplicatesEnabled(true);
    // The box's own completer would also walk every label of the type on each
    // keystroke, and so would the box on choosing from a completer it knows
    // of: ours goes to the line edit alone and offers what the label index finds.
    m_offers = new QStringListModel(this);
    m_completer = new QCompleter(m_offers, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(12);
    if (QCompleter* own = m_box->lineEdit()->completer()) own->setModel(nullptr);
    m_box->lineEdit()->setCompleter(m_completer);
    m_box->lineEdit()->setPlaceholderText(QStringLiteral("输入名字或编号查找"));

    m_progress = new QProgressBar(window);
    m_progress->setObjectName(QStringLiteral("RecordLabelProgress"));
    m_progress->setFormat(QStringLiteral("建立记录标签 %p%"));
    // Wide enough for its text at 100%, with the bar's margins: the style
    // measures a bar by its number alone.
    const int textWidth =
        m_progress->fontMetrics().horizontalAdvance(QStringLiteral("建立记录标签 100%"));
    m_progress->setMinimumWidth(textWidth + 24);
    m_progress->setMaximumWidth(std::max(220, textWidth + 24));
    m_progress->hide();

    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &RecordFinder::BuildSlice);
    connect(m_box->lineEdit(), &QLineEdit::textEdited, this, &RecordFinder::Search);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { Choose(index.row()); });
    // Enter takes the first record offered, the one the list marks when the
    // user moved in it (the completer then takes that one itself).
    connect(m_box->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        QAbstractItemView* popup = m_completer->popup();
        if (popup->isVisible() && popup->currentIndex().isValid()) return;
        if (!m_offered.empty()) Choose(0);
    });
    // Leaving the box without choosing shows the current record's label again.
    connect(m_box->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!m_completer->popup()->isVisible() && m_box->currentIndex() >= 0)
            m_box->lineEdit()->setText(m_box->itemText(m_box->currentIndex()));
    });
}

void RecordFinder::Reset(int t)
{
    m_type = m_doc != nullptr && m_doc->HasType(t) ? t : -1;
    Invalidate();
}

void RecordFinder::Reset(const Document* doc, int t)
{
    m_doc = doc;
    Reset(t);
}

void RecordFinder::Invalidate()
{
    m_slices.stop();
    m_labels.Clear();
    m_known = false;
    m_building = false;
    m_offered.clear();
    m_offers->setStringList({});
    m_progress->hide();
}

void RecordFinder::Search(const QString& text)
{
    m_pending = text;
    if (m_known) {
        Offer();
        return;
    }
    if (m_pending.isEmpty() || m_building) return;
    m_building = true;
    m_buildTime.start();
    m_labels.Clear();
    if (m_type >= 0) m_labels.Reserve(static_cast<std::size_t>(m_doc->RecordCounts[m_type]), 0);
    BuildSlice();
}

void RecordFinder::BuildAllLabels()
{
    if (m_known) return;
    if (!m_building) {
        m_building = true;
        m_buildTime.start();
        m_labels.Clear();
    }
    m_slices.stop();
    Guarded(m_window, [&] {
        const int count = m_type >= 0 ? m_doc->RecordCounts[m_type] : 0;
        for (int k = static_cast<int>(m_labels.Size()); k < count; ++k)
            m_labels.Append(RecordLabel(*m_doc, m_type, k));
    });
    m_building = false;
    m_known = true;
    m_progress->hide();
}

void RecordFinder::BuildSlice()
{
    const int count = m_type >= 0 ? m_doc->RecordCounts[m_type] : 0;
    bool failed = true;
    Guarded(m_window, [&] {
        QElapsedTimer slice;
        slice.start();
        int k = static_cast<int>(m_labels.Size());
        while (k < count && (k % 256 != 0 || slice.elapsed() < kSliceMs))
            m_labels.Append(RecordLabel(*m_doc, m_type, k++));
        failed = false;
    });
    if (failed) {
        // A label that cannot be built (no converter) stops the search; the
        // error box has said why.
        Invalidate();
        return;
    }
    const auto built = static_cast<int>(m_labels.Size());
    if (built < count) {
        if (m_buildTime.elapsed() > kQuietMs) {
            m_progress->setRange(0, count);
            m_progress->setValue(built);
            m_progress->show();
        }
        m_slices.start();
        return;
    }
    m_building = false;
    m_known = true;
    m_progress->hide();
    Offer();
}

void RecordFinder::Offer()
{
    m_offered.clear();
    if (m_pending.isEmpty()) {
        m_offers->setStringList({});
        m_completer->popup()->hide();
        return;
    }
    m_offered = m_labels.Find(ToGbk(m_pending), kMostOffered);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(m_offered.size()));
    for (int k : m_offered)
        texts << FromGbk(std::string(m_labels.Label(static_cast<std::size_t>(k))));
    m_offers->setStringList(texts);
    if (texts.isEmpty()) emit NothingFound(QStringLiteral("没有标签含有“%1”的项目").arg(m_pending));
    if (texts.isEmpty() || !m_box->isVisible()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

void RecordFinder::Choose(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_offered.size()) return;
    const int entry = m_offered[static_cast<std::size_t>(row)] + m_firstRow;
    m_completer->popup()->hide();
    m_box->setCurrentIndex(entry);
    m_box->lineEdit()->setText(m_box->itemText(entry));
}

}  // namespace corbelle
