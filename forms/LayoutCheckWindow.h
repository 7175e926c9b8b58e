#pragma once

#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/LayoutCheck.h"

class QFileSystemWatcher;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corbelle {

class TMainForm;

// 工具 → 检查布局…: the findings of the layout in use, one line each
// (severity, line, type, field, message); clicking one shows that type and
// selects the field.
class TFormLayoutCheck : public QDialog {
    Q_OBJECT

public:
    explicit TFormLayoutCheck(TMainForm& window);
    // Fills the list with `check`'s findings, for the layout at `path`.
    void Show(const LayoutCheck& check, const QString& path);

    QTreeWidget* lst1 = nullptr;

private:
    void ItemClicked(QTreeWidgetItem* item);

    TMainForm& m_window;
};

// What the window does for a layout's author: checks every layout it reads
// and says in the status bar how many findings there are ("布局有 N 处问题",
// a click opens the list), and follows the layout file in use: when it
// changes on disk (written in place, or renamed over as editors save), the
// layout and the pair are read again 300 ms after the last change, keeping
// the place. With unsaved edits it does not read them by itself: the status
// bar offers 重新读取, which asks about the edits first.
class LayoutFollower : public QObject {
    Q_OBJECT

public:
    static constexpr int kQuietMs = 300;

    explicit LayoutFollower(TMainForm& window);

    // The findings of the last layout read or read again.
    [[nodiscard]] const LayoutCheck& Check() const { return m_check; }
    // Reads the layout and the pair again now, as when the timer fires;
    // `asked`: the user asked for it (重新读取), so unsaved edits are asked about.
    void Reload(bool asked);
    // Opens the findings list.
    void ShowFindings();

    QTimer* Timer() { return &m_timer; }
    QPushButton* FindingsButton() const { return m_findings; }
    QPushButton* ReloadButton() const { return m_reload; }

private:
    // The layout just read by the window: checked, and watched from now on.
    void LayoutRead();
    void Watch();
    // The file watched changed (`itself`), or something in its folder did.
    void FileEvent(bool itself);
    void ShowCount();

    TMainForm& m_window;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_timer;
    QString m_path;
    QDateTime m_stamp;  // the file's time and size as last seen
    qint64 m_size = -1;
    LayoutCheck m_check;
    QPushButton* m_findings = nullptr;  // "布局有 N 处问题"
    QPushButton* m_reload = nullptr;    // 重新读取, while unsaved edits hold a change back
    TFormLayoutCheck* m_list = nullptr;
};

// Installs the follower and 工具 → 检查布局… on the window.
LayoutFollower& InstallLayoutFollower(TMainForm& window);

}  // namespace corbelle
