#pragma once
// The program as a trader runs it: its executable and language file copied into an application folder of its
// own (where it writes config/user_prefs.json), started as a process whose console output is kept for the test.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace corvane::test {

class CorvaneProcess {
public:
    // `program` is the built executable, `language_file` the language file it ships with, `app_dir` the
    // application folder to lay out (made when missing).
    CorvaneProcess(QString program, QString language_file, QString app_dir);
    ~CorvaneProcess();
    CorvaneProcess(const CorvaneProcess&) = delete;
    CorvaneProcess& operator=(const CorvaneProcess&) = delete;

    // Lays out the application folder (once) and starts the program in it with `environment`.
    bool start(const QProcessEnvironment& environment, QString& error);
    qint64 pid() const { return _process.processId(); }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    QString prefs_file() const { return _app_dir + QStringLiteral("/config/user_prefs.json"); }

    // Everything it wrote to its console so far (standard output and error), as text.
    QString output();
    // Where `text` first stands in the output at or after `from`; -1 when it did not appear within `timeout_ms`.
    qsizetype wait_for_output(const QString& text, qsizetype from = 0, int timeout_ms = 30000);

    // Waits for the process to end: its exit code, or -1 when it still runs or crashed.
    int wait_for_exit(int timeout_ms = 60000);

private:
    void read_output();

    QString _program;
    QString _language_file;
    QString _app_dir;
    QProcess _process;
    QByteArray _raw;
    QString _text;
};

} // namespace corvane::test
