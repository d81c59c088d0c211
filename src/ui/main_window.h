#pragma once
// The main window: a narrow, fixed-size window that starts pinned above the other windows.

#include <QMainWindow>
#include <QString>
#include <QStringList>

namespace corvane {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Performs start-up: path report, window geometry, logging, language file.  Errors reach the caller.
    MainWindow();

    // The preferences file: <application folder>/config/user_prefs.json.
    static QString prefs_file();
    // The five places the language file may lie, in the order they are tried.
    static QStringList language_file_candidates(const QString& app_dir);
    // Logs every candidate and initialises the language manager with the first that exists.  With none, or one
    // that does not load, it falls back to `builtin` (the copy compiled into the program); when that fails too the
    // manager stays uninitialised and every look-up gives its default.  Returns the file used, or an empty text.
    static QString init_language(
        const QStringList& candidates, const QString& builtin = QStringLiteral(":/i18n/config/en_US.json"));

private:
    void log_path_report();
};

} // namespace corvane
