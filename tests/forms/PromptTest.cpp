// The Qt prompt's real dialogs, the error guard, and the text crossing.
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "core/Encoding.h"
#include "core/Error.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtPrompt.h"
#include "forms/QtText.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// A wrong dialog ends the whole run through qFatal, because a failed QCOMPARE in a helper would
// merely return from that helper. Past the check the pointer is not null, so the steps use it
// without asking again.
QMessageBox* Box(QWidget* w)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) qFatal("expected a message box, got %s", w->metaObject()->className());
    return box;
}

// Sorted because the order of a message box's buttons depends on the platform's style. An expected
// list must therefore stand in code point order as well.
QStringList ButtonTexts(const QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    texts.sort();
    return texts;
}

}  // namespace

// Each test that opens a real dialog queues its steps on a ModalDriver first and then calls
// QtPrompt, since that call blocks until the dialog closes. A step checks the dialog and closes
// it. A QCOMPARE that fails inside a step leaves just the step's lambda, so the tests also ask
// driver.Problem() afterwards.
class PromptTest : public QObject {
    Q_OBJECT

private slots:
    // The last character decides, and the rows agree with its code: text ending at or below '.'
    // (0x2E) stays as it is, as with the quote (0x22) and the hyphen (0x2D), while a letter, a
    // slash or a Chinese character gets a full stop.
    void errorBoxTextAddsAFullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Stream read error"
                                << "Stream read error.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("quote") << "file \"a\""
                               << "file \"a\"";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        // The nearest case above the limit: '/' is 0x2F, one more than '.', so the stop is added.
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        // What counts here is the closing ')' (0x29), which is below '.', so nothing is added.
        QTest::newRow("digit") << "(2)"
                               << "(2)";
        QTest::newRow("chinese") << "文件错误"
                                 << "文件错误.";
        // With no last character to look at, the text stays empty and does not become a lone full
        // stop.
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxTextAddsAFullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(text), shown);
    }

    // The input is pairs of caption and pattern with '|' between them; Qt wants the pattern in
    // brackets after its caption and ';;' between filters. The pattern *.* turns into *, because
    // as a Qt wildcard *.* would ask for a dot in the file name.
    void fileFiltersInQtForm_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        QTest::newRow("data") << "(*.GRP)|*.GRP|(*.*)|*.*"
                              << "(*.GRP) (*.GRP);;(*.*) (*)";
        QTest::newRow("index") << "(*.IDX)|*.IDX|(*.*)|*.*"
                               << "(*.IDX) (*.IDX);;(*.*) (*)";
        // Patterns within one pair are parted by ';' in the input and by a space for Qt. One pair
        // gives one filter, so no ';;' appears.
        QTest::newRow("several patterns") << "Saves|*.GRP;*.IDX"
                                          << "Saves (*.GRP *.IDX)";
    }
    void fileFiltersInQtForm()
    {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(QtFileFilter(filter), qt);
    }

    void textCrossesGbk()
    {
        // Written as byte escapes so that the expected GBK does not depend on the encoding of the
        // source: five characters of two bytes each, ten bytes in all.
        const std::string gbk = "\xC6\xF0\xCA\xBC\xC6\xAB\xD2\xC6\xA3\xBA";  // 起始偏移：
        QCOMPARE(FromGbk(gbk), QStringLiteral("起始偏移："));
        QCOMPARE(ToGbk(QStringLiteral("起始偏移：")), gbk);
        // ASCII is the same in GBK, so it crosses unchanged.
        QCOMPARE(FromGbk("HP 100"), QStringLiteral("HP 100"));
        // A null QString gives an empty string.
        QCOMPARE(ToGbk(QString()), std::string());
    }

    // The prompt is not passed to Guarded: constructing it beforehand is what brings the errors
    // into its list, so it has to exist before the first call.
    void guardShowsEscapingErrors()
    {
        ScriptedPrompt prompt;
        QWidget parent;
        // An Error carries GBK text, hence the conversion; the list below shows it back as
        // Unicode, with the full stop added.
        Guarded(&parent, [] { throw Error(Utf8ToGbk("除数为零")); });
        // An exception that is not an Error is shown too. Its text ends in ')', so it gets no full
        // stop.
        Guarded(&parent, [] { throw std::runtime_error("List index out of bounds (2)"); });
        Guarded(&parent, [] { throw Error("Done."); });
        // Work that does not throw runs to its end and leaves the list at three entries.
        bool ran = false;
        Guarded(&parent, [&] { ran = true; });
        QVERIFY(ran);
        QCOMPARE(prompt.errors, QStringList({QStringLiteral("除数为零."),
                                             QStringLiteral("List index out of bounds (2)"),
                                             QStringLiteral("Done.")}));
    }

    void messageIsAPlainBox()
    {
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            QMessageBox* box = Box(w);
            QCOMPARE(box->windowTitle(), QStringLiteral("Corbelle1.1"));
            QCOMPARE(box->text(), QStringLiteral("保存完成"));
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            // Equality, not a test for one flag: a second button would fail here.
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        QtPrompt().Message(nullptr, QStringLiteral("保存完成"));
        QCOMPARE(driver.Problem(), QString());
    }

    void errorBoxHasTheErrorIcon()
    {
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            QMessageBox* box = Box(w);
            QCOMPARE(box->windowTitle(), QStringLiteral("Corbelle1.1"));
            QCOMPARE(box->text(), QStringLiteral("Stream read error."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        });
        QtPrompt().ErrorBox(nullptr, QStringLiteral("Stream read error."));
        QCOMPARE(driver.Problem(), QString());
    }

    // A path or a layout name that looks like markup is shown as it stands.
    void boxesShowMarkupAsText()
    {
        // Holds both a tag and an entity, which QMessageBox would take for rich text if left to
        // detect the format itself.
        const QString text = QStringLiteral("Cannot create file \"/tmp/<b>R1</b>&lt;.GRP\".");
        ModalDriver driver;
        const auto check = [&](QWidget* w) {
            QMessageBox* box = Box(w);
            QCOMPARE(box->text(), text);
            // text() gives back the same string in either format, so it is this check that shows
            // the tags are not rendered.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
        };
        // Two boxes open one after the other, and each uses up one step.
        driver.Then(check).Then(check);
        QtPrompt().Message(nullptr, text);
        QtPrompt().ErrorBox(nullptr, text);
        QCOMPARE(driver.Problem(), QString());
    }

    void inputBoxGivesThePresetWhenCancelled()
    {
        ModalDriver driver;
        // Run for both boxes: the second must start from the preset again, whatever became of the
        // first.
        const auto check = [](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            if (dialog == nullptr)
                qFatal("expected an input box, got %s", w->metaObject()->className());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("删除项目"));
            QCOMPARE(dialog->labelText(), QStringLiteral("请输入欲删除的项目数(1~9)："));
            QCOMPARE(dialog->textValue(), QStringLiteral("0"));
        };
        // The steps follow the order of the two asks below: the first box is rejected, the second
        // is filled in and accepted with Return.
        driver
            .Then([&](QWidget* w) {
                check(w);
                static_cast<QInputDialog*>(w)->reject();
            })
            .Then([&](QWidget* w) {
                check(w);
                auto* edit = w->findChild<QLineEdit*>();
                if (edit == nullptr) qFatal("the input box has no edit");
                // Without the selection the typed 3 would join the preset 0 instead of replacing
                // it.
                edit->selectAll();
                QTest::keyClicks(edit, "3");
                QTest::keyClick(edit, Qt::Key_Return);
            });
        QtPrompt prompt;
        const auto ask = [&] {
            return prompt.InputBox(nullptr, QStringLiteral("删除项目"),
                                   QStringLiteral("请输入欲删除的项目数(1~9)："),
                                   QStringLiteral("0"));
        };
        // Two statements in this order, so that the first step answers the first ask.
        const Prompt::InputAnswer cancelled = ask();
        const Prompt::InputAnswer typed = ask();
        // Checked before the answers, so that a failed step is reported as itself and not as a
        // wrong answer.
        QCOMPARE(driver.Problem(), QString());
        QVERIFY(!cancelled.accepted);
        // The text alone does not tell a cancelled box from one accepted with the preset, so a
        // caller has to look at accepted.
        QCOMPARE(cancelled.text, QStringLiteral("0"));
        QVERIFY(typed.accepted);
        QCOMPARE(typed.text, QStringLiteral("3"));
    }

    // A name typed without an extension in the save picker gets the filter's
    // first one: R2 is saved as R2.GRP, not as a file named R2.
    void savePickerAddsTheDefaultSuffix()
    {
        // A fresh folder on each run, so R2.GRP cannot be there from an earlier one.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr)
                qFatal("expected a file dialog, got %s", w->metaObject()->className());
            // Taken from the first pattern of the filter: *.GRP without its star and dot.
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("GRP"));
            // This is the object name of the name box in Qt's own widget dialog. A native file
            // dialog has no such child, so the test depends on the widget one.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) qFatal("the file dialog has no name box");
            name->setText(QStringLiteral("R2"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        const QString path =
            QtPrompt().SaveFileName(nullptr, QStringLiteral("(*.GRP)|*.GRP|(*.*)|*.*"), dir.path());
        QCOMPARE(driver.Problem(), QString());
        // The folder passed in, the typed name and the suffix, joined to one path.
        QCOMPARE(path, QDir(dir.path()).filePath(QStringLiteral("R2.GRP")));
    }

    // The file dialogs list the filters as given, without the pattern Qt
    // would add to each caption ("(*.GRP) (*.GRP)").
    void fileDialogsShowTheFiltersAsGiven_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("open") << false;
        QTest::newRow("save") << true;
    }
    void fileDialogsShowTheFiltersAsGiven()
    {
        QFETCH(bool, save);
        QStringList shown;
        ModalDriver driver;
        driver.Then([&shown](QWidget* w) {
            // The list of file types in Qt's widget dialog, again found by Qt's own object name.
            auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (types == nullptr) qFatal("the file dialog has no list of file types");
            // Read while the dialog is open, since it may be gone once the call returns. Spaces
            // around a caption are not compared.
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i).trimmed();
            // Rejecting is what makes the call give the empty path checked below.
            qobject_cast<QDialog*>(w)->reject();
        });
        const QString filter = QStringLiteral("(*.GRP)|*.GRP|(*.*)|*.*");
        const QString path = save ? QtPrompt().SaveFileName(nullptr, filter, QDir::tempPath())
                                  : QtPrompt().OpenFileName(nullptr, filter, QDir::tempPath());
        QCOMPARE(driver.Problem(), QString());
        QCOMPARE(path, QString());
        QCOMPARE(shown, (QStringList{"(*.GRP)", "(*.*)"}));
    }

    void confirmIsOkOrCancel()
    {
        ModalDriver driver;
        // Builds a step for one button. The button is captured by value because the step runs
        // after press has returned.
        const auto press = [](QMessageBox::StandardButton which) {
            return [which](QWidget* w) {
                QMessageBox* box = Box(w);
                QCOMPARE(box->windowTitle(), QStringLiteral("警告"));
                QCOMPARE(box->text(), QStringLiteral("确认进行赋值操作吗？"));
                QCOMPARE(box->icon(), QMessageBox::Information);
                QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
                box->button(which)->click();
            };
        };
        driver.Then(press(QMessageBox::Ok)).Then(press(QMessageBox::Cancel));
        QtPrompt prompt;
        const auto ask = [&] {
            return prompt.Confirm(nullptr, QStringLiteral("确认进行赋值操作吗？"),
                                  QStringLiteral("警告"));
        };
        // The asks use up the steps in order: Ok gives true, then Cancel gives false.
        QVERIFY(ask());
        QVERIFY(!ask());
        QCOMPARE(driver.Problem(), QString());
    }

    void unsavedQuestionHasThreeAnswers()
    {
        using Choice = Prompt::UnsavedChoice;
        const std::pair<QMessageBox::StandardButton, Choice> answers[] = {
            {QMessageBox::Save, Choice::Save},
            {QMessageBox::Discard, Choice::Discard},
            {QMessageBox::Cancel, Choice::Cancel}};
        for (const auto& [button, choice] : answers) {
            // A new driver in each round, so that Problem() speaks of this button alone.
            ModalDriver driver;
            // A structured binding cannot be captured by name in C++17, so it is copied into a
            // capture of its own.
            driver.Then([button = button](QWidget* w) {
                QMessageBox* box = Box(w);
                QCOMPARE(box->windowTitle(), QStringLiteral("Corbelle1.1"));
                QCOMPARE(ButtonTexts(box),
                         QStringList({QStringLiteral("不保存"), QStringLiteral("保存"),
                                      QStringLiteral("取消")}));
                box->button(button)->click();
            });
            QCOMPARE(QtPrompt().AskUnsaved(nullptr), choice);
            QCOMPARE(driver.Problem(), QString());
        }
    }

    // Each choice is a button, then 取消; the answer is the index clicked, -1 for 取消.
    void choiceIsTheButtonClicked()
    {
        for (const int which : {0, 1, -1}) {
            ModalDriver driver;
            driver.Then([which](QWidget* w) {
                QMessageBox* box = Box(w);
                QCOMPARE(box->text(), QStringLiteral("与哪个存档对比？"));
                const QList<QAbstractButton*> buttons = box->buttons();
                // The two choices and 取消.
                QCOMPARE(buttons.size(), 3);
                // The buttons are told apart by their text, not by position, as their order can
                // differ with the style.
                for (QAbstractButton* b : buttons)
                    if (b->text() == (which == 0   ? QStringLiteral("备份")
                                      : which == 1 ? QStringLiteral("另一个")
                                                   : QStringLiteral("取消")))
                        b->click();
            });
            QCOMPARE(QtPrompt().Choose(nullptr, QStringLiteral("与哪个存档对比？"),
                                       {QStringLiteral("备份"), QStringLiteral("另一个")}),
                     which);
            QCOMPARE(driver.Problem(), QString());
        }
    }

    // The window with the real prompt: its messages are real boxes over it.
    void mainWindowShowsRealMessageBoxes()
    {
        ModalDriver driver;
        driver.Then([](QWidget* w) {
            QCOMPARE(Box(w)->text(), QStringLiteral("Failed in Opening Files"));
            QCOMPARE(Box(w)->windowTitle(), QStringLiteral("Corbelle1.1"));
            // The box has to belong to the window, or it would not be modal over it.
            QVERIFY(w->parentWidget() && w->parentWidget()->objectName() == "MainForm");
            Box(w)->button(QMessageBox::Ok)->click();
        });
        // No ScriptedPrompt is made in this test, so the window's messages reach real boxes and
        // the driver has to close them.
        TMainForm w(FormsLayout());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Blocks inside the message until the step queued above has clicked Ok.
        QTest::mouseClick(w.btn9, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
    }
};

// Makes the QApplication that the dialogs need and runs the class. The moc output is included
// after it because the Q_OBJECT class lives in this source and not in a header.
QTEST_MAIN(PromptTest)
#include "PromptTest.moc"
