#pragma once
// What the window's helpers and actions need of the window itself: status-bar texts, message boxes and the parent
// of their dialogs.  MainWindow implements it; tests put a recorder in its place, so no test blocks on a modal box.

#include <QString>

class QDialog;
class QWidget;

namespace corvane {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Shows `message` in the status bar for `timeout_ms`, replacing what it showed.
    virtual void show_status(const QString& message, int timeout_ms) = 0;
    // Modal message boxes on `parent` (the window when null).
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // The parent of the window's own dialogs.
    virtual QWidget* dialog_parent() = 0;
    // Runs `dialog` modally and returns its result (QDialog::Accepted or QDialog::Rejected).
    virtual int run_dialog(QDialog& dialog) = 0;

protected:
    WindowHost() = default;
    WindowHost(const WindowHost&) = default;
    WindowHost& operator=(const WindowHost&) = default;
};

} // namespace corvane
