// Qt's own texts in the window's language, and boxes wide enough for their captions.
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "forms/QtPrompt.h"
#include "forms/QtTranslation.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

// Checks the Chinese texts that Qt's own widgets show once the translation is installed, and the
// width of a message box opened through QtPrompt. The installation runs once, before the tests,
// and the widgets built afterwards take their captions from it. The second test blocks in a modal
// box, so a ModalDriver set up beforehand measures and closes it.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(InstallQtTranslation(*QCoreApplication::instance())); }

    void standardButtonsAndDialogsAreChinese()
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Corbelle1.1"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

        QInputDialog input;
        input.setLabelText(QStringLiteral("x"));
        // QInputDialog builds its button box only when it is laid out, so it has to be shown
        // before the buttons are searched for.
        input.show();
        QStringList buttons;
        for (const QPushButton* button : input.findChildren<QPushButton*>())
            buttons << button->text();
        input.hide();
        // Platforms order the buttons differently; sorting puts 取 (U+53D6) before 确 (U+786E)
        // everywhere.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));

        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(files.labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
        QCOMPARE(files.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
        QCOMPARE(files.labelText(QFileDialog::Reject), QStringLiteral("取消"));

        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList actions;
        // A menu text may carry its shortcut after a tab: "复制(&C)\tCtrl+C" is cut to "复制(&C)".
        for (const QAction* action : menu->actions()) actions << action->text().section('\t', 0, 0);
        QVERIFY2(actions.contains(QStringLiteral("复制(&C)")), qPrintable(actions.join(',')));
        QVERIFY2(actions.contains(QStringLiteral("粘贴(&P)")), qPrintable(actions.join(',')));
    }

    // A message as short as "赋值完成" still leaves its caption room.
    void aSmallBoxIsAsWideAsItsCaption()
    {
        int width = 0;
        int needed = 0;
        ModalDriver driver;
        // A failed check leaves only this step; the driver then rejects the box, so Message()
        // still returns.
        driver.Then([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box != nullptr);
            width = box->width();
            needed = QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle());
            QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
            box->button(QMessageBox::Ok)->click();
        });
        QtPrompt().Message(nullptr, QStringLiteral("赋值完成"));
        QCOMPARE(driver.Problem(), QString());
        // A caption 80 pixels wide needs a box of at least 220.
        QVERIFY2(width >= needed + 140,
                 qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }
};

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
