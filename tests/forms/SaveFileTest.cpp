// The save dialog and the unsaved-changes question, driven through the main
// window: the dialog is the real one, its questions are scripted.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/Layout.h"
#include "forms/Main.h"
#include "forms/QtText.h"
#include "forms/Unit2.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

// Clicks through the save dialog with real mouse events, then compares the files on disk with byte
// strings built from pair A. Before each test, init makes a fresh directory, prompt and window and
// reads pair A into it. A test then usually edits one number, queues answers in m_prompt and steps
// in a ModalDriver, and clicks btn10. Answers and steps must be queued before that click, because
// it returns only after the modal dialog has closed. Afterwards cleanup fails a test whose prompt
// noted something unexpected or still holds unused answers.
const QString kDataFilter = QStringLiteral("(*.GRP)|*.GRP|(*.*)|*.*");
// Tests compare this text as part of a recorded prompt call, so it has to equal, character for
// character, the filter handed to the file picker.
const QString kIndexFilter = QStringLiteral("(*.IDX)|*.IDX|(*.*)|*.*");

// Checks both the class and the object name, so a step that meets some other modal window stops
// the run with that window's name. qFatal ends the program; a QVERIFY could not be used here,
// since it returns without a value and this function must return a pointer.
TFormSaveFile* Dialog(QWidget* w)
{
    auto* dialog = qobject_cast<TFormSaveFile*>(w);
    if (dialog == nullptr || dialog->objectName() != QLatin1String("FormSaveFile"))
        qFatal("expected the save dialog, got %s", qPrintable(w->objectName()));
    return dialog;
}

bool Exists(const QString& path)
{
    return QFileInfo::exists(path);
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, which it calls around each
// test and each data row, and the _data slots, which supply the rows. Helpers therefore stay in
// the plain private section; as slots without arguments they would be run as tests too.
class SaveFileTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the window, so that member destruction, which runs in reverse order, also
    // takes the window down first, as cleanup does.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TMainForm> m_w;
    QStringList m_read;  // the pair read: pair A as R1.GRP, R1.IDX

    // Changes 金钱 of type 0 the way an edit does.
    void Edit(int money)
    {
        // Goes through the session and then ShowEdit, so that both the document and the window
        // learn of the change. The value must differ from the one already held, or outcome.changed
        // is false and the check fails.
        const EditOutcome outcome = m_w->Session().SetField(0, 0, 0, std::to_string(money));
        QVERIFY(outcome.changed);
        m_w->ShowEdit(outcome);
    }
    // Builds the data file expected after Edit(money) without using the code under test. The
    // number sits in the first two bytes of block 0, low byte first: 13 is stored as 13, 0. Two
    // bytes replace two bytes, so no block changes length and the index expected after a save is
    // still that of pair A.
    std::string EditedData(int money) const
    {
        PairBytes pair = PairA();
        pair.blocks[0].replace(0, 2, I16(money));
        return pair.Data();
    }
    // Also demands that no .bak file exists, because a save that made its backups and then stopped
    // would leave the pair itself looking unchanged.
    void VerifyReadFilesUntouched()
    {
        QCOMPARE(ReadBytes(m_read[0]), PairA().Data());
        QCOMPARE(ReadBytes(m_read[1]), PairA().Index());
        QVERIFY(!Exists(m_read[0] + ".bak"));
        QVERIFY(!Exists(m_read[1] + ".bak"));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompt = std::make_unique<ScriptedPrompt>();
        // The prompt already exists at this point, so whatever the window asks from its
        // construction on is met by the script and not by a real message box.
        m_w = std::make_unique<TMainForm>(FormsLayout());
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        // From here m_read[0] is the data path and m_read[1] the index path; the tests rely on
        // that order.
        m_read = WritePair(*m_dir, QStringLiteral("R1"), PairA());
        Read(*m_w, m_read);
        QVERIFY(m_w->btn10->isEnabled());
        // Reading a pair into a fresh window must ask nothing. Later tests depend on this when
        // they compare the whole list of calls with only their own.
        QCOMPARE(m_prompt->calls, QStringList());
    }
    void cleanup()
    {
        // The window goes while the prompt is still alive, so a question asked during destruction
        // is still recorded. The results are then copied out and the prompt freed before the first
        // QCOMPARE, because a failing check returns at once and would skip any release after it.
        m_w.reset();
        const QStringList unexpected = m_prompt->unexpected;
        const int unused = m_prompt->Unused();
        m_prompt.reset();
        QCOMPARE(unexpected, QStringList());
        QCOMPARE(unused, 0);
    }

    void overwriteKeepsBackups()
    {
        Edit(4321);
        QVERIFY(m_w->isWindowModified());
        ModalDriver driver;
        driver.Then([&](QWidget* w) {
            TFormSaveFile* d = Dialog(w);
            QCOMPARE(d->windowTitle(), QStringLiteral("保存文件"));
            QCOMPARE(d->rb1->text(), QStringLiteral("覆盖原文件"));
            QCOMPARE(d->rb2->text(), QStringLiteral("保存新文件"));
            QCOMPARE(d->btn3->text(), QStringLiteral("确定"));
            QCOMPARE(d->btn4->text(), QStringLiteral("取消"));
            QVERIFY(d->rb1->isChecked());
            QCOMPARE(d->edt1->text(), m_read[0]);
            QCOMPARE(d->edt2->text(), m_read[1]);
            // The element type is spelled out because line edits and buttons are different pointer
            // types, from which a braced list cannot deduce a common one. In overwrite mode both
            // the old paths and the boxes for new ones are locked.
            for (QWidget* off : std::initializer_list<QWidget*>{d->edt1, d->edt2, d->btn1, d->btn2,
                                                                d->edt3, d->edt4})
                QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
            // The click is handled before mouseClick returns, so the dialog must already be hidden
            // on the next line.
            QTest::mouseClick(d->btn3, Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());

        QCOMPARE(m_prompt->messages, QStringList{QStringLiteral("保存完成")});
        // The backups hold the bytes from before the save. The index gets one as well, although
        // its new content equals the old.
        QCOMPARE(ReadBytes(m_read[0] + ".bak"), PairA().Data());
        QCOMPARE(ReadBytes(m_read[1] + ".bak"), PairA().Index());
        QCOMPARE(ReadBytes(m_read[0]), EditedData(4321));
        QCOMPARE(ReadBytes(m_read[1]), PairA().Index());
        QVERIFY(!m_w->isWindowModified());
    }

    // Another program wrote the pair after the window read it (the game
    // writes these files, and may cut them short): the document is held in
    // memory, not mapped, so it stays whole; the save asks before writing
    // over the files, and a save it made itself asks nothing.
    void filesChangedOnDiskAreWrittenOverOnlyWhenAgreed_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("index");
        const std::string data = PairA().Data();
        const std::string index = PairA().Index();
        // Passes the length explicitly, since the pair is binary: built from a bare pointer, a
        // QByteArray would end at the first zero byte.
        const auto bytes = [](const std::string& b) {
            return QByteArray(b.data(), static_cast<qsizetype>(b.size()));
        };
        QTest::newRow("data file grown")
            << bytes(data + "written by another program") << bytes(index);
        // Only the first seven bytes of the data file remain while the index stays whole, so the
        // two files no longer fit each other.
        QTest::newRow("data file cut short") << bytes(data.substr(0, 7)) << bytes(index);
        QTest::newRow("both files emptied") << QByteArray("") << QByteArray("");
    }
    void filesChangedOnDiskAreWrittenOverOnlyWhenAgreed()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, index);
        Edit(99);
        const std::string elsewhere = data.toStdString();
        QVERIFY(WriteBytes(m_read[0], elsewhere));
        QVERIFY(WriteBytes(m_read[1], index.toStdString()));
        PairBytes edited = PairA();
        edited.blocks[0].replace(0, 2, I16(99));
        // Compares every block in memory after the files were overwritten. If the document still
        // depended on the file, the rows that shorten it would show up here, before any save.
        const Document& doc = m_w->Session().Doc();
        for (std::size_t t = 0; t < edited.blocks.size(); ++t)
            QCOMPARE(std::string(doc.TypeBlocks[t].begin(), doc.TypeBlocks[t].end()),
                     edited.blocks[t]);
        // The count below matches whole entries of the call list, so a change in the wording of
        // this question makes the test fail.
        const QString question =
            QStringLiteral("Confirm|存档文件在读取之后已被其他程序修改。仍要覆盖它吗？|保存");
        // Both answers are used up in the first dialog: the first click on btn3 gets the refusal,
        // the second the consent.
        m_prompt->AnswerConfirm(false).AnswerConfirm(true);
        ModalDriver driver;
        driver
            .Then([&](QWidget* w) {
                TFormSaveFile* d = Dialog(w);
                QTest::mouseClick(d->btn3, Qt::LeftButton);  // not written over
                QCOMPARE(ReadBytes(m_read[0]), elsewhere);
                // A refused overwrite is reported as one error and leaves the dialog open, which
                // is what makes the second click possible.
                QCOMPARE(m_prompt->errors.size(), 1);
                QVERIFY(d->isVisible());
                QTest::mouseClick(d->btn3, Qt::LeftButton);  // written over
            })
            .Then([&](QWidget* w) { QTest::mouseClick(Dialog(w)->btn3, Qt::LeftButton); });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(m_prompt->calls.count(question), 2);
        QCOMPARE(ReadBytes(m_read[0]), EditedData(99));
        QCOMPARE(ReadBytes(m_read[1]), PairA().Index());
        QCOMPARE(m_prompt->messages, QStringList{QStringLiteral("保存完成")});

        // The second save meets the second driver step. The count must stay at 2: the first save
        // changed the file on disk too, but the program has to recognise its own write and not ask
        // again.
        Edit(98);
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
        QCOMPARE(m_prompt->calls.count(question), 2);
        QCOMPARE(ReadBytes(m_read[0]), EditedData(98));
    }

    // The dialog writes over the files that were read, even after new paths
    // were picked in the main window.
    void overwriteUsesThePathsRead()
    {
        const QString other = m_dir->filePath(QStringLiteral("other.GRP"));
        const QString otherIndex = m_dir->filePath(QStringLiteral("other.IDX"));
        // Answers are handed out in the order queued, so btn1 receives the data path and btn2 the
        // index path.
        m_prompt->AnswerFile(other).AnswerFile(otherIndex);
        QTest::mouseClick(m_w->btn1, Qt::LeftButton);
        QTest::mouseClick(m_w->btn2, Qt::LeftButton);
        QCOMPARE(m_w->edt1->text(), other);
        QCOMPARE(m_w->edt2->text(), otherIndex);
        const QString exeDir = FromPath(ExecutableDir());
        // Both pickers open in the program's own directory, not in the one the pair was read from.
        QCOMPARE(m_prompt->calls, QStringList({"OpenFileName|" + kDataFilter + "|" + exeDir,
                                               "OpenFileName|" + kIndexFilter + "|" + exeDir}));
        Edit(5);

        ModalDriver driver;
        driver.Then([&](QWidget* w) {
            TFormSaveFile* d = Dialog(w);
            QCOMPARE(d->edt1->text(), m_read[0]);
            QCOMPARE(d->edt2->text(), m_read[1]);
            QTest::mouseClick(d->btn3, Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
        QCOMPARE(ReadBytes(m_read[0]), EditedData(5));
        // The picked names were only typed into the main window's boxes; a save that followed
        // those boxes would have created these files.
        QVERIFY(!Exists(other));
        QVERIFY(!Exists(otherIndex));
    }

    void newFilesAndTheDialogRemembers()
    {
        const QString data = m_dir->filePath(QStringLiteral("new.GRP"));
        const QString index = m_dir->filePath(QStringLiteral("new.IDX"));
        // The empty third answer stands for a file dialog the user cancelled; it serves the second
        // click on btn1.
        m_prompt->AnswerFile(data).AnswerFile(index).AnswerFile(QString());
        Edit(77);
        ModalDriver driver;
        driver
            .Then([&](QWidget* w) {
                TFormSaveFile* d = Dialog(w);
                // Switching to new files unlocks the new path boxes and their buttons, while the
                // old path stays locked.
                d->rb2->click();
                for (QWidget* on :
                     std::initializer_list<QWidget*>{d->btn1, d->btn2, d->edt3, d->edt4})
                    QVERIFY2(on->isEnabled(), qPrintable(on->objectName()));
                QVERIFY(!d->edt1->isEnabled());
                QTest::mouseClick(d->btn1, Qt::LeftButton);
                QTest::mouseClick(d->btn2, Qt::LeftButton);
                QCOMPARE(d->edt3->text(), data);
                QCOMPARE(d->edt4->text(), index);
                // A cancelled file dialog keeps the path.
                QTest::mouseClick(d->btn1, Qt::LeftButton);
                QCOMPARE(d->edt3->text(), data);
                QTest::mouseClick(d->btn3, Qt::LeftButton);
            })
            .Then([&](QWidget* w) {
                // This step runs in the dialog opened by the second click on btn10. The choice of
                // rb2 and both new paths must have survived from the first one, and btn4 closes it
                // without another save.
                TFormSaveFile* d = Dialog(w);
                QVERIFY(d->rb2->isChecked());
                QVERIFY(d->edt3->isEnabled());
                QCOMPARE(d->edt3->text(), data);
                QCOMPARE(d->edt4->text(), index);
                // The window now works on the new files: they are what a save overwrites.
                QCOMPARE(d->edt1->text(), data);
                QCOMPARE(d->edt2->text(), index);
                QTest::mouseClick(d->btn4, Qt::LeftButton);
            });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(m_w->edt1->text(), data);
        QCOMPARE(m_w->edt2->text(), index);
        QCOMPARE(m_w->ReadDataPath(), data);
        QCOMPARE(m_w->ReadIndexPath(), index);
        // windowTitle returns the raw text, in which [*] is Qt's placeholder for the modified
        // mark, so it appears here even though nothing is unsaved.
        QCOMPARE(m_w->windowTitle(), QStringLiteral("new.GRP[*] — Tavinor"));
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());

        const QString exeDir = FromPath(ExecutableDir());
        // The third call starts in the program directory again, although the box already held a
        // full path by then.
        QCOMPARE(m_prompt->calls.mid(0, 3),
                 QStringList({"SaveFileName|" + kDataFilter + "|" + exeDir,
                              "SaveFileName|" + kIndexFilter + "|" + exeDir,
                              "SaveFileName|" + kDataFilter + "|" + exeDir}));
        QCOMPARE(m_prompt->messages, QStringList{QStringLiteral("保存完成")});
        QCOMPARE(ReadBytes(data), EditedData(77));
        QCOMPARE(ReadBytes(index), PairA().Index());
        // Saving under new names leaves the pair that was read as it was and makes no backups of
        // it, since nothing was written over.
        VerifyReadFilesUntouched();
        QVERIFY(!m_w->isWindowModified());
    }

    void newFilePickersAddSuffixesAndFillInThePair()
    {
        const QStringList other = WritePair(*m_dir, QStringLiteral("R5"), PairB());
        const QString bare = m_dir->filePath(QStringLiteral("R2"));
        const QString mine = m_dir->filePath(QStringLiteral("mine.IDX"));
        // Answers in order of use: R2 for the data box, R2 for the index box, the existing R5.GRP,
        // the user's own mine.IDX, and R2 for the data box once more.
        m_prompt->AnswerFile(bare)
            .AnswerFile(bare)
            .AnswerFile(other[0])
            .AnswerFile(mine)
            .AnswerFile(bare);
        ModalDriver driver;
        driver.Then([&](QWidget* w) {
            TFormSaveFile* d = Dialog(w);
            d->rb2->click();
            // A name without an extension gets the box's own.
            QTest::mouseClick(d->btn1, Qt::LeftButton);
            QCOMPARE(d->edt3->text(), bare + ".GRP");
            QCOMPARE(d->edt4->text(), QString());  // no R2.IDX to fill in
            QTest::mouseClick(d->btn2, Qt::LeftButton);
            QCOMPARE(d->edt4->text(), bare + ".IDX");
            QCOMPARE(d->edt3->text(), bare + ".GRP");
            // A picked file whose pair exists fills the other box when that one
            // was empty or filled by the rule; the user's own choice stays.
            d->edt4->clear();
            QTest::mouseClick(d->btn1, Qt::LeftButton);
            QCOMPARE(d->edt3->text(), other[0]);
            QCOMPARE(d->edt4->text(), other[1]);
            QTest::mouseClick(d->btn2, Qt::LeftButton);
            QCOMPARE(d->edt4->text(), mine);
            QTest::mouseClick(d->btn1, Qt::LeftButton);
            QCOMPARE(d->edt3->text(), bare + ".GRP");
            QCOMPARE(d->edt4->text(), mine);
            QTest::mouseClick(d->btn4, Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
        // Picking a name and adding its suffix must not create the file; only a save does.
        QVERIFY(!Exists(bare + ".GRP"));
    }

    // One new path given and the other box empty: the box is named and
    // nothing is written, before the save starts.
    void oneEmptyNewPathIsNamed_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("box");
        // Qt Test stores plain literals in a QString column by converting them from UTF-8, so the
        // Chinese box names need no wrapper.
        QTest::newRow("index box empty") << "new.GRP"
                                         << ""
                                         << "索引文件框（R*.IDX）";
        QTest::newRow("data box empty") << ""
                                        << "new.IDX"
                                        << "数据文件框（R*.GRP）";
    }
    void oneEmptyNewPathIsNamed()
    {
        QFETCH(QString, data);
        QFETCH(QString, index);
        QFETCH(QString, box);
        // An empty name has to stay empty. Joined to the directory it would become a path, and the
        // case of an empty box would not be tested.
        const auto inDir = [&](const QString& name) {
            return name.isEmpty() ? name : m_dir->filePath(name);
        };
        Edit(9);
        ModalDriver driver;
        driver.Then([&](QWidget* w) {
            TFormSaveFile* d = Dialog(w);
            d->rb2->click();
            // Sets the text directly instead of using the pickers, so no file answers are needed
            // and neither the suffix nor the pair rule touches the boxes.
            d->edt3->setText(inDir(data));
            d->edt4->setText(inDir(index));
            QTest::mouseClick(d->btn3, Qt::LeftButton);
            QVERIFY(d->isVisible());
            // The dialog is still open after the refused save, and the click on btn10 cannot
            // return until something closes it.
            QTest::mouseClick(d->btn4, Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
        // The empty box is told as a plain message, not an error. That separates this check from a
        // save that was tried and failed.
        QCOMPARE(m_prompt->errors, QStringList());
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages[0].contains(box), qPrintable(m_prompt->messages[0]));
        VerifyReadFilesUntouched();
        QVERIFY(!Exists(inDir(QStringLiteral("new.GRP"))));
        QVERIFY(!Exists(inDir(QStringLiteral("new.IDX"))));
        QVERIFY(m_w->isWindowModified());
    }

    void failedSaveKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("index");
        // With both boxes empty the save does start and fails with an error, unlike the case of
        // one empty box, which is stopped earlier with a message.
        QTest::newRow("empty new paths") << QString() << QString();
        QTest::newRow("missing directory")
            << QStringLiteral("no-such-dir/new.GRP") << QStringLiteral("no-such-dir/new.IDX");
        // The data path could be written here and only the index path fails, which tests that a
        // half-finished save leaves no new.GRP behind.
        QTest::newRow("index into a missing directory")
            << QStringLiteral("new.GRP") << QStringLiteral("no-such-dir/new.IDX");
    }
    void failedSaveKeepsTheDialogOpen()
    {
        QFETCH(QString, data);
        QFETCH(QString, index);
        const auto inDir = [&](const QString& name) {
            return name.isEmpty() ? name : m_dir->filePath(name);
        };
        Edit(9);
        ModalDriver driver;
        driver.Then([&](QWidget* w) {
            TFormSaveFile* d = Dialog(w);
            d->rb2->click();
            d->edt3->setText(inDir(data));
            d->edt4->setText(inDir(index));
            QTest::mouseClick(d->btn3, Qt::LeftButton);
            QVERIFY(d->isVisible());
            // After a failure the user's choice and paths are still in place, so they can be
            // corrected and tried again.
            QVERIFY(d->rb2->isChecked());
            QCOMPARE(d->edt3->text(), inDir(data));
            QTest::mouseClick(d->btn4, Qt::LeftButton);
        });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());

        QCOMPARE(m_prompt->errors.size(), 1);
        // Checks only the start and the final full stop of the text, because the path between them
        // lies in a temporary directory and differs from run to run.
        QVERIFY2(m_prompt->errors[0].startsWith(QStringLiteral("Cannot create file \"")),
                 qPrintable(m_prompt->errors[0]));
        QVERIFY(m_prompt->errors[0].endsWith(QLatin1Char('.')));
        QCOMPARE(m_prompt->messages, QStringList());
        VerifyReadFilesUntouched();
        QVERIFY(!Exists(m_dir->filePath(QStringLiteral("new.GRP"))));
        // The edit still counts as unsaved, so a failed save cannot lead to closing the window
        // without a question.
        QVERIFY(m_w->isWindowModified());
    }

    void cancelWritesNothing()
    {
        Edit(11);
        ModalDriver driver;
        driver.Then([](QWidget* w) { QTest::mouseClick(Dialog(w)->btn4, Qt::LeftButton); });
        QTest::mouseClick(m_w->btn10, Qt::LeftButton);
        QCOMPARE(driver.Problem(), QString());
        VerifyReadFilesUntouched();
        // An empty call list means that cancelling brings up neither a question nor a message.
        QCOMPARE(m_prompt->calls, QStringList());
        QVERIFY(m_w->isWindowModified());
    }

    // The dialog needs no main window: it saves the session it is given and
    // calls back once the pair is written, and only then.
    void theDialogWritesTheDocumentItIsGiven()
    {
        // Works on a copy, changed in the same two bytes that EditedData replaces. The window's
        // own document keeps its old value, so finding 77 on disk proves that the dialog saved the
        // session passed to it.
        Document doc = m_w->Doc();
        const std::string bytes = I16(77);
        doc.TypeBlocks[0][0] = static_cast<std::uint8_t>(bytes[0]);
        doc.TypeBlocks[0][1] = static_cast<std::uint8_t>(bytes[1]);
        EditSession session;
        session.SetDocument(std::move(doc));
        int saved = 0;
        ModalDriver driver;
        driver.Then([](QWidget* w) { QTest::mouseClick(Dialog(w)->btn4, Qt::LeftButton); })
            .Then([](QWidget* w) { QTest::mouseClick(Dialog(w)->btn3, Qt::LeftButton); });
        // The first step cancels: the result is false and the callback does not run. The second
        // call uses the same session, saves, returns true and runs the callback once.
        QVERIFY(!ShowSaveFile(session, m_read[0], m_read[1],
                              [&](const QString&, const QString&) { ++saved; }));
        QCOMPARE(saved, 0);
        VerifyReadFilesUntouched();
        QVERIFY(ShowSaveFile(session, m_read[0], m_read[1],
                             [&](const QString&, const QString&) { ++saved; }));
        QCOMPARE(driver.Problem(), QString());
        QCOMPARE(saved, 1);
        QCOMPARE(ReadBytes(m_read[0]), EditedData(77));
        QCOMPARE(m_prompt->messages, QStringList{QStringLiteral("保存完成")});
        QVERIFY(m_w->findChild<TFormSaveFile*>() == nullptr);  // made without a parent
        // With no parent to delete it, the dialog has to be deleted here. The check that follows
        // requires the global pointer to be null afterwards, so that it does not dangle.
        delete FormSaveFile;
        QVERIFY(FormSaveFile == nullptr);
    }

    void closingAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("saveInDialog");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        using Choice = Prompt::UnsavedChoice;
        // Each row gives the answer, whether the dialog is confirmed, whether the window closes
        // and whether files are written. saveInDialog matters only for Save, as the other answers
        // open no dialog.
        QTest::newRow("cancel") << int(Choice::Cancel) << false << false << false;
        QTest::newRow("discard") << int(Choice::Discard) << false << true << false;
        QTest::newRow("save") << int(Choice::Save) << true << true << true;
        // Agreeing to save and then cancelling the dialog must keep the window open; closing it
        // would lose the edit.
        QTest::newRow("save, dialog cancelled") << int(Choice::Save) << false << false << false;
    }
    void closingAsksAboutUnsavedChanges()
    {
        QFETCH(int, choice);
        QFETCH(bool, saveInDialog);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        const auto unsaved = static_cast<Prompt::UnsavedChoice>(choice);
        Edit(12);
        m_prompt->AnswerUnsaved(unsaved);
        ModalDriver driver;
        // A step is queued only when a dialog is due. For Cancel and Discard the driver has no
        // steps.
        if (unsaved == Prompt::UnsavedChoice::Save)
            driver.Then([&](QWidget* w) {
                QTest::mouseClick(saveInDialog ? Dialog(w)->btn3 : Dialog(w)->btn4, Qt::LeftButton);
            });
        // close returns false when the window refuses the close event, so the result itself shows
        // whether the answer was obeyed.
        QCOMPARE(m_w->close(), closed);
        QCOMPARE(driver.Problem(), QString());
        QCOMPARE(m_w->isVisible(), !closed);
        // value(0) yields an empty string for an empty list, so a missing question gives a failed
        // comparison instead of an access past the end.
        QCOMPARE(m_prompt->calls.value(0), QStringLiteral("AskUnsaved"));
        if (written) {
            QCOMPARE(ReadBytes(m_read[0]), EditedData(12));
            QVERIFY(Exists(m_read[0] + ".bak"));
        } else {
            VerifyReadFilesUntouched();
        }
    }

    void readingAnotherPairAsksAboutUnsavedChanges()
    {
        const QStringList b = WritePair(*m_dir, QStringLiteral("R2"), PairB());
        Edit(13);
        QVERIFY(m_w->windowTitle().contains(QStringLiteral("[*]")));
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Cancel);
        Read(*m_w, b);
        QCOMPARE(m_prompt->calls, QStringList{"AskUnsaved"});
        // Cancel has to stop the read before anything is replaced: the path is still that of pair
        // A, and byte 0 still holds the edited 13, which fits in the low byte.
        QCOMPARE(m_w->ReadDataPath(), m_read[0]);
        QCOMPARE(m_w->Doc().TypeBlocks[0][0], std::uint8_t{13});
        QVERIFY(m_w->isWindowModified());

        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Discard);
        Read(*m_w, b);
        QCOMPARE(m_w->ReadDataPath(), b[0]);
        // The first row now shows the 7 of pair B, so the discarded 13 is gone from the display as
        // well as from the document.
        QCOMPARE(m_w->chklst1->item(0)->text(), Padded(QStringLiteral("金钱"), 12) + "7");
        QVERIFY(!m_w->isWindowModified());
        VerifyReadFilesUntouched();

        // Nothing changed since: neither reading nor closing asks.
        Read(*m_w, m_read);
        QVERIFY(m_w->close());
        // Still the two questions from above: reading pair A again and closing the window added
        // none, as no edit came between.
        QCOMPARE(m_prompt->calls, QStringList({"AskUnsaved", "AskUnsaved"}));
    }
};

// Supplies a main function that creates the application object and runs the tests. The .moc file
// is included after it because a class with Q_OBJECT defined in a .cpp file needs its generated
// code in the same translation unit.
QTEST_MAIN(SaveFileTest)
#include "SaveFileTest.moc"
