// The editor's entry: the application, its main window and the event loop.
// The command line is read by ParseEditorCommandLine (forms/CommandLine.h).
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "forms/CommandLine.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtPrompt.h"

namespace {

constexpr int kDone = 0;
constexpr int kWrongUsage = 2;

// Help, version and wrong usage are answered on the terminal.
int Answered(const corbelle::EditorCommandLine& line)
{
    using Action = corbelle::EditorCommandLine::Action;
    if (line.action == Action::WrongUsage) {
        std::fprintf(stderr, "Corbelle: %s\nTry 'Corbelle --help'.\n", qPrintable(line.text));
        return kWrongUsage;
    }
    std::fputs(qPrintable(line.text), stdout);
    return kDone;
}

QStringList Arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace corbelle;
    // The help and the version need no display.
    if (AsksForHelpOrVersion(Arguments(argc, argv))) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Corbelle"));
        return Answered(ParseEditorCommandLine(QCoreApplication::arguments()));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The windows' own font: a Chinese UI font, so that the captions need no
    // fallback search, unhinted, since hinting CJK outlines is most of the
    // first paint's glyph work. The user's point size stays.
    QFont uiFont(QStringLiteral("WenQuanYi Micro Hei"), QApplication::font().pointSize());
    uiFont.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(uiFont);

    const EditorCommandLine line = ParseEditorCommandLine(QApplication::arguments());
    if (line.action != EditorCommandLine::Action::Run) return Answered(line);

    int status = 0;
    // A message box left open (a layout or a pair that does not read) must
    // not keep an unattended run alive; armed before the window is made,
    // since the layout is read then.
    if (!line.screenshot.isEmpty())
        QTimer::singleShot(30000, &app, [&] {
            status = 1;
            QApplication::quit();
        });

    MainForm = new TMainForm(line.layout);
    // FormSelectRef, FormSaveFile and FormAdditem are made on their first use:
    // the window shows sooner without them.
    MainForm->show();

    QTimer::singleShot(0, MainForm, [&] {
        MainForm->edt1->setText(line.dataPath);
        MainForm->edt2->setText(line.indexPath);
        if (line.ReadsAtStart()) {
            MainForm->btn9Click();
            if (line.type >= 0 && line.type < MainForm->cbb1->count())
                MainForm->cbb1->setCurrentIndex(line.type);
            if (line.table) MainForm->tab1->setCurrentIndex(1);
        } else if (!line.missing.isEmpty()) {
            CurrentPrompt().Message(MainForm, MissingPairFileMessage(line));
        }
        if (!line.screenshot.isEmpty()) {
            if (!MainForm->grab().save(line.screenshot)) {
                std::fprintf(stderr, "Corbelle: cannot save %s\n", qPrintable(line.screenshot));
                status = 1;
            }
            QApplication::quit();
        }
    });

    const int result = QApplication::exec();
    delete MainForm;  // the dialogs and the document go with it
    return status != 0 ? status : result;
}
