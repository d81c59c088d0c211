#pragma once
// What a person at the X display does to another program's windows: find them, look at them, click, type and
// close them as a window manager would.  Xlib stays inside x11_desktop.cpp (its macros break Qt headers).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/xtest_keys.h"

namespace corvane::test {

struct DesktopWindow {
    unsigned long id = 0;
    int x = 0; // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window's pixels, row by row, as 0xffRRGGBB.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

class X11Desktop {
public:
    X11Desktop() = default;
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Opens the display named by DISPLAY (twice: one connection looks and points, XTestKeys types).
    bool open(std::string& error);

    // The shown top-level windows of a process (by the _NET_WM_PID its toolkit sets), in stacking order.
    std::vector<DesktopWindow> windows_of(long pid) const;
    // The window that has the keyboard focus now (0 when none or the root).
    unsigned long focused_window() const;
    // Its pixels; empty when the window is gone.
    WindowPixels capture(const DesktopWindow& window) const;
    // One pixel of it as 0xffRRGGBB; 0 when the window is gone.
    std::uint32_t pixel(const DesktopWindow& window, int x, int y) const;

    // From watch_maps(true) on, every top-level window that is shown is seen: next_map_of waits (without an event
    // loop) for the next one of a process, at most `timeout_ms`.
    void watch_maps(bool on);
    std::optional<DesktopWindow> next_map_of(long pid, int timeout_ms);

    // A left click at a point of the screen.
    void click(int x, int y);
    // Types printable ASCII text key by key, with Shift where the keymap needs it.
    void type_text(const std::string& text);
    // Presses and releases one key named by its keysym ("Tab", "Return", "Escape").
    void press_key(const std::string& keysym_name);
    // One key down or up by key code, sent at once.
    void key_down(unsigned keycode) { _keys.press(keycode); }
    void key_up(unsigned keycode) { _keys.release(keycode); }
    // A two-key chord by key code: first down, second down, second up, first up.
    void chord(unsigned first, unsigned second);
    // Asks the window to close, as a window manager does when its close button is clicked (WM_DELETE_WINDOW).
    void close_window(const DesktopWindow& window);

private:
    void tap(unsigned keycode, bool shifted);

    void* _display = nullptr;
    XTestKeys _keys;
};

} // namespace corvane::test
