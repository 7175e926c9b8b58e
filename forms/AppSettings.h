#pragma once

#include <QList>
#include <QString>

class QMainWindow;
class QWidget;

namespace corbelle {

struct RecentPair {
    QString dataPath;
    QString indexPath;
    QString layoutPath = {};  // the layout it was read with; empty when not known
    // The same pair, whichever layout it was read with.
    bool operator==(const RecentPair& other) const
    {
        return dataPath == other.dataPath && indexPath == other.indexPath;
    }
};

// What the editor remembers between runs, in the user's settings
// ($XDG_CONFIG_HOME/corbelle/Corbelle.conf; on Windows
// %APPDATA%\corbelle\Corbelle.ini): the main window's geometry and
// state, the last folder of each file dialog, and the recent pairs. It is off
// until the program turns it on, so that windows made by tests leave the
// user's settings alone; while off, nothing is read or written, the file
// dialogs open in the executable's folder and the recent pairs last until the
// program ends.
namespace AppSettings {

inline constexpr int kRecentPairs = 10;

void SetEnabled(bool enabled);
[[nodiscard]] bool Enabled();

void SaveWindow(const QMainWindow& window);
void RestoreWindow(QMainWindow& window);

// The folder a file dialog opens in: where the last file chosen in it was,
// else `fallback`, else the executable's folder.
[[nodiscard]] QString LastFolder(const QString& dialog, const QString& fallback = {});
void RememberFolder(const QString& dialog, const QString& chosenFile);

// Most recent first, ten at most, each pair once.
[[nodiscard]] QList<RecentPair> RecentPairs();
void AddRecentPair(const RecentPair& pair);

}  // namespace AppSettings

// A file dialog through the prompt, opened in the folder it was last left
// in, which it then remembers; an empty text when cancelled. `dialog` names
// the dialog in the settings ("data", "index", "layout", ...).
[[nodiscard]] QString ChooseFileToOpen(QWidget* parent, const QString& dialog,
                                       const QString& filter, const QString& fallback = {});
[[nodiscard]] QString ChooseFileToSave(QWidget* parent, const QString& dialog,
                                       const QString& filter, const QString& fallback = {});
// The same, opened in `folder` whatever was remembered: the other file of a
// pair is looked for beside the one chosen.
[[nodiscard]] QString ChooseFileToOpenIn(QWidget* parent, const QString& dialog,
                                         const QString& filter, const QString& folder);

}  // namespace corbelle
