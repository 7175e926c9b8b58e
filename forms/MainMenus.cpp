// The main window's 文件 and 帮助 menus and what goes with them: the caption,
// the layout in the status bar, the recent pairs, dropping files, the
// controls' accessible names.
#include "forms/MainMenus.h"

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>
#include <QtGlobal>

#include "core/Version.h"
#include "forms/AccessibleNames.h"
#include "forms/AppSettings.h"
#include "forms/CommandLine.h"
#include "forms/FileFilters.h"
#include "forms/FirstUse.h"
#include "forms/Main.h"
#include "forms/Prompt.h"
#include "forms/QtPrompt.h"
#include "forms/RecordLabelModel.h"
#include "forms/Unit2.h"

namespace corbelle {

namespace {

const QString kWindowCaption = QStringLiteral("Tavinor");

// The layout in use; a layout that is not there (none found, or a given
// file missing) is said to be not found rather than named.
QString LayoutStatus(const QString& layoutPath)
{
    // The file system is asked anew at each call, so a layout removed while the window is open
    // turns to 未找到 when the label is next set. A folder at that path does not count as found.
    const bool found = !layoutPath.isEmpty() && QFileInfo(layoutPath).isFile();
    return QStringLiteral("布局：") + (found ? layoutPath : QStringLiteral("未找到"));
}

// The local files of a drop, one or two; nothing for anything else.
QStringList DroppedFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls()) return {};
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        // One address that is not a local file refuses the whole drop, so a mixed drop never opens
        // just a part of what was dragged.
        if (!url.isLocalFile()) return {};
        files << url.toLocalFile();
    }
    // Three files or more give an empty list, the same answer as a drop with no files; the event
    // filter takes it as "not for us".
    return files.size() <= 2 ? files : QStringList();
}

// Drops reach the main window from any control that does not take them itself.
class PairDrop : public QObject {
public:
    // The window is the parent and deletes this object with itself, so m_window stays valid as
    // long as the filter lives.
    explicit PairDrop(TMainForm& window) : QObject(&window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window) return false;
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves the
            // two for reading the files and accepting.
            auto* drag = static_cast<QDropEvent*>(event);
            // False hands the event on to the window's own handling; true, below, ends it here.
            if (DroppedFiles(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // Nothing is kept from the drag events: the list is worked out again from the drop's
            // own data, by the same rule that accepted the drag.
            const QStringList files = DroppedFiles(drop->mimeData());
            if (files.isEmpty()) return false;
            drop->acceptProposedAction();
            OpenDropped(m_window, files);
            return true;
        }
        return false;
    }

public:
    // Two files: the one with the .IDX extension is the index file (the
    // second when both or neither have it); one file pairs by the rule.
    static void OpenDropped(TMainForm& window, const QStringList& files)
    {
        if (files.size() == 2) {
            // Dropping R1.IDX then R1.GRP gives swapped = true, so files[1] goes in as data and
            // files[0] as index. In the order R1.GRP, R1.IDX it is false and the files go in as
            // they came.
            const bool swapped = IsIndexFileName(files[0]) && !IsIndexFileName(files[1]);
            window.OpenPair(files[swapped ? 1 : 0], files[swapped ? 0 : 1]);
        } else if (files.size() == 1) {
            // Unlike 打开, a drop asks for no second file: what the rule could not find is handed to
            // OpenPair in pair.missing.
            const PairFromFile pair = PairFromOneFile(files[0]);
            window.OpenPair(pair.dataPath, pair.indexPath, pair.missing);
        }
    }

private:
    TMainForm& m_window;
};

QAction* Item(QMenu* menu, const char* objectName, const QString& text,
              const QKeySequence& shortcut = {})
{
    auto* action = menu->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(shortcut);
    return action;
}

void FillRecentMenu(TMainForm& window, QMenu* recent)
{
    // clear() also deletes the actions this menu owns, and their connections go with them, so
    // refilling leaves no old entries behind.
    recent->clear();
    const QList<RecentPair> pairs = AppSettings::RecentPairs();
    for (int i = 0; i < pairs.size(); ++i) {
        // A copy, because the action's lambda runs long after `pairs` has gone out of scope and
        // must hold its own paths.
        const RecentPair pair = pairs[i];
        // The digit after & is the entry's access key: i = 0 gives 1, i = 8 gives 9, and the
        // tenth, i = 9, gives 0. The two paths go in through one arg() call, so a "%3" inside the
        // data path is not taken for a place to fill.
        const QString text = QStringLiteral("&%1 %2 | %3")
                                 .arg(i == 9 ? 0 : i + 1)
                                 .arg(pair.dataPath, QFileInfo(pair.indexPath).fileName());
        QAction* action = recent->addAction(text);
        action->setToolTip(pair.dataPath + QLatin1Char('\n') + pair.indexPath);
        QObject::connect(action, &QAction::triggered, &window, [&window, pair] {
            // The pair comes back with the layout recorded beside it, not the one in use now; the
            // empty third argument says that no file is missing.
            window.OpenPair(pair.dataPath, pair.indexPath, {}, pair.layoutPath);
        });
    }
    recent->setEnabled(!pairs.isEmpty());
}

// 打开…: one dialog for the data file; its index file comes by the pairing
// rule, or from a second dialog when it is not there.
void ChooseAndOpen(TMainForm& window)
{
    const QString chosen = ChooseFileToOpen(&window, QStringLiteral("data"), kDataFileFilter);
    if (chosen.isEmpty()) return;
    PairFromFile pair = PairFromOneFile(chosen);
    if (!pair.missing.isEmpty()) {
        // An empty data path means the index file was chosen and the data file is wanted;
        // otherwise the index file is. The second dialog starts in the folder of the first choice,
        // and its answer goes into the side that was asked for.
        const bool needData = pair.dataPath.isEmpty();
        const QString folder = QFileInfo(chosen).absolutePath();
        const QString other =
            needData
                ? ChooseFileToOpenIn(&window, QStringLiteral("data"), kDataFileFilter, folder)
                : ChooseFileToOpenIn(&window, QStringLiteral("index"), kIndexFileFilter, folder);
        // Cancelling the second dialog drops the first choice too: half a pair is not opened.
        if (other.isEmpty()) return;
        (needData ? pair.dataPath : pair.indexPath) = other;
    }
    window.OpenPair(pair.dataPath, pair.indexPath);
}

// 另存为…: the save dialog with its new-files choice.
void SaveAs(TMainForm& window)
{
    // The menu item is enabled by the read path, while CanSave goes by btn10's state, so it is
    // asked again here before the dialog is touched.
    if (!window.CanSave()) return;
    TFormSaveFile& dialog = MadeOnFirstUse(FormSaveFile, &window);
    // setChecked does not emit clicked, so rb1Click is called by hand, and after the button has
    // changed. Both must come before btn10Click, which starts the save.
    dialog.rb2->setChecked(true);
    dialog.rb1Click();
    window.btn10Click();
}

void ShowAbout(TMainForm& window)
{
    CurrentPrompt().Inform(&window, QStringLiteral("关于 Corbelle"),
                           AboutText(window.LayoutPath()));
}

}  // namespace

// Finds the menu by objectName or makes it, so callers may come in any order and share one menu.
// For a menu already there, `title` is not used.
QMenu* MainMenu(TMainForm& window, const char* objectName, const QString& title)
{
    // The menus stand in this order whichever is made first.
    static const char* const order[] = {"menuFile", "menuEdit", "menuView", "menuTools",
                                        "menuHelp"};
    // The place in `order`, 0 to 4; a name not listed gets 5 and so stands after the listed ones.
    const auto rank = [](const QString& name) {
        int i = 0;
        for (const char* known : order) {
            if (name == QLatin1String(known)) return i;
            ++i;
        }
        return i;
    };
    const QString name = QLatin1String(objectName);
    QAction* before = nullptr;
    for (QAction* action : window.menuBar()->actions()) {
        QMenu* menu = action->menu();
        if (!menu) continue;
        if (menu->objectName() == name) return menu;
        // Keeps the first menu that ranks higher, but goes on looking, since the wanted menu may
        // still follow. With menuFile (0) and menuHelp (4) present, menuEdit (1) goes before
        // menuHelp; if none ranks higher, `before` stays null and the menu is appended.
        if (before == nullptr && rank(menu->objectName()) > rank(name)) before = action;
    }
    auto* menu = new QMenu(title, window.menuBar());
    menu->setObjectName(name);
    window.menuBar()->insertMenu(before, menu);
    return menu;
}

QString MainCaption(const QString& readDataPath)
{
    // Qt replaces [*] with the modified mark when setWindowModified(true) is called and hides it
    // otherwise; a caption without it could not show unsaved changes.
    if (readDataPath.isEmpty()) return kWindowCaption + QStringLiteral("[*]");
    return QFileInfo(readDataPath).fileName() + QStringLiteral("[*] — ") + kWindowCaption;
}

bool RequirePair(TMainForm& window)
{
    if (!window.ReadDataPath().isEmpty()) return true;
    CurrentPrompt().Message(&window, QStringLiteral("请先读取存档"));
    return false;
}

QString AboutText(const QString& layoutPath)
{
    // All three values are filled in by one arg() call, so a layout path that contains "%1" is
    // shown as it is.
    return QStringLiteral(
               "Corbelle %1\n"
               "按布局文件编辑游戏存档（R*.GRP 与 R*.IDX）。\n\n"
               "许可：MIT 许可证\n"
               "Qt 版本：%2\n"
               "布局：%3")
        .arg(QLatin1String(kVersion), QLatin1String(qVersion()),
             layoutPath.isEmpty() ? QStringLiteral("（无）") : layoutPath);
}

void InstallMenus(TMainForm& window)
{
    QMenu* file = MainMenu(window, "menuFile", QStringLiteral("文件(&F)"));
    QObject::connect(Item(file, "actionOpen", QStringLiteral("打开(&O)…"), QKeySequence::Open),
                     &QAction::triggered, &window,
                     [&window] { Guarded(&window, [&] { ChooseAndOpen(window); }); });
    QAction* save = Item(file, "actionSave", QStringLiteral("保存(&S)"), QKeySequence::Save);
    QObject::connect(save, &QAction::triggered, &window, [&window] {
        if (window.CanSave()) window.btn10Click();
    });
    QAction* saveAs = Item(file, "actionSaveAs", QStringLiteral("另存为(&A)…"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QObject::connect(saveAs, &QAction::triggered, &window,
                     [&window] { Guarded(&window, [&] { SaveAs(window); }); });
    QMenu* recent = file->addMenu(QStringLiteral("最近打开(&R)"));
    recent->setObjectName(QStringLiteral("menuRecent"));
    file->addSeparator();
    QObject::connect(Item(file, "actionChooseLayout", QStringLiteral("选择布局(&L)…")),
                     &QAction::triggered, &window, [&window] {
                         Guarded(&window, [&] {
                             const QString layout = ChooseFileToOpen(
                                 &window, QStringLiteral("layout"), kLayoutFileFilter);
                             if (!layout.isEmpty()) window.UseLayout(layout);
                         });
                     });
    file->addSeparator();
    QAction* quit =
        Item(file, "actionQuit", QStringLiteral("退出(&X)"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Leaving through close() sends the window its close event, as the title bar's button does, so
    // whatever handles that event still has its say.
    QObject::connect(quit, &QAction::triggered, &window, &QWidget::close);

    QMenu* help = MainMenu(window, "menuHelp", QStringLiteral("帮助(&H)"));
    QObject::connect(Item(help, "actionAbout", QStringLiteral("关于 Corbelle(&A)")),
                     &QAction::triggered, &window, [&window] { ShowAbout(window); });

    // The layout in use, at the status bar's right.
    auto* layoutLabel = new QLabel(LayoutStatus(window.LayoutPath()));
    layoutLabel->setObjectName(QStringLiteral("statLayout"));
    // A label otherwise guesses whether its text is markup, and a path may look like it.
    layoutLabel->setTextFormat(Qt::PlainText);
    layoutLabel->setAccessibleName(QStringLiteral("布局"));
    window.AddStatusWidget(layoutLabel);

    // Brings the menus and the label in line with the window's present state; it keeps no state of
    // its own, so it can be run at any time.
    const auto shown = [&window, recent, save, saveAs, layoutLabel] {
        const bool read = !window.ReadDataPath().isEmpty();
        save->setEnabled(read);
        saveAs->setEnabled(read);
        layoutLabel->setText(LayoutStatus(window.LayoutPath()));
        FillRecentMenu(window, recent);
    };
    // The pair is recorded before shown() runs, because shown() refills the recent menu from the
    // settings; the other way round the pair just opened would be absent until the next signal.
    QObject::connect(&window, &TMainForm::PairShown, &window, [&window, shown] {
        if (!window.ReadDataPath().isEmpty())
            AppSettings::AddRecentPair(
                {window.ReadDataPath(), window.ReadIndexPath(), window.LayoutPath()});
        shown();
    });
    // Run once by hand, since the signal tells only of later changes: with nothing read, this is
    // what greys 保存 and 另存为 at the start.
    shown();

    // Without this Qt sends the window no drag events, and the filter below would have nothing to
    // see.
    window.setAcceptDrops(true);
    window.installEventFilter(new PairDrop(window));
    NameAccessibly(window);
}

}  // namespace corbelle
