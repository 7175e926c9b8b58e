#pragma once

#include <QString>
#include <QStringList>

namespace corbelle {

// What the editor is asked for on its command line.
struct EditorCommandLine {
    enum class Action { Run, Help, Version, WrongUsage };
    Action action = Action::Run;
    QString text;  // the help, the version line, or what is wrong with the arguments

    QString layout;  // --layout, empty for the layout search
    // The pair to show at start. Both known: read once the window shows.
    // One of them missing: that box stays empty and `missing` names the file
    // the pairing rule looked for.
    QString dataPath;
    QString indexPath;
    QString missing;
    int type = -1;
    bool table = false;  // --table: show the table of records rather than the field list
    QString compare;     // --compare GRP: compare with that pair (its index by the pairing rule)
    int record = -1;     // --record K: then show record K of the type
    bool bytes = false;  // --bytes: show the bytes of the record
    QString screenshot;

    [[nodiscard]] bool ReadsAtStart() const { return !dataPath.isEmpty() && !indexPath.isEmpty(); }
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
// Positional files: the data file, then the index file; a single file is the
// index file when its extension is .IDX (any case), the data file otherwise,
// and its other file is found by the pairing rule. Files are never refused
// for their names. --open GRP IDX, --type T and --screenshot FILE serve
// scripts and screenshots.
[[nodiscard]] EditorCommandLine ParseEditorCommandLine(const QStringList& arguments);

// True when the arguments ask only for the help or the version, which need
// no display.
[[nodiscard]] bool AsksForHelpOrVersion(const QStringList& arguments);

// `arguments` without the options Qt's application takes for itself
// (-platform offscreen, -style fusion …): what ParseEditorCommandLine sees
// once the application is made, known before it is.
[[nodiscard]] QStringList WithoutQtOptions(const QStringList& arguments);

// The index file of a pair is the one whose extension is .IDX, in any case.
[[nodiscard]] bool IsIndexFileName(const QString& path);

// A pair named by one file: the index file when its extension is .IDX (any
// case), the data file otherwise; the other is found by the pairing rule, or
// named in `missing` as the file that was looked for.
struct PairFromFile {
    QString dataPath;
    QString indexPath;
    QString missing;
};
[[nodiscard]] PairFromFile PairFromOneFile(const QString& path);

// The message shown when the window opens with one file of a pair.
[[nodiscard]] QString MissingPairFileMessage(const QString& dataPath, const QString& indexPath,
                                             const QString& missing);
[[nodiscard]] inline QString MissingPairFileMessage(const EditorCommandLine& line)
{
    return MissingPairFileMessage(line.dataPath, line.indexPath, line.missing);
}

}  // namespace corbelle
