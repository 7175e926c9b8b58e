// The main window as a desktop program: the 文件 and 帮助 menus and their
// shortcuts, the settings kept between runs, dropping files, the caption, the
// layout in the status bar.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "core/Layout.h"
#include "core/Operations.h"
#include "core/Platform.h"
#include "core/Version.h"
#include "forms/AppSettings.h"
#include "forms/FirstUse.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Platform.h"
#include "forms/QtPrompt.h"
#include "forms/QtText.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "tests/forms/FormsFixture.h"
#include "tests/forms/ScriptedPrompt.h"

using namespace corbelle;
using namespace corbelle::test;

namespace {

QAction* Action(TMainForm& w, const char* name)
{
    auto* action = w.findChild<QAction*>(QLatin1String(name));
    if (!action) qFatal("no action %s", name);
    return action;
}

// A drop of local files on the window, as a file manager sends it.
bool Drop(TMainForm& w, const QStringList& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint at(w.width() / 2, w.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    return drop.isAccepted();
}

// Changes 金钱 the way an edit does, so that the pair read counts as modified.
void Modify(TMainForm& w)
{
    const int money = std::stoi(ReadFieldText(w.Doc(), 0, 0, 0));
    const EditOutcome outcome = w.Session().SetField(0, 0, 0, std::to_string(money + 1));
    QVERIFY(outcome.changed);
    w.ShowEdit(outcome);
}

}  // namespace

class MainMenusTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QStringList m_pairA;
    QStringList m_pairB;

    std::unique_ptr<TMainForm> Open()
    {
        auto w = std::make_unique<TMainForm>(FormsLayout());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was never shown");
        return w;
    }

    static QString Caption(const TMainForm& w) { return w.windowTitle(); }

    static QSettings OurSettings()
    {
        return QSettings(SettingsFormat(), QSettings::UserScope, QStringLiteral("corbelle"),
                         QStringLiteral("Corbelle"));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The editor's settings are a file of their own in a corbelle folder
        // (an INI file in %APPDATA% on Windows), never a registry key.
        const QFileInfo kept(OurSettings().fileName());
        QVERIFY2(
            kept.isAbsolute() && !kept.suffix().isEmpty() && kept.dir().dirName() == "corbelle",
            qPrintable(kept.filePath()));
        // Beside the user's own layout where the system has a folder for it:
        // %APPDATA%\corbelle\Corbelle.ini.
        if (!UserAppDataDir().empty())
            QCOMPARE(kept.absolutePath().toCaseFolded(),
                     FromPath(UserAppDataDir() / "corbelle").toCaseFolded());
        // The suite's go to a folder of its own, never the user's.
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(SettingsFormat(), QSettings::UserScope, m_settingsDir.path());
        QVERIFY2(OurSettings().fileName().startsWith(m_settingsDir.path()),
                 qPrintable(OurSettings().fileName()));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_pairA = WritePair(*m_dir, QStringLiteral("RA"), PairA());
        m_pairB = WritePair(*m_dir, QStringLiteral("RB"), PairB());
        AppSettings::SetEnabled(false);
    }

    void cleanup()
    {
        QVERIFY2(m_prompt->unexpected.isEmpty(), qPrintable(m_prompt->unexpected.join("; ")));
        QCOMPARE(m_prompt->Unused(), 0);
        m_prompt.reset();
        AppSettings::SetEnabled(false);
        QSettings settings = OurSettings();
        settings.clear();
        settings.sync();
        QFile::remove(settings.fileName());
    }

    void captionNamesTheDataFile()
    {
        auto w = Open();
        QCOMPARE(Caption(*w), QStringLiteral("Tavinor[*]"));
        Read(*w, m_pairA);
        QCOMPARE(Caption(*w), QStringLiteral("RA.GRP[*] — Tavinor"));
        Modify(*w);
        QVERIFY(w->isWindowModified());
        // A refused read keeps the pair read before.
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Discard);
        Read(*w, {m_dir->filePath("none.GRP"), m_dir->filePath("none.IDX")});
        QCOMPARE(Caption(*w), QStringLiteral("RA.GRP[*] — Tavinor"));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("open") << "actionOpen" << QKeySequence(Qt::CTRL | Qt::Key_O);
        QTest::newRow("save") << "actionSave" << QKeySequence(Qt::CTRL | Qt::Key_S);
        QTest::newRow("save as") << "actionSaveAs"
                                 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QTest::newRow("quit") << "actionQuit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    }

    void shortcuts()
    {
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        auto w = Open();
        QAction* item = Action(*w, action.toLatin1().constData());
        QCOMPARE(item->shortcut(), keys);
        QVERIFY(item->text().contains(QLatin1Char('&')));  // a mnemonic
    }

    // Ctrl+O from the keyboard: the dialog takes the data file, the index
    // file comes by the pairing rule.
    void openFindsTheIndexFile()
    {
        auto w = Open();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        m_prompt->AnswerFile(m_pairA[0]);
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w->ReadDataPath(), m_pairA[0]);
        QCOMPARE(w->ReadIndexPath(), m_pairA[1]);
        QVERIFY(w->cbb1->isEnabled());
    }

    void openAsksForAMissingIndexFile()
    {
        auto w = Open();
        const QString lone = m_dir->filePath(QStringLiteral("lone.GRP"));
        QVERIFY(QFile::copy(m_pairB[0], lone));
        m_prompt->AnswerFile(lone).AnswerFile(m_pairB[1]);
        Action(*w, "actionOpen")->trigger();
        QCOMPARE(m_prompt->calls.size(), 2);
        // The second dialog opens beside the data file.
        QCOMPARE(m_prompt->calls[1],
                 QStringLiteral("OpenFileName|(*.IDX)|*.IDX|(*.*)|*.*|") + m_dir->path());
        QCOMPARE(w->ReadDataPath(), lone);
        QCOMPARE(w->ReadIndexPath(), m_pairB[1]);
        // Cancelling the second dialog reads nothing.
        m_prompt->AnswerFile(lone).AnswerFile(QString());
        Action(*w, "actionOpen")->trigger();
        QCOMPARE(w->ReadIndexPath(), m_pairB[1]);
    }

    void saveAsOpensTheNewFilesChoice()
    {
        auto w = Open();
        Action(*w, "actionSaveAs")->trigger();  // nothing read: nothing to save
        QVERIFY(FormSaveFile == nullptr || !FormSaveFile->isVisible());
        Read(*w, m_pairA);
        bool newFilesChosen = false;
        QTimer::singleShot(0, [&] {
            newFilesChosen = FormSaveFile && FormSaveFile->isVisible() &&
                             FormSaveFile->rb2->isChecked() && FormSaveFile->edt3->isEnabled();
            if (FormSaveFile) FormSaveFile->btn4->click();
        });
        Action(*w, "actionSaveAs")->trigger();
        QVERIFY(newFilesChosen);
    }

    void dropReadsThePair()
    {
        auto w = Open();
        QVERIFY(Drop(*w, {m_pairA[0]}));  // one file: its index by the rule
        QCOMPARE(w->ReadIndexPath(), m_pairA[1]);
        QVERIFY(Drop(*w, {m_pairB[1], m_pairB[0]}));  // index first
        QCOMPARE(w->ReadDataPath(), m_pairB[0]);
        QCOMPARE(w->ReadIndexPath(), m_pairB[1]);
        QVERIFY(!Drop(*w, {m_pairA[0], m_pairA[1], m_pairB[0]}));  // three files are not a pair
        QCOMPARE(w->ReadDataPath(), m_pairB[0]);

        // Unsaved changes: asked first; cancelled, nothing changes.
        Modify(*w);
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Cancel);
        QVERIFY(Drop(*w, {m_pairA[0], m_pairA[1]}));
        QCOMPARE(w->ReadDataPath(), m_pairB[0]);
        QCOMPARE(w->edt1->text(), m_pairB[0]);
    }

    void dropOfADataFileWithoutItsIndex()
    {
        auto w = Open();
        const QString lone = m_dir->filePath(QStringLiteral("lone.GRP"));
        QVERIFY(QFile::copy(m_pairA[0], lone));
        QVERIFY(Drop(*w, {lone}));
        QCOMPARE(w->edt1->text(), lone);
        QCOMPARE(w->edt2->text(), QString());
        QCOMPARE(m_prompt->messages,
                 QStringList{QStringLiteral("找不到与 %1 配对的索引文件：%2")
                                 .arg(lone, m_dir->filePath(QStringLiteral("lone.IDX")))});
        QVERIFY(!w->cbb1->isEnabled());
    }

    void chooseLayoutReadsThePairAgain()
    {
        auto w = Open();
        auto* layoutLabel = w->findChild<QLabel*>(QStringLiteral("statLayout"));
        QVERIFY(layoutLabel);
        QCOMPARE(layoutLabel->text(), QStringLiteral("布局：") + FormsLayout());
        Read(*w, m_pairA);
        w->cbb1->setCurrentIndex(1);
        Modify(*w);

        // The same layout under another name: asked about the changes, then
        // the pair is read again from its files, and the edits are gone.
        const QString copy = m_dir->filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(FormsLayout(), copy));
        m_prompt->AnswerUnsaved(Prompt::UnsavedChoice::Discard).AnswerFile(copy);
        Action(*w, "actionChooseLayout")->trigger();
        QCOMPARE(w->LayoutPath(), copy);
        QCOMPARE(layoutLabel->text(), QStringLiteral("布局：") + copy);
        QCOMPARE(w->ReadDataPath(), m_pairA[0]);
        QVERIFY(!w->isWindowModified());
        QCOMPARE(w->cbb1->currentIndex(), 0);
        QCOMPARE(w->cbb1->count(), 5);
        // The history starts afresh: the edit read away cannot be undone.
        QVERIFY(!w->Session().CanUndo());
        QVERIFY(!Action(*w, "actionUndo")->isEnabled());

        // A layout the pair does not fit: the reading message, and the pair is closed.
        const QString sample = FromPath(ExecutableDir() / "setting.ini");
        m_prompt->AnswerFile(sample);
        Action(*w, "actionChooseLayout")->trigger();
        QCOMPARE(w->LayoutPath(), sample);
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(w->ReadDataPath().isEmpty());
        QVERIFY(!w->cbb1->isEnabled());
        QCOMPARE(Caption(*w), QStringLiteral("Tavinor[*]"));
        QCOMPARE(w->cbb1->count(), 7);  // the sample's types, once each
    }

    void chooseLayoutCancelledChangesNothing()
    {
        auto w = Open();
        Read(*w, m_pairA);
        Modify(*w);
        m_prompt->AnswerFile(FormsLayout()).AnswerUnsaved(Prompt::UnsavedChoice::Cancel);
        Action(*w, "actionChooseLayout")->trigger();
        QVERIFY(w->isWindowModified());
        QCOMPARE(w->ReadDataPath(), m_pairA[0]);
    }

    void settingsWrittenAndReadBack()
    {
        AppSettings::SetEnabled(true);
        {
            auto w = Open();
            m_prompt->AnswerFile(m_pairA[0]);
            Action(*w, "actionOpen")->trigger();
            Read(*w, m_pairB);
            w->resize(700, 480);
            AppSettings::SaveWindow(*w);
        }
        QVERIFY(QFile::exists(OurSettings().fileName()));
        // The next run: the window's size, the dialog's folder, the pairs.
        auto w = Open();
        AppSettings::RestoreWindow(*w);
        QCOMPARE(w->size(), QSize(700, 480));
        QCOMPARE(AppSettings::LastFolder(QStringLiteral("data")), m_dir->path());
        QCOMPARE(AppSettings::LastFolder(QStringLiteral("index")), FromPath(ExecutableDir()));
        // A dialog that opens by the pair until it was used once.
        QCOMPARE(AppSettings::LastFolder(QStringLiteral("export"), QStringLiteral("/pair/folder")),
                 QStringLiteral("/pair/folder"));
        QCOMPARE(AppSettings::LastFolder(QStringLiteral("data"), QStringLiteral("/pair/folder")),
                 m_dir->path());
        auto* recent = w->findChild<QMenu*>(QStringLiteral("menuRecent"));
        QVERIFY(recent);
        QCOMPARE(recent->actions().size(), 2);
        QVERIFY(recent->actions()[0]->text().contains(m_pairB[0]));
        recent->actions()[1]->trigger();
        QCOMPARE(w->ReadDataPath(), m_pairA[0]);
        // Reading moves the pair to the top, once.
        QCOMPARE(AppSettings::RecentPairs(),
                 (QList<RecentPair>{{m_pairA[0], m_pairA[1]}, {m_pairB[0], m_pairB[1]}}));
    }

    void recentPairsRememberTheirLayout()
    {
        AppSettings::SetEnabled(true);
        const QString copy = m_dir->filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(FormsLayout(), copy));
        auto w = Open();
        m_prompt->AnswerFile(copy);
        Action(*w, "actionChooseLayout")->trigger();
        Read(*w, m_pairA);
        QCOMPARE(AppSettings::RecentPairs().first().layoutPath, copy);

        // The next run, with the layout found as usual: the pair comes back
        // with the layout it was read with.
        w = Open();
        QCOMPARE(w->LayoutPath(), FormsLayout());
        auto* recent = w->findChild<QMenu*>(QStringLiteral("menuRecent"));
        recent->actions()[0]->trigger();
        QCOMPARE(w->ReadDataPath(), m_pairA[0]);
        QCOMPARE(w->LayoutPath(), copy);
    }

    void recentPairsKeepTen()
    {
        AppSettings::SetEnabled(true);
        for (int i = 0; i < 12; ++i)
            AppSettings::AddRecentPair({m_dir->filePath(QStringLiteral("R%1.GRP").arg(i)),
                                        m_dir->filePath(QStringLiteral("R%1.IDX").arg(i))});
        AppSettings::AddRecentPair({m_dir->filePath("R5.GRP"), m_dir->filePath("R5.IDX")});
        const QList<RecentPair> pairs = AppSettings::RecentPairs();
        QCOMPARE(pairs.size(), 10);
        QCOMPARE(pairs[0].dataPath, m_dir->filePath("R5.GRP"));
        QCOMPARE(pairs[1].dataPath, m_dir->filePath("R11.GRP"));
        QCOMPARE(pairs[9].dataPath, m_dir->filePath("R2.GRP"));
    }

    // Off, as in every other suite: nothing is written and the dialogs open
    // in the executable's folder.
    void settingsOffWriteNothing()
    {
        {
            auto w = Open();
            Read(*w, m_pairA);
            AppSettings::RememberFolder(QStringLiteral("data"), m_pairA[0]);
            AppSettings::SaveWindow(*w);
        }
        QSettings settings = OurSettings();
        QVERIFY(settings.allKeys().isEmpty());
        QVERIFY(!QFile::exists(settings.fileName()));
        QCOMPARE(AppSettings::LastFolder(QStringLiteral("data")), FromPath(ExecutableDir()));
    }

    void aboutNamesVersionLicenceQtAndLayout()
    {
        const QString text = AboutText(QStringLiteral("/x/setting.ini"));
        QVERIFY(text.startsWith(QStringLiteral("Corbelle ") + QLatin1String(kVersion)));
        QVERIFY(text.contains(QLatin1String("MIT")));
        QVERIFY(text.contains(QLatin1String(qVersion())));
        QVERIFY(text.contains(QLatin1String("/x/setting.ini")));
        // 关于 asks through the prompt like every other box, so a test answers it.
        auto w = Open();
        Action(*w, "actionAbout")->trigger();
        QCOMPARE(m_prompt->messages, QStringList{AboutText(w->LayoutPath())});
    }

    // The desktop matches the running window with its menu entry by the
    // window's class, which is the application's title.
    void theDesktopEntryNamesTheWindowsClass()
    {
        QFile entry(
            QStringLiteral(CORBELLE_TEST_DATA "/../../dist/io.github.corbelle.Corbelle.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        QVERIFY(
            lines.contains(QStringLiteral("StartupWMClass=") + QLatin1String(kApplicationTitle)));
    }

    // Every control of the window and of its dialogs that has no caption of
    // its own has a name a screen reader can say.
    void everyControlHasAnAccessibleName()
    {
        auto w = Open();
        QList<QWidget*> windows{w.get(), &MadeOnFirstUse(FormSelectRef, w.get()),
                                &MadeOnFirstUse(FormSaveFile, w.get()),
                                &MadeOnFirstUse(FormAdditem, w.get())};
        static const QRegularExpression control(
            QStringLiteral("^(btn|edt|cbb|chklst|tab|tbl)\\d+$"));
        int named = 0;
        for (QWidget* window : windows) {
            for (QWidget* child : window->findChildren<QWidget*>()) {
                if (child->window() != window || !control.match(child->objectName()).hasMatch())
                    continue;
                const auto* button = qobject_cast<QAbstractButton*>(child);
                QVERIFY2(
                    !child->accessibleName().isEmpty() || (button && !button->text().isEmpty()),
                    qPrintable(window->objectName() + "." + child->objectName()));
                ++named;
            }
        }
        QVERIFY(named >= 30);
    }
};

QTEST_MAIN(MainMenusTest)
#include "MainMenusTest.moc"
