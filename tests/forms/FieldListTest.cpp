// The field list's columns: three, two or one, as the widest line allows, and
// a line wider than the whole list elided with its text as a tooltip.
#include <QHelpEvent>
#include <QListWidgetItem>
#include <QTest>
#include <QToolTip>

#include "forms/FieldList.h"

using namespace corbelle;

namespace {

// 16 + 7 + 10 cells: a reference line whose target label fills 10 bytes.
const QString kWide = QStringLiteral("武器            3      中敏捷药剂");
const QString kShort = QStringLiteral("HP              100");

}  // namespace

class FieldListTest : public QObject {
    Q_OBJECT

private:
    FieldList* m_list = nullptr;

    // Gives the list's viewport `width` pixels.
    void ViewportWidth(int width)
    {
        m_list->resize(width + m_list->width() - m_list->viewport()->width(), 300);
        QCoreApplication::processEvents();
        QCOMPARE(m_list->viewport()->width(), width);
    }

private slots:
    void init()
    {
        m_list = new FieldList(nullptr);
        m_list->setFont(FieldListFont());
        m_list->setItemDelegate(new FieldLineDelegate(m_list));
        for (const QString& text : {kShort, kWide, kShort}) {
            auto* item = new QListWidgetItem(text);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Unchecked);
            m_list->addItem(item);
        }
        m_list->LinesChanged();
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list));
    }
    void cleanup() { delete m_list; }

    void columnsFollowTheWidestLine()
    {
        QCOMPARE(FieldLineDelegate::CellCount(kWide), 33);
        const int needed = m_list->LineWidth(33);
        struct Step {
            int width;
            int columns;
        };
        for (const Step step : {Step{3 * needed + 4, 3}, Step{3 * needed - 4, 2},
                                Step{2 * needed, 2}, Step{2 * needed - 4, 1}, Step{needed, 1}}) {
            ViewportWidth(step.width);
            QCOMPARE(m_list->Columns(), step.columns);
            QCOMPARE(m_list->gridSize().width(), step.width / step.columns);
            // The wide line has room for all of itself.
            QVERIFY(m_list->visualItemRect(m_list->item(1)).width() >= needed);
        }
        // Where only short lines are left, three columns again.
        ViewportWidth(3 * m_list->LineWidth(FieldLineDelegate::CellCount(kShort)));
        QVERIFY(m_list->Columns() < 3);
        delete m_list->takeItem(1);
        m_list->LinesChanged();
        QCOMPARE(m_list->Columns(), 3);
    }

    void aLineWiderThanTheListIsElidedWithItsTextAsATooltip()
    {
        const int needed = m_list->LineWidth(33);
        ViewportWidth(needed - 50);
        QCOMPARE(m_list->Columns(), 1);

        const auto tooltipAt = [&](int row) {
            QToolTip::hideText();
            const QRect rect = m_list->visualItemRect(m_list->item(row));
            QHelpEvent event(QEvent::ToolTip, rect.center(),
                             m_list->viewport()->mapToGlobal(rect.center()));
            QCoreApplication::sendEvent(m_list->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // A line that fits has none; the elided one shows all of itself.
        QCOMPARE(tooltipAt(0), QString());
        const QString tip = tooltipAt(1);
        QVERIFY2(tip.contains(kWide.toHtmlEscaped()), qPrintable(tip));
        QToolTip::hideText();
    }

    void elisionKeepsWholeCharactersAndMarksTheCut()
    {
        QCOMPARE(FieldLineDelegate::Elided(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
        QCOMPARE(FieldLineDelegate::Elided(QStringLiteral("abcdef"), 5), QStringLiteral("abc…"));
        // A Chinese character takes two cells and is never halved.
        QCOMPARE(FieldLineDelegate::Elided(QStringLiteral("中文字"), 5), QStringLiteral("中…"));
        QCOMPARE(FieldLineDelegate::Elided(QStringLiteral("中文字"), 3), QStringLiteral("…"));
        QCOMPARE(FieldLineDelegate::CellCount(QStringLiteral("A€中")), 4);
    }
};

QTEST_MAIN(FieldListTest)
#include "FieldListTest.moc"
