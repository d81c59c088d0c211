/*
 * Checks the main window's language loading, start-up log and fixed geometry by starting this same
 * executable again as a child process. main either hands over to child, which drives the window
 * code and prints key=value lines, or runs the test class, whose slots start children through
 * run_child and compare exit code, printed lines and log text. Log lines come on standard error
 * until logging is set up and on standard output afterwards, and messages reduces both to the bare
 * text. The start-up test works on a config directory beside the executable, so it clears that
 * directory before and after its run.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "i18n/language_manager.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "utils/paths.h"

using namespace corvane;

namespace {

void print(const QString& line)
{
    // Standard output is a pipe in a child and therefore fully buffered; the flush puts a line out
    // at once instead of when the buffer fills or the process exits.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Each case runs in a fresh process: the language manager is set once per process.
int child(int argc, char** argv)
{
    // Argument layout: argv[1] is "--child" and argv[2] the mode. In language mode argv[3] is the
    // path of the built-in language file and argv[4] onwards are the candidate files in search
    // order.
    const std::string mode = argv[2];
    if (mode == "language") {
        // init_language and tr_text are static calls and no widget is created, so a core
        // application is enough here.
        QCoreApplication app(argc, argv);
        QStringList candidates;
        for (int i = 4; i < argc; ++i)
            candidates << QString::fromUtf8(argv[i]);
        const QString used = MainWindow::init_language(candidates, QString::fromUtf8(argv[3]));
        print(QStringLiteral("used=") + used);
        // The second argument is the fallback text. "<default>" appears in no language file of the
        // tests, so seeing it in the output proves that no text was loaded.
        print(QStringLiteral("connect=") + LanguageManager::tr_text("buttons.connect", "<default>"));
        return 0;
    }
    // Any mode other than "language" ends up here. The window is built inside the callback because
    // a widget needs an existing application object, and this function creates none on this path.
    return run_app(argc, argv, [] {
        auto window = std::make_unique<MainWindow>();
        print(QStringLiteral("title=") + window->windowTitle());
        print(QStringLiteral("size=%1x%2 min=%3x%4 max=%5x%6")
                  .arg(window->width())
                  .arg(window->height())
                  .arg(window->minimumWidth())
                  .arg(window->minimumHeight())
                  .arg(window->maximumWidth())
                  .arg(window->maximumHeight()));
        const Qt::WindowFlags flags = window->windowFlags();
        // The booleans print as 1 or 0, which is the form start_up compares with.
        print(QStringLiteral("window=%1 on_top=%2 frameless=%3 customized=%4")
                  .arg(window->isWindow())
                  .arg(flags.testFlag(Qt::WindowStaysOnTopHint))
                  .arg(flags.testFlag(Qt::FramelessWindowHint))
                  .arg(flags.testFlag(Qt::CustomizeWindowHint)));
        print(QStringLiteral("connect=") + LanguageManager::tr_text("buttons.connect", "<default>"));
        // A zero timer fires when the event loop next turns, hence after the window has been
        // handed back. The test counts on this close to end the run and to save the preferences.
        // With the window as context object, the timer is dropped if the window goes first.
        QTimer::singleShot(0, window.get(), &QWidget::close);
        return std::unique_ptr<QWidget>(std::move(window));
    });
}

// Log lines without their colour codes and without the time, level and source columns.
QStringList messages(const QByteArray& output)
{
    // Matches the colour sequences: escape, "[", digits and semicolons, "m". They must go before
    // the split, or they would stay attached to the message text.
    static const QRegularExpression codes(QStringLiteral("\033\\[[0-9;]*m"));
    QStringList out;
    for (QString line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        line.remove(codes);
        // Three columns precede the message, so a log line has at least four parts. The rest is
        // joined again because a message may hold the separator itself: "time | level | source | a
        // | b" gives "a | b". Shorter lines, such as the "title=..." lines of child or the empty
        // piece after the last newline, are dropped.
        const QStringList parts = line.split(QStringLiteral(" | "));
        if (parts.size() >= 4)
            out << QStringList(parts.mid(3)).join(QStringLiteral(" | "));
    }
    return out;
}

// Result of one child. The status stays -1 when the child did not finish or crashed, so a
// comparison with 0 fails in those cases too.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run_child(const QStringList& args)
{
    QProcess p;
    // The path of the running executable comes from the application object, so one must exist in
    // the parent. "--child" goes first because main looks for it in argv[1].
    p.start(QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--child") } + args);
    Run r;
    // False covers a failed start as well as 60 seconds without an end; the result is then -1 with
    // empty output. Destroying the QProcess kills a child that is still running.
    if (!p.waitForFinished(60000))
        return r;
    // An exit code has a meaning only after a normal exit, so a crash is mapped to -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

    // Writes a file into the temporary directory, which lives as long as the test object. The
    // local QFile closes on return, so the content is on disk before a child reads it.
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }

private slots:
    void candidates()
    {
        // Order matters because the first existing file wins. Duplicates are kept: the last three
        // entries are the same path, so the list has five entries and start_up expects log lines
        // [1] to [5].
        const QStringList expected = {
            QStringLiteral("/opt/corvane/i18n/config/en_US.json"),
            QStringLiteral("/opt/corvane/../i18n/config/en_US.json"),
            QStringLiteral("/opt/corvane/src/i18n/config/en_US.json"),
            QStringLiteral("/opt/corvane/src/i18n/config/en_US.json"),
            QStringLiteral("/opt/corvane/src/i18n/config/en_US.json"),
        };
        QCOMPARE(MainWindow::language_file_candidates(QStringLiteral("/opt/corvane")), expected);
    }

    // An empty "used" stands for no file loaded. The entries of "logged" are beginnings of lines,
    // not whole lines.
    void language_file_data()
    {
        QTest::addColumn<QString>("builtin");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QStringList>("logged");
        const QString good
            = file(QStringLiteral("good.json"), "{\"texts\": {\"buttons\": {\"connect\": \"From file\"}}}");
        const QString other
            = file(QStringLiteral("other.json"), "{\"texts\": {\"buttons\": {\"connect\": \"Other\"}}}");
        const QString broken = file(QStringLiteral("broken.json"), "{\"texts\": ");
        const QString missing = _dir.filePath(QStringLiteral("missing.json"));
        const QString builtin = QStringLiteral(":/i18n/config/en_US.json");
        const QString warning = QStringLiteral("语言配置文件未找到，使用默认文本");
        QTest::newRow("first existing wins, all are logged")
            << builtin << QStringList { missing, good, other } << good << "From file"
            << QStringList { QStringLiteral("语言配置文件路径检测:"),
                   QStringLiteral("  [1] ") + missing + QStringLiteral(" -> NOT FOUND"),
                   QStringLiteral("  [2] ") + good + QStringLiteral(" -> EXISTS"),
                   QStringLiteral("  [3] ") + other + QStringLiteral(" -> EXISTS") };
        QTest::newRow("none found: compiled copy")
            << builtin << QStringList { missing } << builtin << "Connect"
            << QStringList { QStringLiteral("语言配置文件路径检测:"),
                   QStringLiteral("  [1] ") + missing + QStringLiteral(" -> NOT FOUND"), warning };
        // A broken file still counts as existing and is chosen; loading it fails and the built-in
        // copy takes over. The expected failure line stops after the separator because the error
        // detail that follows is not compared.
        QTest::newRow("broken file: compiled copy")
            << builtin << QStringList { broken } << builtin << "Connect"
            << QStringList { QStringLiteral("语言配置文件路径检测:"),
                   QStringLiteral("  [1] ") + broken + QStringLiteral(" -> EXISTS"),
                   QStringLiteral("语言配置文件加载失败: ") + broken + QStringLiteral(" | "), warning };
        QTest::newRow("compiled copy missing too: defaults")
            << QStringLiteral(":/i18n/config/none.json") << QStringList { missing } << ""
            << "<default>"
            << QStringList { QStringLiteral("语言配置文件路径检测:"),
                   QStringLiteral("  [1] ") + missing + QStringLiteral(" -> NOT FOUND"), warning,
                   QStringLiteral("内置语言配置不可用: :/i18n/config/none.json") };
    }
    void language_file()
    {
        QFETCH(QString, builtin);
        QFETCH(QStringList, candidates);
        QFETCH(QString, used);
        QFETCH(QString, connect);
        QFETCH(QStringList, logged);
        const Run r = run_child(QStringList { QStringLiteral("language"), builtin } + candidates);
        QCOMPARE(r.status, 0);
        const QString out = QString::fromUtf8(r.out);
        // The closing newline makes this an exact match of the value. Without it the row with an
        // empty "used" would accept any path after "used=".
        QVERIFY2(out.contains(QStringLiteral("used=") + used + QLatin1Char('\n')), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("connect=") + connect + QLatin1Char('\n')), qPrintable(out));
        // Logging is not set up here: the lines go to the initial sink, standard error.
        const QStringList lines = messages(r.err);
        // Has to come before the loop: QCOMPARE leaves the function on a difference, so lines[i]
        // cannot run past the end.
        QCOMPARE(lines.size(), logged.size());
        for (int i = 0; i < logged.size(); ++i)
            QVERIFY2(lines[i].startsWith(logged[i]), qPrintable(lines[i]));
    }

    void start_up()
    {
        // The program's own window keeps its preferences beside the executable; the close of the run saves them.
        QDir config(QCoreApplication::applicationDirPath() + QStringLiteral("/config"));
        // Preferences left by an earlier run would change the "PREFS_FILE exists: false" line and
        // the start-up messages expected below.
        config.removeRecursively();
        const Run r = run_child({ QStringLiteral("window") });
        QCOMPARE(r.status, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("title=Corvane\n")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("size=380x980 min=380x980 max=380x980\n")));
        QVERIFY(out.contains(QStringLiteral("window=1 on_top=1 frameless=0 customized=0\n")));
        QVERIFY(out.contains(QStringLiteral("connect=Connect\n")));

        // Before set-up the path report goes to the initial sink (standard error).
        const QString app_dir = QCoreApplication::applicationDirPath();
        const QString rule(60, QLatin1Char('='));
        const QStringList report = {
            rule,
            QStringLiteral("路径调试信息"),
            QStringLiteral("sys.frozen: true"),
            QStringLiteral("sys.executable: ") + QCoreApplication::applicationFilePath(),
            QStringLiteral("PROJECT_ROOT: ") + app_dir,
            QStringLiteral("PREFS_FILE: ") + app_dir + QStringLiteral("/config/user_prefs.json"),
            QStringLiteral("PREFS_FILE exists: false"),
            rule,
        };
        // The whole list is compared, so one more log line on standard error, for instance from
        // logging set up too late, fails the test.
        QCOMPARE(messages(r.err), report);

        // After set-up: the console on standard output, at debug, no files.
        QStringList expected { QStringLiteral("语言配置文件路径检测:") };
        const QStringList paths = MainWindow::language_file_candidates(app_dir);
        for (int i = 0; i < paths.size(); ++i)
            expected << QStringLiteral("  [%1] %2 -> NOT FOUND").arg(i + 1).arg(paths[i]);
        expected << QStringLiteral("语言配置文件未找到，使用默认文本");
        // Then the rest of the start-up: the switch to the first tab, the preferences (none stored here).
        expected << QStringLiteral("🔄 [模式切换] 切换到合约模式 | 旧模式: SWAP -> 新模式: SWAP")
                 << QStringLiteral("🔄 [模式切换] data_worker未连接，无法切换模式");
        const QStringList lines = messages(r.out);
        // Only the beginning is compared, since further lines follow, among them the save on
        // close. If there are too few lines, mid returns a shorter list and the comparison fails.
        QCOMPARE(lines.mid(0, expected.size()), expected);
        QVERIFY2(!lines.contains(QStringLiteral("用户偏好已加载")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(!QDir(app_dir).exists(QStringLiteral("logs")));
        // Closing the window saved the preferences.
        QVERIFY(config.exists(QStringLiteral("user_prefs.json")));
        QVERIFY(lines.contains(QStringLiteral("偏好已保存")));
        // Not reached when a check above fails, which is one more reason for the removal at the
        // start of the test.
        config.removeRecursively();
    }
};

int main(int argc, char** argv)
{
    // Decided before any application object exists, because child creates its own and a process
    // may have just one.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
