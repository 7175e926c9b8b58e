// The editor's entry: the application, its main window and the event loop.
// The command line is read by ParseEditorCommandLine (forms/CommandLine.h).
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QSize>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <utility>

#include "forms/AppSettings.h"
#include "forms/CommandLine.h"
#include "forms/ComparePane.h"
#include "forms/FileIcon.h"
#include "forms/Main.h"
#include "forms/Platform.h"
#include "forms/QtPrompt.h"
#include "forms/QtTranslation.h"

namespace {

constexpr int kDone = 0;
constexpr int kWrongUsage = 2;

// Help, version and wrong usage are answered on the terminal.
int Answered(const corbelle::EditorCommandLine& line)
{
    using Action = corbelle::EditorCommandLine::Action;
    if (line.action == Action::WrongUsage) {
        std::fprintf(stderr, "Corbelle: %s\n用 Corbelle --help 查看用法。\n",
                     qPrintable(line.text));
        return kWrongUsage;
    }
    std::fputs(qPrintable(line.text), stdout);
    return kDone;
}

// How long a --screenshot run waits for a message box to be closed:
// 30 seconds, or $CORBELLE_UNATTENDED_SECONDS.
std::chrono::milliseconds UnattendedWait()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("CORBELLE_UNATTENDED_SECONDS", &ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 30);
}

QStringList Arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The application's look: its icon, Qt's texts in Chinese, the windows' font.
void SetUpApplication(QApplication& app)
{
    using namespace corbelle;
    // Desktops match the window with the installed menu entry and its icon.
    const QString id = QStringLiteral("io.github.corbelle.Corbelle");
    QGuiApplication::setDesktopFileName(id);
    // The installed icon's pixels, built in: no theme lookup at start-up, and
    // no picture decoded before the window system asks for one.
    QList<std::pair<QSize, QString>> icons;
    for (const int size : {16, 32, 48, 256})
        icons.append({QSize(size, size), QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(id)});
    QApplication::setWindowIcon(IconOfFiles(icons));
    // Qt's own texts (standard buttons, file dialogs) in Chinese, like the windows.
    InstallQtTranslation(app);
    // The windows' own font: a Chinese UI font, so that the captions need no
    // fallback search, unhinted, since hinting CJK outlines is most of the
    // first paint's glyph work. The user's point size stays.
    QFont uiFont(WindowFontFamily(), QApplication::font().pointSize());
    uiFont.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(uiFont);
}

// What the command line asks for once the window shows: the pair, the type,
// the record, the view, a comparison, and a picture of the window.
void ShowAtStart(const corbelle::EditorCommandLine& line, int& status)
{
    using namespace corbelle;
    if (!line.dataPath.isEmpty() || !line.indexPath.isEmpty())
        MainForm->OpenPair(line.dataPath, line.indexPath, line.missing);
    if (line.ReadsAtStart() && line.type >= 0 && line.type < MainForm->cbb1->count())
        MainForm->cbb1->setCurrentIndex(line.type);
    if (line.ReadsAtStart() && line.table) MainForm->ShowView(TMainForm::kTableView);
    if (line.ReadsAtStart() && line.bytes) MainForm->ShowView(TMainForm::kBytesView);
    if (line.ReadsAtStart() && line.record >= 0) MainForm->ShowRecord(line.record);
    if (line.ReadsAtStart() && !line.compare.isEmpty()) CompareWithPairOf(*MainForm, line.compare);
    if (!line.screenshot.isEmpty()) {
        if (!MainForm->grab().save(line.screenshot)) {
            std::fprintf(stderr, "Corbelle: 无法保存 %s\n", qPrintable(line.screenshot));
            status = 1;
        }
        QApplication::quit();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace corbelle;
    const QStringList given = Arguments(argc, argv);
    // The help and the version need no display, and neither does a refusal:
    // they are answered before any window system is asked for.
    if (AsksForHelpOrVersion(given)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Corbelle"));
        return Answered(ParseEditorCommandLine(WithoutQtOptions(QCoreApplication::arguments())));
    }
    if (const EditorCommandLine early = ParseEditorCommandLine(WithoutQtOptions(given));
        early.action == EditorCommandLine::Action::WrongUsage)
        return Answered(early);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    SetUpApplication(app);

    const EditorCommandLine line = ParseEditorCommandLine(QApplication::arguments());
    if (line.action != EditorCommandLine::Action::Run) return Answered(line);

    int status = 0;
    bool gaveUp = false;
    // A message box left open (a layout or a pair that does not read) must
    // not keep an unattended run alive; armed before the window is made,
    // since the layout is read then. Ending every event loop ends the box's
    // too; when that happens before the window's own loop has started, that
    // loop is never started.
    if (!line.screenshot.isEmpty())
        QTimer::singleShot(UnattendedWait(), &app, [&] {
            status = 1;
            gaveUp = true;
            QApplication::exit(status);
        });

    // Pictures for scripts come out the same on every run, and such runs
    // leave the user's settings alone.
    AppSettings::SetEnabled(line.screenshot.isEmpty());
    MainForm = new TMainForm(line.layout);
    if (gaveUp) {
        delete MainForm;
        return status;
    }
    AppSettings::RestoreWindow(*MainForm);
    // FormSelectRef, FormSaveFile and FormAdditem are made on their first use:
    // the window shows sooner without them.
    MainForm->show();

    QTimer::singleShot(0, MainForm, [&] { ShowAtStart(line, status); });

    const int result = QApplication::exec();
    AppSettings::SaveWindow(*MainForm);
    delete MainForm;  // the dialogs and the document go with it
    return status != 0 ? status : result;
}
