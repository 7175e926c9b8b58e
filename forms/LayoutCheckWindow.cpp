// The layout checker in the window and the window following its layout file.
#include "forms/LayoutCheckWindow.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// A severity outside the three cases leaves the switch and comes back as an empty string, so its
// cell in the list stays blank.
QString SeverityText(Severity severity)
{
    switch (severity) {
        case Severity::Error:
            return QStringLiteral("错误");
        case Severity::Warning:
            return QStringLiteral("警告");
        case Severity::Note:
            return QStringLiteral("提示");
    }
    return {};
}

// The message of the first error, for the status bar.
QString FirstError(const LayoutCheck& check)
{
    for (const Finding& f : check.findings)
        if (f.severity == Severity::Error) {
            QString text = FromGbk(f.message);
            if (f.line > 0) text = QStringLiteral("第 %1 行：").arg(f.line) + text;
            return text;
        }
    return {};
}

}  // namespace

// Being a child of the main window, the dialog dies with it. Closing only hides it, since nothing
// asks for deletion on close, so LayoutFollower can keep the pointer and show the same dialog
// again.
TFormLayoutCheck::TFormLayoutCheck(TMainForm& window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("FormLayoutCheck"));
    setWindowTitle(QStringLiteral("检查布局"));
    auto* layout = new QVBoxLayout(this);
    lst1 = new QTreeWidget(this);
    lst1->setObjectName(QStringLiteral("lst1"));
    lst1->setAccessibleName(QStringLiteral("布局的问题"));
    lst1->setRootIsDecorated(false);
    lst1->setUniformRowHeights(true);
    lst1->setHeaderLabels({QStringLiteral("严重程度"), QStringLiteral("行"), QStringLiteral("类型"),
                           QStringLiteral("字段"), QStringLiteral("说明")});
    lst1->header()->setStretchLastSection(true);
    layout->addWidget(lst1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // A click and an activation (Enter, or a double-click on many platforms) lead to the same
    // handler. One gesture may raise both signals, which merely selects the same type and field a
    // second time.
    connect(lst1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ItemClicked(item); });
    connect(lst1, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { ItemClicked(item); });
    resize(900, 420);
}

void TFormLayoutCheck::Show(const LayoutCheck& check, const QString& path)
{
    setWindowTitle(QStringLiteral("检查布局 — ") + QFileInfo(path).fileName());
    lst1->clear();
    // The layout checked when it is not the one in use (it did not read, or
    // the pair did not fit it); the window's own otherwise.
    const Document& doc = check.layout.TypeCount() > 0 ? check.layout : m_window.Doc();
    // Rows are gathered first and handed to the tree in one call, so the view handles one
    // insertion instead of one for each finding.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(check.findings.size()));
    for (const Finding& f : check.findings) {
        QString type;
        // A type known to the tables is shown as number and name, an unknown one as its bare
        // number, and a negative one as an empty cell. The check also keeps a bad type number from
        // indexing TypeNames.
        if (doc.HasType(f.type))
            type = QString::number(f.type) + QLatin1Char(' ') + FromGbk(doc.TypeNames[f.type]);
        else if (f.type >= 0)
            type = QString::number(f.type);
        QString field;
        if (doc.HasField(f.type, f.slot))
            field = QString::number(f.slot) + QLatin1Char(' ') +
                    FromGbk(doc.FieldTables[f.type][f.slot].Name);
        auto* item = new QTreeWidgetItem(
            {SeverityText(f.severity),
             f.line > 0 ? QStringLiteral("%1:%2").arg(f.line).arg(f.column) : QString(), type,
             field,
             FromGbk(f.message) + QStringLiteral(" [") + QString::fromStdString(f.check) +
                 QLatin1Char(']')});
        // The type and slot travel with the row as data in column 0, so ItemClicked reads the
        // numbers back without parsing the displayed text.
        item->setData(0, Qt::UserRole, f.type);
        item->setData(0, Qt::UserRole + 1, f.slot);
        item->setToolTip(4, item->text(4));
        items.push_back(item);
    }
    lst1->addTopLevelItems(items);
    // The first four columns are fitted to their contents; the fifth, the message, stretches over
    // the rest.
    for (int c = 0; c < 4; ++c) lst1->resizeColumnToContents(c);
}

void TFormLayoutCheck::ItemClicked(QTreeWidgetItem* item)
{
    Guarded(&m_window, [&] {
        const int t = item->data(0, Qt::UserRole).toInt();
        const int f = item->data(0, Qt::UserRole + 1).toInt();
        // The list can come from a layout that did not read while the window still works with its
        // former one, so a finding's type may not exist there. Such a click does nothing.
        if (!m_window.Doc().HasType(t)) return;
        // The slot only has meaning within its type, so the type is shown first, then the field
        // list is brought forward, and the field is selected last. A finding with a negative slot
        // stops at the type.
        m_window.ShowType(t);
        if (f >= 0) {
            m_window.ShowView(TMainForm::kFieldListView);
            m_window.SelectField(f);
        }
    });
}

LayoutFollower::LayoutFollower(TMainForm& window) : QObject(&window), m_window(window)
{
    m_watcher = new QFileSystemWatcher(this);
    m_timer.setSingleShot(true);
    // Starting a running timer begins its wait again, so a burst of events ends in one reading:
    // changes at 0, 100 and 250 ms give a single Reload at about 550 ms.
    m_timer.setInterval(kQuietMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Reload(false); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { FileEvent(true); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { FileEvent(false); });

    m_findings = new QPushButton;
    m_findings->setObjectName(QStringLiteral("statFindings"));
    m_findings->setAccessibleName(QStringLiteral("布局的问题"));
    m_findings->setFlat(true);
    m_findings->hide();
    connect(m_findings, &QPushButton::clicked, this, [this] { ShowFindings(); });
    m_reload = new QPushButton(QStringLiteral("重新读取"));
    m_reload->setObjectName(QStringLiteral("statReload"));
    m_reload->setAccessibleName(QStringLiteral("重新读取布局"));
    m_reload->hide();
    connect(m_reload, &QPushButton::clicked, this, [this] { Reload(true); });
    window.AddStatusWidget(m_reload);
    window.AddStatusWidget(m_findings);

    connect(&window, &TMainForm::LayoutRead, this, [this] { LayoutRead(); });
    // The main window emits its first LayoutRead before the follower is installed, so the layout
    // already in use is picked up by this direct call.
    LayoutRead();
}

void LayoutFollower::LayoutRead()
{
    m_path = m_window.LayoutPath();
    // The check works from the file on disk, not from the window's tables, so it also gives
    // findings for a layout that the window could not read.
    m_check = CheckLayout(ToPath(m_path));
    // The window's own tables are the same layout: the list names types
    // and fields from those.
    if (m_check.readable) m_check.layout = Document{};
    // A reload still waiting would only repeat the reading just done, and the offer to read again
    // no longer applies.
    m_timer.stop();
    m_reload->hide();
    Watch();
    ShowCount();
}

void LayoutFollower::Watch()
{
    // QFileSystemWatcher prints a warning when given an empty list to remove, hence the tests.
    if (!m_watcher->files().isEmpty()) m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
    if (m_path.isEmpty()) return;
    // The folder too: an editor that saves by renaming a new file over the
    // old one replaces the file watched, and the watch on it ends.
    const QFileInfo info(m_path);
    // A missing file is remembered as an invalid time and size -1. No existing file has that size,
    // so its appearing or vanishing later is seen as a change, even when the file is empty.
    m_stamp = info.exists() ? info.lastModified() : QDateTime();
    m_size = info.exists() ? info.size() : -1;
    if (info.exists()) m_watcher->addPath(m_path);
    if (info.dir().exists()) m_watcher->addPath(info.absolutePath());
}

void LayoutFollower::FileEvent(bool itself)
{
    // A file renamed over the one watched is a new file: watched anew.
    if (!m_watcher->files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
    // Only a change of the layout counts, not of its neighbours: the time
    // it was last written, or whether it is there, tells.
    const QFileInfo info(m_path);
    const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    // An event from the folder is dropped if the layout's time and size are as remembered, for
    // example when a neighbour was saved. An event from the file itself goes on regardless, which
    // catches a rewrite that leaves both values equal.
    if (!itself && stamp == m_stamp && size == m_size) return;
    m_stamp = stamp;
    m_size = size;
    m_timer.start();
}

// Each way out leaves the window with a complete layout: either the new one is taken over, or the
// former stays in use and the status bar says why. Guarded surrounds the whole, as this runs from
// a timer or a click, with no caller to handle an error.
void LayoutFollower::Reload(bool asked)
{
    Guarded(&m_window, [&] {
        if (m_window.IsModified()) {
            if (!asked) {
                m_window.ShowStatus(
                    QStringLiteral(
                        "布局文件已改动；有未保存的修改，没有重新读取（可点“重新读取”）"),
                    0);
                m_reload->show();
                return;
            }
            // Declining here returns before the button is hidden, so the offer to read again
            // remains.
            if (!m_window.MaySetDocumentAside()) return;
        }
        m_reload->hide();
        LayoutCheck check = CheckLayout(ToPath(m_path));
        if (!check.readable) {
            // The check is moved before the message is built, so FirstError must read m_check;
            // `check` has been emptied by then.
            m_check = std::move(check);
            ShowCount();
            m_window.ShowStatus(QStringLiteral("布局文件已改动，但读不进来（") +
                                    FirstError(m_check) + QStringLiteral("）；仍用原来的布局"),
                                0);
            return;
        }
        QString refusal;
        Document layout = std::move(check.layout);
        check.layout = Document{};
        if (!m_window.ReplaceLayout(std::move(layout), m_path, refusal)) {
            m_check = std::move(check);
            ShowCount();
            m_window.ShowStatus(QStringLiteral("布局文件已改动，但存档与它不合（") + refusal +
                                    QStringLiteral("）；仍用原来的布局和存档"),
                                0);
            return;
        }
        m_check = std::move(check);
        ShowCount();
        m_window.ShowStatus(QStringLiteral("布局文件已改动，已重新读取；撤销记录从头开始"));
    });
}

void LayoutFollower::ShowCount()
{
    const std::size_t count = m_check.findings.size();
    m_findings->setVisible(count > 0);
    m_findings->setText(QStringLiteral("布局有 %1 处问题").arg(count));
    // An open list is refilled at once, while a hidden one waits for ShowFindings, which fills it
    // before showing.
    if (m_list && m_list->isVisible()) m_list->Show(m_check, m_path);
}

void LayoutFollower::ShowFindings()
{
    // The dialog is made on first use and kept from then on, so its size and position last between
    // openings.
    if (!m_list) m_list = new TFormLayoutCheck(m_window);
    m_list->Show(m_check, m_path);
    m_list->show();
    m_list->raise();
}

LayoutFollower& InstallLayoutFollower(TMainForm& window)
{
    auto* follower = new LayoutFollower(window);
    follower->setObjectName(QStringLiteral("LayoutFollower"));
    QMenu* tools = MainMenu(window, "menuTools", QStringLiteral("工具(&T)"));
    QAction* check = tools->addAction(QStringLiteral("检查布局(&Y)…"));
    check->setObjectName(QStringLiteral("actionCheckLayout"));
    QObject::connect(check, &QAction::triggered, follower,
                     [follower] { follower->ShowFindings(); });
    return *follower;
}

}  // namespace corbelle
