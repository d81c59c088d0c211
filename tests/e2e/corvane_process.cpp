#include "corvane_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace corvane::test {

CorvaneProcess::CorvaneProcess(QString program, QString language_file, QString app_dir)
    : _program(std::move(program))
    , _language_file(std::move(language_file))
    , _app_dir(std::move(app_dir))
{
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // It ends with the test, also when the test is killed.
    _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

CorvaneProcess::~CorvaneProcess()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished(10000);
}

bool CorvaneProcess::start(const QProcessEnvironment& environment, QString& error)
{
    // The program finds its folder through its own executable (a symbolic link resolves to the build tree), so
    // the folder gets a hard link to it, or a copy where the two lie on different file systems.
    const QString executable = _app_dir + QLatin1Char('/') + QFileInfo(_program).fileName();
    const QString language = _app_dir + QStringLiteral("/i18n/config/en_US.json");
    if (!QDir().mkpath(QFileInfo(language).path())) {
        error = QStringLiteral("cannot make ") + _app_dir;
        return false;
    }
    if (!QFileInfo::exists(executable)
        && ::link(QFile::encodeName(_program).constData(), QFile::encodeName(executable).constData()) != 0
        && !QFile::copy(_program, executable)) {
        error = QStringLiteral("cannot place the program in ") + _app_dir;
        return false;
    }
    if (!QFileInfo::exists(language) && !QFile::copy(_language_file, language)) {
        error = QStringLiteral("cannot place the language file in ") + _app_dir;
        return false;
    }

    _raw.clear();
    _text.clear();
    _process.setProcessEnvironment(environment);
    _process.setWorkingDirectory(_app_dir);
    _process.start(executable, {});
    if (!_process.waitForStarted(30000)) {
        error = QStringLiteral("the program did not start: ") + _process.errorString();
        return false;
    }
    return true;
}

void CorvaneProcess::read_output()
{
    _raw += _process.readAll();
    // Decode whole lines only, so that a character split between two reads is never garbled.
    const qsizetype end = _raw.lastIndexOf('\n');
    if (end < 0)
        return;
    _text += QString::fromUtf8(_raw.left(end + 1));
    _raw.remove(0, end + 1);
}

QString CorvaneProcess::output()
{
    read_output();
    return _text;
}

qsizetype CorvaneProcess::wait_for_output(const QString& text, qsizetype from, int timeout_ms)
{
    qsizetype at = -1;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            at = output().indexOf(text, from);
            return at >= 0 || !running();
        },
        timeout_ms));
    if (at < 0)
        at = output().indexOf(text, from);
    return at;
}

int CorvaneProcess::wait_for_exit(int timeout_ms)
{
    static_cast<void>(QTest::qWaitFor([this] { return !running(); }, timeout_ms));
    read_output();
    if (running() || _process.exitStatus() != QProcess::NormalExit)
        return -1;
    return _process.exitCode();
}

} // namespace corvane::test
