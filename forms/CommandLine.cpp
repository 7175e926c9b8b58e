/*
 * Turns the editor's argument list into an EditorCommandLine: one action, with the files and view
 * options that go with Run. TakeOpen first cuts --open and its two values out of a copy of the
 * arguments, QCommandLineParser reads what is left, and WithFiles places the positional files,
 * asking PairFromOneFile for the partner of a single one. Errors come back as a WrongUsage value
 * with its text, so the caller decides how to show them. WithoutQtOptions and AsksForHelpOrVersion
 * work on the plain list and need no application object.
 */
#include "forms/CommandLine.h"

#include <QCommandLineParser>
#include <utility>

#include "core/PairFiles.h"
#include "core/Version.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

// Spelled with its dashes because TakeOpen compares whole arguments. The form --open=FILE does not
// match, stays in the list and is answered after parsing as an --open without its two files.
const QString kOpen = QStringLiteral("--open");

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
    return IsIndexFile(ToPath(path));
}

bool AsksForHelpOrVersion(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // What follows "--" is a file name: with `-- -h` the user names a file called -h and does
        // not ask for help.
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") ||
            arg == QLatin1String("--help-all") || arg == QLatin1String("-v") ||
            arg == QLatin1String("--version"))
            return true;
    }
    return false;
}

QStringList WithoutQtOptions(const QStringList& arguments)
{
    // The options QGuiApplication and QApplication take out of the command
    // line, with a value and without.
    static const QStringList withValue{
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowtitle"),    QStringLiteral("-title"),
        QStringLiteral("-qwindowicon"),     QStringLiteral("-icon"),
        QStringLiteral("-display"),         QStringLiteral("-style"),
        QStringLiteral("-stylesheet"),      QStringLiteral("-session"),
        QStringLiteral("-qmljsdebugger"),   QStringLiteral("-name"),
        QStringLiteral("-visual")};
    static const QStringList alone{QStringLiteral("-reverse"), QStringLiteral("-nograb"),
                                   QStringLiteral("-dograb"), QStringLiteral("-sync"),
                                   QStringLiteral("-widgetcount")};
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Everything from "--" on is copied whole, the "--" included, so the later parse still
        // sees it and a file named like a Qt option is kept.
        if (i > 0 && arg == QLatin1String("--")) {
            rest << arguments.mid(i);
            break;
        }
        // The lookup name loses its "=value" and one of two leading dashes: -style, --style and
        // --style=fusion are all looked up as "-style". Index 0, the program, is never tested
        // against the lists.
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        const QString single = name.startsWith(QLatin1String("--")) ? name.mid(1) : name;
        if (i > 0 && withValue.contains(single)) {
            // Without "=" the value is the next argument and is skipped too: "-platform offscreen"
            // drops two arguments, "-platform=offscreen" one. When the option comes last, the
            // extra step only ends the loop.
            if (!arg.contains(QLatin1Char('='))) ++i;
            continue;
        }
        if (i > 0 && alone.contains(single)) continue;
        rest << arg;
    }
    return rest;
}

namespace {

// --open takes two values, which QCommandLineParser cannot express: it is
// taken out of `arguments` first, its two files whatever they look like.
// True when it was there with its two files.
bool TakeOpen(QStringList& arguments, QString& data, QString& index)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) break;
        // Both values must be there: in {program, --open, A} the test is 3 < 3, so --open stays
        // for the parser to report. Only the first complete --open is taken, and a second one
        // stays as well.
        if (arguments[i] == kOpen && i + 2 < arguments.size()) {
            data = arguments[i + 1];
            index = arguments[i + 2];
            // Removing all three leaves the other options in place: {program, --open, A, B,
            // --table} becomes {program, --table}.
            arguments.remove(i, 3);
            return true;
        }
    }
    return false;
}

EditorCommandLine Answer(EditorCommandLine::Action action, const QString& text)
{
    EditorCommandLine line;
    line.action = action;
    line.text = text;
    return line;
}

// The files given on their own: a data file and an index file, or one of them.
EditorCommandLine WithFiles(EditorCommandLine line, const QStringList& files)
{
    if (files.size() > 2)
        return WrongUsage(QStringLiteral("文件太多：最多一个数据文件和一个索引文件。"));
    // Two files are taken by position alone; their extensions are not looked at.
    if (files.size() == 2) {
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

}  // namespace

EditorCommandLine ParseEditorCommandLine(const QStringList& arguments)
{
    // A copy, because TakeOpen removes what it takes.
    QStringList rest = arguments;
    QString openData;
    QString openIndex;
    const bool opened = TakeOpen(rest, openData, openIndex);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Corbelle edits a save pair (R*.GRP and R*.IDX) through its layout "
                       "file, setting.ini."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption layout(QStringLiteral("layout"),
                                    QStringLiteral("Read the layout from <file>."),
                                    QStringLiteral("file"));
    // TakeOpen normally takes this option away before the parse. It is declared all the same, so
    // that the help lists it and a leftover --open is recognised rather than unknown.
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
    const QCommandLineOption bytes(QStringLiteral("bytes"),
                                   QStringLiteral("Then show the bytes of the record."));
    const QCommandLineOption record(QStringLiteral("record"),
                                    QStringLiteral("Then show record <K>."), QStringLiteral("K"));
    const QCommandLineOption compare(QStringLiteral("compare"),
                                     QStringLiteral("Then compare with the pair of <GRP>."),
                                     QStringLiteral("GRP"));
    parser.addOptions({layout, open, type, record, table, bytes, compare, screenshot});
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("The data file and the index file, or one of them: the other is the "
                       "file beside it with the same name and the other extension."),
        QStringLiteral("[GRP [IDX]]"));

    using Action = EditorCommandLine::Action;
    // parse() reports failure to us, where process() would print and leave the program. The checks
    // run in order and the first answer wins: a parse error beats --help, which beats --version,
    // which beats a misused --open or a bad number.
    if (!parser.parse(rest)) return WrongUsage(parser.errorText());
    // --help-all, which addHelpOption lists too, answers as --help does.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        return Answer(Action::Help, parser.helpText());
    if (parser.isSet(version))
        return Answer(Action::Version,
                      QStringLiteral("Corbelle %1\n").arg(QLatin1String(kVersion)));
    // An --open still set here is one TakeOpen left behind: a second one when `opened`, otherwise
    // one without its two files.
    if (parser.isSet(open))
        return WrongUsage(opened ? QStringLiteral("--open 给了两次。")
                                 : QStringLiteral("--open 后面要两个文件：GRP IDX。"));

    EditorCommandLine line;
    line.layout = parser.value(layout);
    // An empty layout means the usual search, so `--layout=` would pass unnoticed without this
    // check.
    if (parser.isSet(layout) && line.layout.isEmpty())
        return WrongUsage(QStringLiteral("--layout 后面要一个文件。"));
    line.screenshot = parser.value(screenshot);
    line.table = parser.isSet(table);
    line.bytes = parser.isSet(bytes);
    line.compare = parser.value(compare);
    // Each option is paired with the member it fills; an option not given leaves its member at -1.
    // That is why negative numbers are refused along with text that is no int.
    for (const auto& [option, number] : {std::pair{&type, &line.type}, {&record, &line.record}}) {
        if (!parser.isSet(*option)) continue;
        bool ok = false;
        *number = parser.value(*option).toInt(&ok);
        if (!ok || *number < 0)
            return WrongUsage(QStringLiteral("--%1 后面要一个编号，不是“%2”。")
                                  .arg(option->names().first(), parser.value(*option)));
    }
    const QStringList files = parser.positionalArguments();
    if (!opened) return WithFiles(line, files);
    if (!files.isEmpty())
        return WrongUsage(QStringLiteral("文件要么跟在 --open 后面，要么单独给出，不能两样都用。"));
    // Both paths are kept as typed, without the pairing rule.
    line.dataPath = openData;
    line.indexPath = openIndex;
    return line;
}

PairFromFile PairFromOneFile(const QString& path)
{
    PairFromFile pair;
    const bool isIndex = IsIndexFileName(path);
    (isIndex ? pair.indexPath : pair.dataPath) = path;
    // The found file goes to the side `path` did not fill. When there is none, that side stays
    // empty and `missing` gets the name expected for it.
    if (const auto other = OtherFileOfPair(ToPath(path)))
        (isIndex ? pair.dataPath : pair.indexPath) = FromPath(*other);
    else
        pair.missing = FromPath(ExpectedOtherFile(ToPath(path)));
    return pair;
}

QString MissingPairFileMessage(const QString& dataPath, const QString& indexPath,
                               const QString& missing)
{
    // The empty side is the one not found, so an empty dataPath means the index file was given and
    // the data file is missing.
    return dataPath.isEmpty()
               ? QStringLiteral("找不到与 %1 配对的数据文件：%2").arg(indexPath, missing)
               : QStringLiteral("找不到与 %1 配对的索引文件：%2").arg(dataPath, missing);
}

}  // namespace corbelle
