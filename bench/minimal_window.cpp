// The least a Qt Widgets program does to show a window of the editor's size:
// the baseline of the editor's start-up. With --screenshot FILE it saves a
// picture of the window and quits, as the editor does.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(859, 557);
    window.show();
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--screenshot")) {
        QTimer::singleShot(0, &window, [&] {
            const bool saved = window.grab().save(args[2]);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
