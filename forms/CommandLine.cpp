#include "forms/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "core/PairFiles.h"
#include "core/Version.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

const QString kOpen = QStringLiteral("--open");

// The file the pairing rule looks for beside `path`: the same base name with
// the other extension, spelt in the case of the given one.
QString ExpectedOtherFile(const QString& path, bool givenIsIndex)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString other = givenIsIndex ? QStringLiteral("grp") : QStringLiteral("idx");
    const bool lower = !suffix.isEmpty() && suffix == suffix.toLower() &&
                       suffix.compare(givenIsIndex ? QLatin1String("idx") : QLatin1String("grp"),
                                      Qt::CaseInsensitive) == 0;
    if (!lower) other = other.toUpper();
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString folder =
        path.contains(QLatin1Char('/')) ? info.path() + QLatin1Char('/') : QString();
    return folder + base + QLatin1Char('.') + other;
}

EditorCommandLine WrongUsage(const QString& text)
{
    EditorCommandLine line;
    line.action = EditorCommandLine::Action::WrongUsage;
    line.text = text;
    return line;
}

}  // namespace

bool IsIndexFileName(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("IDX"), Qt::CaseInsensitive) == 0;
}

bool AsksForHelpOrVersion(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") ||
            arg == QLatin1String("-v") || arg == QLatin1String("--version"))
            return true;
    }
    return false;
}

EditorCommandLine ParseEditorCommandLine(const QStringList& arguments)
{
    // --open takes two values, which QCommandLineParser cannot express: it is
    // taken out first, its two files whatever they look like.
    QStringList rest = arguments;
    QString openData;
    QString openIndex;
    bool opened = false;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--")) break;
        if (rest[i] == kOpen && !opened && i + 2 < rest.size()) {
            openData = rest[i + 1];
            openIndex = rest[i + 2];
            rest.remove(i, 3);
            opened = true;
            break;
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Corbelle edits a save pair (R*.GRP and R*.IDX) through its layout "
                       "file, setting.ini."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption layout(QStringLiteral("layout"),
                                    QStringLiteral("Read the layout from <file>."),
                                    QStringLiteral("file"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Read this pair once the window shows."),
                                  QStringLiteral("GRP IDX"));
    const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("Then show type <T>."),
                                  QStringLiteral("T"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("Then save a picture of the window and quit."),
        QStringLiteral("file"));
    const QCommandLineOption table(QStringLiteral("table"),
                                   QStringLiteral("Then show the table of records."));
    parser.addOptions({layout, open, type, table, screenshot});
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("The data file and the index file, or one of them: the other is the "
                       "file beside it with the same name and the other extension."),
        QStringLiteral("[GRP [IDX]]"));

    if (!parser.parse(rest)) return WrongUsage(parser.errorText());
    if (parser.isSet(help)) {
        EditorCommandLine line;
        line.action = EditorCommandLine::Action::Help;
        line.text = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        EditorCommandLine line;
        line.action = EditorCommandLine::Action::Version;
        line.text = QStringLiteral("Corbelle %1\n").arg(QLatin1String(kVersion));
        return line;
    }
    if (parser.isSet(open))
        return WrongUsage(opened ? QStringLiteral("--open is given twice.")
                                 : QStringLiteral("--open needs two files: GRP IDX."));

    EditorCommandLine line;
    line.layout = parser.value(layout);
    if (parser.isSet(layout) && line.layout.isEmpty())
        return WrongUsage(QStringLiteral("--layout needs a file."));
    line.screenshot = parser.value(screenshot);
    line.table = parser.isSet(table);
    if (parser.isSet(type)) {
        bool ok = false;
        line.type = parser.value(type).toInt(&ok);
        if (!ok || line.type < 0)
            return WrongUsage(
                QStringLiteral("--type needs a type number, not '%1'.").arg(parser.value(type)));
    }

    const QStringList files = parser.positionalArguments();
    if (opened && !files.isEmpty())
        return WrongUsage(QStringLiteral("Give the files either with --open or on their own."));
    if (files.size() > 2)
        return WrongUsage(QStringLiteral("Too many files: a data file and an index file at most."));
    if (opened) {
        line.dataPath = openData;
        line.indexPath = openIndex;
    } else if (files.size() == 2) {
        line.dataPath = files[0];
        line.indexPath = files[1];
    } else if (files.size() == 1) {
        const PairFromFile pair = PairFromOneFile(files[0]);
        line.dataPath = pair.dataPath;
        line.indexPath = pair.indexPath;
        line.missing = pair.missing;
    }
    return line;
}

PairFromFile PairFromOneFile(const QString& path)
{
    PairFromFile pair;
    const bool isIndex = IsIndexFileName(path);
    (isIndex ? pair.indexPath : pair.dataPath) = path;
    if (const auto other = OtherFileOfPair(ToPath(path)))
        (isIndex ? pair.dataPath : pair.indexPath) = FromPath(*other);
    else
        pair.missing = ExpectedOtherFile(path, isIndex);
    return pair;
}

QString MissingPairFileMessage(const QString& dataPath, const QString& indexPath,
                               const QString& missing)
{
    return dataPath.isEmpty()
               ? QStringLiteral("找不到与 %1 配对的数据文件：%2").arg(indexPath, missing)
               : QStringLiteral("找不到与 %1 配对的索引文件：%2").arg(dataPath, missing);
}

}  // namespace corbelle
