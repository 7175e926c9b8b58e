// The editor's command line: the arguments as a table of cases, then the
// program itself for what only a process shows (status, output, no display).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "forms/CommandLine.h"

using namespace corbelle;
using Action = EditorCommandLine::Action;

// The tests feed argument lists to ParseEditorCommandLine and compare the result, then start the
// built editor as a process to see its exit status, output and files. initTestCase puts empty
// files into one temporary folder that the later tests share, and the pairing rows depend on which
// of those names exist. Rows write "@" for that folder, and At puts in the real path when a test
// needs it. Qt calls each _data slot before its test and then runs the test once per row, so a new
// case is mostly a new row, plus a file name in initTestCase where pairing needs one.
class CommandLineTest : public QObject {
    Q_OBJECT

private:
    // The folder lives as long as the test object and is deleted with it. It is made before any
    // slot runs, so At already gives real paths in the _data slots.
    QTemporaryDir m_dir;

    // "@" stands for the test's folder.
    QString At(QString text) const { return text.replace(QLatin1Char('@'), m_dir.path()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The gaps in this list matter as much as the names: R2 has no index, R3 has no data file,
        // and R4 has a .dat but no .GRP. Adding one of the absent partners would turn its
        // "missing" row into a found pair. The files stay empty because the parser tests look only
        // at paths.
        for (const char* name :
             {"R1.GRP", "R1.IDX", "R2.GRP", "lone.idx", "Lone.grp", "R3.IDX", "--odd.GRP",
              "--odd.IDX", "save2.dat", "save2.IDX", "plain", "plain.idx", "R4.IDX", "R4.dat"}) {
            QFile file(m_dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The action travels as an int, so the enum needs no declaration as a Qt metatype; parse()
        // casts the parsed value in the same way.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("index");
        // The path that was looked for and not found, or empty when the pair is complete or
        // nothing was looked for.
        QTest::addColumn<QString>("missing");

        const int run = static_cast<int>(Action::Run);
        const int wrong = static_cast<int>(Action::WrongUsage);
        // No arguments is a valid start: the editor runs with both paths empty, and ReadsAtStart()
        // must then be false.
        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << ""
                                 << "";
        QTest::newRow("two files, data first")
            << QStringList{"@/R2.GRP", "@/R1.IDX"} << run << "@/R2.GRP"
            << "@/R1.IDX"
            << "";
        // With both paths given nothing is looked up, so "missing" stays empty even though neither
        // file exists.
        QTest::newRow("two files that do not exist are kept")
            << QStringList{"@/no.GRP", "@/no.IDX"} << run << "@/no.GRP"
            << "@/no.IDX"
            << "";
        QTest::newRow("data file: index found") << QStringList{"@/R1.GRP"} << run << "@/R1.GRP"
                                                << "@/R1.IDX"
                                                << "";
        QTest::newRow("index file: data found") << QStringList{"@/R1.IDX"} << run << "@/R1.GRP"
                                                << "@/R1.IDX"
                                                << "";
        // The stem is matched without regard to case as well as the extension: lone.idx finds
        // Lone.grp, and each path keeps its own spelling in the result.
        QTest::newRow("index by extension in any case, data in another case")
            << QStringList{"@/lone.idx"} << run << "@/Lone.grp"
            << "@/lone.idx"
            << "";
        // The data path is kept although its partner is absent. The expected missing name is the
        // same stem with .IDX, so R2.GRP gives R2.IDX.
        QTest::newRow("data file without its index") << QStringList{"@/R2.GRP"} << run << "@/R2.GRP"
                                                     << ""
                                                     << "@/R2.IDX";
        QTest::newRow("index file without its data") << QStringList{"@/R3.IDX"} << run << ""
                                                     << "@/R3.IDX"
                                                     << "@/R3.GRP";
        // save.dat is not in the folder either, yet only the index is reported missing: the path
        // the user gave is taken as it is.
        QTest::newRow("another extension is a data file")
            << QStringList{"@/save.dat"} << run << "@/save.dat"
            << ""
            << "@/save.IDX";
        QTest::newRow("a data file of another extension finds its index")
            << QStringList{"@/save2.dat"} << run << "@/save2.dat"
            << "@/save2.IDX"
            << "";
        // With no extension to replace, .idx is added to the whole name: plain gives plain.idx.
        QTest::newRow("a data file without extension finds its index")
            << QStringList{"@/plain"} << run << "@/plain"
            << "@/plain.idx"
            << "";
        // The search is not symmetric. save2.dat finds save2.IDX, but R4.IDX does not take the
        // R4.dat lying beside it, since from an index only a .GRP counts as its data file.
        QTest::newRow("an index file finds only the .GRP") << QStringList{"@/R4.IDX"} << run << ""
                                                           << "@/R4.IDX"
                                                           << "@/R4.GRP";
        QTest::newRow("a file named like an option, after --")
            << QStringList{"--", "@/--odd.GRP"} << run << "@/--odd.GRP"
            << "@/--odd.IDX"
            << "";
        // The two values after --open are taken as file names even when they begin with a dash.
        // Read as options, -a and -b would be refused like -x below.
        QTest::newRow("--open takes any two values")
            << QStringList{"--open", "-a", "-b"} << run << "-a"
            << "-b"
            << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << wrong << ""
                                        << ""
                                        << "";
        QTest::newRow("unknown short option") << QStringList{"-x"} << wrong << ""
                                              << ""
                                              << "";
        QTest::newRow("three files")
            << QStringList{"@/R1.GRP", "@/R1.IDX", "@/R2.GRP"} << wrong << ""
            << ""
            << "";
        // --open takes just a and b, so c is left over as a file of its own, and mixing the two
        // ways is refused.
        QTest::newRow("--open and files") << QStringList{"--open", "a", "b", "c"} << wrong << ""
                                          << ""
                                          << "";
        QTest::newRow("--open with one file") << QStringList{"--open", "a"} << wrong << ""
                                              << ""
                                              << "";
        QTest::newRow("--open twice")
            << QStringList{"--open", "a", "b", "--open", "c", "d"} << wrong << ""
            << ""
            << "";
        // The file is a good one with an index, so the bad number alone must make the usage wrong.
        QTest::newRow("--type not a number")
            << QStringList{"--type", "x", "@/R1.GRP"} << wrong << ""
            << ""
            << "";
        QTest::newRow("--layout without its file") << QStringList{"--layout"} << wrong << ""
                                                   << ""
                                                   << "";
        QTest::newRow("help") << QStringList{"--help"} << static_cast<int>(Action::Help) << ""
                              << ""
                              << "";
        QTest::newRow("version") << QStringList{"-v"} << static_cast<int>(Action::Version) << ""
                                 << ""
                                 << "";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, data);
        QFETCH(QString, index);
        QFETCH(QString, missing);
        // The first entry stands for the program's name, as in QCoreApplication::arguments().
        // Without it the first real argument would be taken for the name and skipped.
        QStringList full{QStringLiteral("Corbelle")};
        for (const QString& a : arguments) full << At(a);

        const EditorCommandLine line = ParseEditorCommandLine(full);
        QCOMPARE(static_cast<int>(line.action), action);
        // The table does not hold the wording of a refusal, only that there is one;
        // refusalsSayWhatIsWrong checks the editor's own texts word for word.
        if (line.action == Action::WrongUsage) QVERIFY(!line.text.isEmpty());
        // The paths are compared only for Run. In the rows for help, version and wrong usage the
        // three empty columns are there to fill the table and are not checked.
        if (line.action != Action::Run) return;
        QCOMPARE(line.dataPath, At(data));
        QCOMPARE(line.indexPath, At(index));
        QCOMPARE(line.missing, At(missing));
        // Reading at start needs both halves of the pair. R2.GRP alone has a data path but no
        // index, so the editor must run without reading.
        QCOMPARE(line.ReadsAtStart(), !data.isEmpty() && !index.isEmpty());
    }

    // The editor's own refusals are in Chinese; Qt's own ("Unknown option")
    // are Qt's.
    void refusalsSayWhatIsWrong_data()
    {
        // Plain literals can fill a QString column because QTest turns a const char* into a
        // QString from UTF-8, so the Chinese texts need no wrapping.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("three files")
            << QStringList{"a", "b", "c"} << "文件太多：最多一个数据文件和一个索引文件。";
        QTest::newRow("--open twice")
            << QStringList{"--open", "a", "b", "--open", "c", "d"} << "--open 给了两次。";
        QTest::newRow("--open with one file")
            << QStringList{"--open", "a"} << "--open 后面要两个文件：GRP IDX。";
        // The refused value is quoted in the message, so the user sees which word was not a
        // number.
        QTest::newRow("--type not a number")
            << QStringList{"--type", "x"} << "--type 后面要一个编号，不是“x”。";
        QTest::newRow("--open and files")
            << QStringList{"--open", "a", "b", "c"}
            << "文件要么跟在 --open 后面，要么单独给出，不能两样都用。";
    }
    void refusalsSayWhatIsWrong()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        const EditorCommandLine line =
            ParseEditorCommandLine(QStringList{QStringLiteral("Corbelle")} + arguments);
        QCOMPARE(line.action, Action::WrongUsage);
        QCOMPARE(line.text, text);
    }

    void optionsForScripts()
    {
        // --open stands between other options here, which shows that it stops after two values:
        // --record and --compare behind it are still read as options. The relative names must also
        // come back unchanged, with no folder put before them.
        const EditorCommandLine line = ParseEditorCommandLine(
            {QStringLiteral("Corbelle"), QStringLiteral("--layout"), QStringLiteral("my.ini"),
             QStringLiteral("--type"), QStringLiteral("3"), QStringLiteral("--screenshot"),
             QStringLiteral("shot.png"), QStringLiteral("--open"), QStringLiteral("a.GRP"),
             QStringLiteral("a.IDX"), QStringLiteral("--record"), QStringLiteral("2"),
             QStringLiteral("--compare"), QStringLiteral("b.GRP")});
        QCOMPARE(line.action, Action::Run);
        QCOMPARE(line.layout, QStringLiteral("my.ini"));
        QCOMPARE(line.type, 3);
        QCOMPARE(line.screenshot, QStringLiteral("shot.png"));
        QCOMPARE(line.dataPath, QStringLiteral("a.GRP"));
        QCOMPARE(line.indexPath, QStringLiteral("a.IDX"));
        QCOMPARE(line.record, 2);
        QCOMPARE(line.compare, QStringLiteral("b.GRP"));
    }

    void missingFileIsNamed()
    {
        // R2.GRP is there without R2.IDX, so the parsed line carries a missing path. The message
        // must name both the file given and the one looked for.
        const EditorCommandLine line =
            ParseEditorCommandLine({QStringLiteral("Corbelle"), At(QStringLiteral("@/R2.GRP"))});
        QCOMPARE(MissingPairFileMessage(line),
                 At(QStringLiteral("找不到与 @/R2.GRP 配对的索引文件：@/R2.IDX")));
    }

    // The program: help and version need no display; wrong usage exits 2
    // with a message that names the program.
    void program_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // The expected texts are beginnings of the output, not the whole of it, so the help may
        // grow without a change here. An empty text means that nothing at all may be written to
        // that stream.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The two literals are joined by the compiler, so CORBELLE_VERSION has to be defined as a
        // quoted string.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Corbelle " CORBELLE_VERSION
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: "
                              << "";
        QTest::newRow("help-all") << QStringList{"--help-all"} << 0 << "Usage: "
                                  << "";
        // The error wins over the help asked for after it: status 2, the message on standard error
        // and no usage text on standard output.
        QTest::newRow("unknown option before help") << QStringList{"--bogus", "--help"} << 2 << ""
                                                    << "Corbelle: Unknown option 'bogus'.";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "Corbelle: Unknown option 'bogus'.";
    }

    void program()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these variables gone a start that needed a display server would fail.
        // QT_QPA_PLATFORM goes too, since a test run may set it to offscreen and so hide such a
        // need.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORBELLE_EDITOR), arguments);
        QVERIFY(process.waitForFinished(30000));
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // before the status is compared.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString shown = QString::fromUtf8(process.readAllStandardOutput());
        const QString problems = QString::fromUtf8(process.readAllStandardError());
        // The whole stream is given as the failure message, so a mismatch shows what the program
        // really wrote.
        QVERIFY2(out.isEmpty() ? shown.isEmpty() : shown.startsWith(out), qPrintable(shown));
        QVERIFY2(err.isEmpty() ? problems.isEmpty() : problems.startsWith(err),
                 qPrintable(problems));
    }

    // A --screenshot run ends when a message box stays open, also one shown
    // while the window is made (a layout missing or with no types).
    void anUnattendedRunEnds_data()
    {
        QTest::addColumn<QString>("layout");
        // The folder "none" is never made, so this path cannot exist. The other row's file is
        // written by the test itself before the editor starts.
        QTest::newRow("no such layout") << At(QStringLiteral("@/none/setting.ini"));
        QTest::newRow("a layout with no types") << At(QStringLiteral("@/empty.ini"));
    }
    void anUnattendedRunEnds()
    {
        QFETCH(QString, layout);
        QFile empty(At(QStringLiteral("@/empty.ini")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        const QString shot = At(QStringLiteral("@/shot.png"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the editor make its windows on a machine without a display.
        // program() does the reverse and takes the variable away.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("CORBELLE_UNATTENDED_SECONDS"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORBELLE_EDITOR),
                      {QStringLiteral("--layout"), layout, QStringLiteral("--screenshot"), shot});
        const bool ended = process.waitForFinished(20000);
        // QVERIFY leaves the function when it fails, so an editor that hangs is ended first.
        if (!ended) process.kill();
        QVERIFY(ended);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Status 1 tells a run that failed apart from wrong usage, which exits with 2. The picture
        // must be absent as well, so a script cannot take a shot of a message box for a result.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(!QFile::exists(shot));
    }
};

// QTEST_MAIN makes the application object and runs the slots above. The .moc include after it is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
