/*
 * Checks how run_app turns the end of a run into a process exit status. The test binary plays two
 * roles: started normally it runs the Qt Test cases, and each case relaunches it with --child and
 * a mode, which selects what the window factory does. The parent then compares the child's exit
 * code and output with the data row.
 */
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ui/application.h"

using namespace corvane;

namespace {

// The program's entry run in a child process: one QApplication per process.
int child(int argc, char** argv)
{
    // Reading argv[2] relies on main having checked argc >= 3.
    const std::string mode = argv[2];
    return run_app(argc, argv, [mode]() -> std::unique_ptr<QWidget> {
        if (mode == "throw")
            throw std::runtime_error("窗口构造失败");
        auto window = std::make_unique<QWidget>();
        // mid(1) drops the program path, so the "close" row prints "args=--child close --extra
        // value".
        const QByteArray args = QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).toUtf8();
        std::printf("args=%s\n", args.constData());
        std::fflush(stdout);
        // Zero timers fire only once the event loop runs, after the factory has returned its
        // window.
        if (mode == "quit-with-code")
            QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
        else
            QTimer::singleShot(0, window.get(), &QWidget::close);
        return window;
    });
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void exit_status_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdout_text");
        QTest::addColumn<QString>("stderr_text");
        QTest::newRow("window closed") << "close" << 0 << "args=--child close --extra value"
                                       << "";
        // The child calls exit(3), yet the expected status is 0: the loop's own code must not
        // reach the caller.
        QTest::newRow("loop ends with a code") << "quit-with-code" << 0 << "args="
                                               << "";
        QTest::newRow("construction fails") << "throw" << 1 << ""
                                            << "窗口构造失败";
    }
    void exit_status()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QString, stdout_text);
        QFETCH(QString, stderr_text);
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--child"), mode, QStringLiteral("--extra"), QStringLiteral("value") });
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Checked first because exitCode is meaningful only after a normal exit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(out.contains(stdout_text), qPrintable(out));
        QVERIFY2(err.contains(stderr_text), qPrintable(err));
        if (status != 0)
            QVERIFY2(!out.contains(QLatin1String("args=")), "no window is built after a failed construction");
    }
};

int main(int argc, char** argv)
{
    // Must precede the QApplication below, since the child role runs run_app in this process.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
