/*
 * Finds the program's windows on the X display by process id and works them with synthetic clicks
 * and keys. The main window is told from the others by its exact size alone. Widget positions come
 * from a twin window built in this process on first use and are added to the real window's screen
 * position at each click. The waits poll through QTest::qWaitFor, and those that hand back a
 * window look it up again once the wait is over. enter_credentials strings these steps together
 * and stops at the first one that fails.
 */
#include "window_driver.h"

#include <QTemporaryDir>
#include <QTest>

#include "platform/memory_credential_store.h"
#include "ui/main_window.h"

namespace corvane::test {

WindowDriver::WindowDriver(X11Desktop& desktop, CorvaneProcess& program)
    : _desktop(desktop)
    , _program(program)
{
}

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares them. Members go in reverse order, so the twin window is destroyed before the store it
// was given a pointer to.
WindowDriver::~WindowDriver() = default;

std::optional<QPoint> WindowDriver::centre_of(const QString& object_name)
{
    if (!_twin) {
        // No preferences and no credentials, as the program starts the first time; its logger stays as it is.
        _twin_dir = std::make_unique<QTemporaryDir>();
        _twin_store = std::make_unique<MemoryCredentialStore>();
        MainWindowOptions options;
        options.prefs_file = _twin_dir->filePath(QStringLiteral("user_prefs.json"));
        options.credential_store = _twin_store.get();
        options.configure_logging = false;
        _twin = std::make_unique<MainWindow>(options);
        // Must be set before show(): the twin is then laid out like a shown window but never
        // appears on the display.
        _twin->setAttribute(Qt::WA_DontShowOnScreen);
        _twin->show();
    }
    const QWidget* widget = _twin->findChild<QWidget*>(object_name);
    if (widget == nullptr)
        return std::nullopt;
    // Relative to the twin's top-left corner, the same origin click() counts from.
    return widget->mapTo(_twin.get(), widget->rect().center());
}

bool WindowDriver::click_widget(const QString& object_name)
{
    const auto centre = centre_of(object_name);
    if (!centre)
        return false;
    click(centre->x(), centre->y());
    return true;
}

std::optional<DesktopWindow> WindowDriver::main_window() const
{
    for (const DesktopWindow& window : _desktop.windows_of(_program.pid()))
        if (window.width == window_width && window.height == window_height)
            return window;
    return std::nullopt;
}

std::optional<DesktopWindow> WindowDriver::wait_for_main_window(int timeout_ms) const
{
    const auto painted = [this] {
        const auto window = main_window();
        if (!window)
            return false;
        // pixel() returns 0xffRRGGBB, so the mask drops the top byte: 0xff1a1a1a becomes 0x1a1a1a.
        // A window that is gone gives 0 and does not match.
        return (_desktop.pixel(*window, 2, window_height / 2) & 0xffffffU) == 0x1a1a1aU;
    };
    // The wait also ends when the program does, so its result says too little and painted() is
    // asked again.
    static_cast<void>(QTest::qWaitFor([&] { return painted() || !_program.running(); }, timeout_ms));
    return painted() ? main_window() : std::nullopt;
}

std::optional<DesktopWindow> WindowDriver::other_window() const
{
    for (const DesktopWindow& window : _desktop.windows_of(_program.pid()))
        if (window.width != window_width || window.height != window_height)
            return window;
    return std::nullopt;
}

std::optional<DesktopWindow> WindowDriver::wait_for_focused_other_window(int timeout_ms) const
{
    const auto focused = [this] {
        const auto window = other_window();
        return window && _desktop.focused_window() == window->id;
    };
    static_cast<void>(QTest::qWaitFor(focused, timeout_ms));
    return focused() ? other_window() : std::nullopt;
}

bool WindowDriver::wait_until_no_other_window(int timeout_ms) const
{
    return QTest::qWaitFor([this] { return !other_window().has_value(); }, timeout_ms);
}

void WindowDriver::click(int x, int y)
{
    // Looked up at each click, so a moved window is followed: with the window at (100, 50), the
    // point (30, 20) is clicked at (130, 70).
    if (const auto window = main_window())
        _desktop.click(window->x + x, window->y + y);
}

bool WindowDriver::enter_credentials(const std::string& api_key, const std::string& secret_key,
    const std::string& passphrase, QString& error, int timeout_ms)
{
    if (!click_settings()) {
        error = QStringLiteral("the window has no settings button");
        return false;
    }
    const auto dialog = wait_for_focused_other_window(timeout_ms);
    if (!dialog) {
        error = QStringLiteral("the settings dialog did not open with the keyboard focus");
        return false;
    }
    // Checked before anything is typed, so that no credential goes into a message box.
    if (dialog->width != 400 || dialog->height != 280) {
        error = QStringLiteral("a window of %1 x %2 opened, not the settings dialog")
                    .arg(dialog->width)
                    .arg(dialog->height);
        return false;
    }
    // It opens with the API key field focused.
    _desktop.type_text(api_key);
    _desktop.press_key("Tab");
    _desktop.type_text(secret_key);
    _desktop.press_key("Tab");
    _desktop.type_text(passphrase);
    _desktop.press_key("Return");
    // A warning box counts as another window too, so one wait covers both the dialog and a
    // warning.
    if (!wait_until_no_other_window(timeout_ms)) {
        error = QStringLiteral("the settings dialog stayed open (or a warning came up)");
        return false;
    }
    return true;
}

} // namespace corvane::test
