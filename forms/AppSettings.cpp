/*
 * Keeps the window layout, the last folder of each file dialog and the recent file pairs in a
 * per-user QSettings store, and wraps the file prompts so that a chosen file updates its dialog's
 * folder. One flag, off until SetEnabled(true), decides whether the store is used: while it is
 * off, nothing is read from it or written to it, and the recent pairs live in memory for the run.
 */
#include "forms/AppSettings.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>

#include "core/Layout.h"
#include "forms/Platform.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

bool g_enabled = false;
// Used only while settings are off; turning them on does not carry this list over to the store.
QList<RecentPair> g_recentThisRun;

// Under the same folder as the user's own layout.
QSettings Settings()
{
    // QSettings cannot be copied, so it is returned as a temporary, built directly in the caller;
    // a named local would not compile.
    return QSettings(SettingsFormat(), QSettings::UserScope, QStringLiteral("corbelle"),
                     QStringLiteral("Corbelle"));
}

QString FolderKey(const QString& dialog)
{
    return QStringLiteral("folders/") + dialog;
}

}  // namespace

namespace AppSettings {

void SetEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool Enabled()
{
    return g_enabled;
}

void SaveWindow(const QMainWindow& window)
{
    if (!g_enabled) return;
    QSettings settings = Settings();
    settings.setValue(QStringLiteral("window/geometry"), window.saveGeometry());
    settings.setValue(QStringLiteral("window/state"), window.saveState());
}

// Qt matches the saved state to toolbars and docks by objectName, so they must exist and be named
// before this runs.
void RestoreWindow(QMainWindow& window)
{
    if (!g_enabled) return;
    const QSettings settings = Settings();
    // A value that is not one of ours is ignored: the window keeps its size.
    window.restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
    window.restoreState(settings.value(QStringLiteral("window/state")).toByteArray());
}

QString LastFolder(const QString& dialog, const QString& fallback)
{
    const QString otherwise = fallback.isEmpty() ? FromPath(ExecutableDir()) : fallback;
    if (!g_enabled) return otherwise;
    const QString folder = Settings().value(FolderKey(dialog)).toString();
    // A remembered folder that has since been removed fails isDir and gives way to the fallback.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : otherwise;
}

void RememberFolder(const QString& dialog, const QString& chosenFile)
{
    if (!g_enabled || chosenFile.isEmpty()) return;
    QSettings settings = Settings();
    settings.setValue(FolderKey(dialog), QFileInfo(chosenFile).absolutePath());
}

QList<RecentPair> RecentPairs()
{
    if (!g_enabled) return g_recentThisRun;
    QSettings settings = Settings();
    QList<RecentPair> pairs;
    const int count = settings.beginReadArray(QStringLiteral("recent"));
    // Skipped entries do not count towards kRecentPairs, so later ones can take their places. A
    // pair without a layout path is kept.
    for (int i = 0; i < count && pairs.size() < kRecentPairs; ++i) {
        settings.setArrayIndex(i);
        RecentPair pair{settings.value(QStringLiteral("data")).toString(),
                        settings.value(QStringLiteral("index")).toString(),
                        settings.value(QStringLiteral("layout")).toString()};
        if (!pair.dataPath.isEmpty() && !pair.indexPath.isEmpty() && !pairs.contains(pair))
            pairs.append(pair);
    }
    settings.endArray();
    return pairs;
}

void AddRecentPair(const RecentPair& added)
{
    // Paths are made absolute before comparing, so a file given once relatively and once in full
    // does not make two entries.
    const RecentPair pair{
        QFileInfo(added.dataPath).absoluteFilePath(), QFileInfo(added.indexPath).absoluteFilePath(),
        added.layoutPath.isEmpty() ? QString() : QFileInfo(added.layoutPath).absoluteFilePath()};
    QList<RecentPair> pairs = RecentPairs();
    // Removing before prepending moves a known pair to the front: adding C to A, B, C gives C, A,
    // B.
    pairs.removeAll(pair);
    pairs.prepend(pair);
    while (pairs.size() > kRecentPairs) pairs.removeLast();
    if (!g_enabled) {
        g_recentThisRun = pairs;
        return;
    }
    QSettings settings = Settings();
    // Clears the old numbered entries first; a shorter new list would otherwise leave the surplus
    // ones in the store.
    settings.remove(QStringLiteral("recent"));
    settings.beginWriteArray(QStringLiteral("recent"), static_cast<int>(pairs.size()));
    for (int i = 0; i < pairs.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("data"), pairs[i].dataPath);
        settings.setValue(QStringLiteral("index"), pairs[i].indexPath);
        settings.setValue(QStringLiteral("layout"), pairs[i].layoutPath);
    }
    settings.endArray();
}

}  // namespace AppSettings

QString ChooseFileToOpen(QWidget* parent, const QString& dialog, const QString& filter,
                         const QString& fallback)
{
    const QString path =
        CurrentPrompt().OpenFileName(parent, filter, AppSettings::LastFolder(dialog, fallback));
    AppSettings::RememberFolder(dialog, path);
    return path;
}

// Starts in `folder` whatever is remembered, yet still records the choice, so the next
// ChooseFileToOpen with this `dialog` starts there.
QString ChooseFileToOpenIn(QWidget* parent, const QString& dialog, const QString& filter,
                           const QString& folder)
{
    const QString path = CurrentPrompt().OpenFileName(parent, filter, folder);
    AppSettings::RememberFolder(dialog, path);
    return path;
}

// An open prompt and a save prompt given the same `dialog` share one remembered folder.
QString ChooseFileToSave(QWidget* parent, const QString& dialog, const QString& filter,
                         const QString& fallback)
{
    const QString path =
        CurrentPrompt().SaveFileName(parent, filter, AppSettings::LastFolder(dialog, fallback));
    AppSettings::RememberFolder(dialog, path);
    return path;
}

}  // namespace corbelle
