#pragma once
// The program's windows as a trader meets them on the screen: the main window (380 x 980, at a fixed layout),
// the dialogs and message boxes it opens, the header's buttons, the settings dialog filled in by typing.

#include <memory>
#include <optional>
#include <string>

#include <QPoint>
#include <QString>

#include "corvane_process.h"
#include "x11_desktop.h"

namespace corvane {
class MainWindow;
class MemoryCredentialStore;
} // namespace corvane

class QTemporaryDir;

namespace corvane::test {

class WindowDriver {
public:
    static constexpr int window_width = 380;
    static constexpr int window_height = 980;

    WindowDriver(X11Desktop& desktop, CorvaneProcess& program);
    ~WindowDriver();

    std::optional<DesktopWindow> main_window() const;
    // Shown and painted (its dark background on the screen); nullopt after `timeout_ms` or when the program ended.
    std::optional<DesktopWindow> wait_for_main_window(int timeout_ms) const;
    // A shown window of the program other than its main window (a dialog or a message box).
    std::optional<DesktopWindow> other_window() const;
    // Such a window once it has the keyboard focus, so that typed keys reach it.
    std::optional<DesktopWindow> wait_for_focused_other_window(int timeout_ms) const;
    bool wait_until_no_other_window(int timeout_ms) const;

    // A left click at a point of the main window.
    void click(int x, int y);
    // Where a widget of the main window lies as it stands after start-up, by its object name: read from a twin
    // of the window that this process builds from the same code and lays out at the same fixed size, never shown
    // (the header's buttons are as wide as their captions, so their places follow the texts and fonts).  Needs
    // a QApplication.
    std::optional<QPoint> centre_of(const QString& object_name);
    // Clicks that widget of the main window; false when there is no such widget.
    bool click_widget(const QString& object_name);
    bool click_settings() { return click_widget(QStringLiteral("settings_btn")); }
    bool click_connect() { return click_widget(QStringLiteral("connect_btn")); }

    // Opens the settings dialog, types the three credentials (demo trading stays ticked) and saves.  False with
    // `error` set when the dialog did not open or did not close.
    bool enter_credentials(const std::string& api_key, const std::string& secret_key, const std::string& passphrase,
        QString& error, int timeout_ms);

private:
    X11Desktop& _desktop;
    CorvaneProcess& _program;
    std::unique_ptr<QTemporaryDir> _twin_dir;
    std::unique_ptr<MemoryCredentialStore> _twin_store;
    std::unique_ptr<MainWindow> _twin;
};

} // namespace corvane::test
