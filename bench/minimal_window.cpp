// The least a Qt Widgets program does to show a window of the editor's size:
// the baseline of the editor's start-up. With --screenshot FILE it saves a
// picture of the window and quits, as the editor does; with --chinese the
// window also shows one Chinese caption, which costs what the first Chinese
// text costs any window (the font database, a CJK font and its glyphs).

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    QMainWindow window;
    window.resize(859, 557);
    if (args.removeAll(QStringLiteral("--chinese")) > 0)
        window.setCentralWidget(new QLabel(QStringLiteral("读取文件"), &window));
    window.show();
    if (args.size() == 3 && args[1] == QLatin1String("--screenshot")) {
        QTimer::singleShot(0, &window, [&] {
            const bool saved = window.grab().save(args[2]);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
