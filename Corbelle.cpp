// The editor's entry: the application, its main window and the event loop.
//
// Two options of our own, for demonstrations and screenshots; the editor needs
// neither:
//   --open GRP IDX      puts the two paths into the path boxes and reads them
//   --type T            then shows type T
//   --screenshot FILE   then saves a picture of the window to FILE and quits
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "forms/Main.h"
#include "forms/QtPrompt.h"

namespace {

struct Options {
    QString dataPath;
    QString indexPath;
    int type = -1;
    QString screenshot;
};

bool ParseOptions(const QStringList& args, Options& options)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--open") && i + 2 < args.size()) {
            options.dataPath = args[++i];
            options.indexPath = args[++i];
        } else if (arg == QLatin1String("--type") && i + 1 < args.size()) {
            bool ok = false;
            options.type = args[++i].toInt(&ok);
            if (!ok) return false;
        } else if (arg == QLatin1String("--screenshot") && i + 1 < args.size()) {
            options.screenshot = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(corbelle::kApplicationTitle));
    // The windows' own font: a Chinese UI font, so that the captions need no
    // fallback search, unhinted, since hinting CJK outlines is most of the
    // first paint's glyph work. The user's point size stays.
    QFont uiFont(QStringLiteral("WenQuanYi Micro Hei"), QApplication::font().pointSize());
    uiFont.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(uiFont);

    Options options;
    if (!ParseOptions(QApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: Corbelle [--open GRP IDX [--type T]] [--screenshot FILE]\n");
        return 2;
    }

    using namespace corbelle;
    MainForm = new TMainForm();
    // FormSelectRef, FormSaveFile and FormAdditem are made on their first use:
    // the window shows sooner without them.
    MainForm->show();

    int status = 0;
    if (!options.dataPath.isEmpty() || !options.screenshot.isEmpty()) {
        QTimer::singleShot(0, MainForm, [&] {
            if (!options.dataPath.isEmpty()) {
                MainForm->edt1->setText(options.dataPath);
                MainForm->edt2->setText(options.indexPath);
                MainForm->btn9Click();
                if (options.type >= 0 && options.type < MainForm->cbb1->count())
                    MainForm->cbb1->setCurrentIndex(options.type);
            }
            if (!options.screenshot.isEmpty()) {
                if (!MainForm->grab().save(options.screenshot)) {
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(options.screenshot));
                    status = 1;
                }
                QApplication::quit();
            }
        });
        // A message box left open (a pair that does not read) must not keep
        // an unattended run alive.
        if (!options.screenshot.isEmpty())
            QTimer::singleShot(30000, &app, [&] {
                status = 1;
                QApplication::quit();
            });
    }

    const int result = QApplication::exec();
    delete MainForm;  // the dialogs and the document go with it
    return status != 0 ? status : result;
}
