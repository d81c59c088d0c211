/*
 * Looks at and acts on another process's windows through Xlib. One connection, _display, serves
 * the window queries, the pointer and the close message, while _keys sends the keys; open() has to
 * succeed before any other call. Windows are matched to a process by the _NET_WM_PID property on
 * the direct children of the root window. Since a window can vanish between two requests, X errors
 * are swallowed and the functions go by return values instead: a failed request gives an empty or
 * zero result.
 */
#include "x11_desktop.h"

#include <chrono>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace corvane::test {

namespace {

Display* display_of(void* display)
{
    return static_cast<Display*>(display);
}

// The _NET_WM_PID of a window, or 0.
long window_pid(Display* display, Window window)
{
    // True asks only for an atom that exists already; None means that no client has used the name
    // on this display, so no window can carry the property.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr) {
        // Xlib hands over format 32 items as longs, even where a long has 64 bits, hence the cast
        // to unsigned long.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        // Freed whatever the type was: Xlib allocates the buffer even when the property is not the
        // one asked for.
        XFree(data);
    }
    return pid;
}

// The number of low zero bits of a colour mask: where its channel starts.
int mask_shift(unsigned long mask)
{
    // For example 0x00ff00 gives 8. A zero mask gives 0; without the first test the loop would
    // never end on it.
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A window can go away between two requests about it; the error that answers then is expected, and Xlib's
// default handler would end the process.
int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11Desktop::~X11Desktop()
{
    if (_display != nullptr)
        XCloseDisplay(display_of(_display));
}

bool X11Desktop::open(std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open X display \"" + std::string(XDisplayName(nullptr)) + "\"";
        return false;
    }
    // Stored before the keys are opened, so the destructor closes the connection even if that
    // fails.
    _display = display;
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(ignore_error);
    return _keys.open(error);
}

std::vector<DesktopWindow> X11Desktop::windows_of(long pid) const
{
    Display* display = display_of(_display);
    std::vector<DesktopWindow> found;
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0)
        return found;
    // Only direct children of the root are looked at, so a window that a window manager has put
    // inside a frame is not found.
    for (unsigned i = 0; i < count; ++i) {
        // Passes over windows that have gone since the query, that are not mapped, or that bypass
        // the window manager, as menus and tooltips do.
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || attributes.override_redirect)
            continue;
        if (window_pid(display, children[i]) != pid)
            continue;
        // The position is relative to the parent, which is the root here, so it is a screen
        // position.
        found.push_back({ children[i], attributes.x, attributes.y, attributes.width, attributes.height });
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

unsigned long X11Desktop::focused_window() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_of(_display), &focus, &revert);
    // PointerRoot is the constant 1 and no window id; None is 0 already.
    return focus == PointerRoot ? 0 : focus;
}

namespace {

// The pixels of a part of a window, row by row, as 0xffRRGGBB; empty when the window is gone.
WindowPixels grab(Display* display, unsigned long window, int x, int y, int width, int height)
{
    WindowPixels result;
    // Fails with a null image when the rectangle does not lie within the window, not only when the
    // window is gone.
    XImage* image = XGetImage(
        display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    const int red = mask_shift(image->red_mask);
    const int green = mask_shift(image->green_mask);
    const int blue = mask_shift(image->blue_mask);
    result.width = image->width;
    result.height = image->height;
    result.pixels.reserve(static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // With mask 0x00ff00 and shift 8, pixel 0x1a2b3c gives 0x2b00, then 0x2b. Values are
            // not scaled, so the masks are expected to be eight bits wide.
            const auto channel = [pixel](unsigned long mask, int shift) {
                return static_cast<std::uint32_t>(((pixel & mask) >> shift) & 0xffU);
            };
            result.pixels.push_back(0xff000000U | channel(image->red_mask, red) << 16
                | channel(image->green_mask, green) << 8 | channel(image->blue_mask, blue));
        }
    }
    XDestroyImage(image);
    return result;
}

} // namespace

WindowPixels X11Desktop::capture(const DesktopWindow& window) const
{
    // Uses the size from when the window was found; if it has shrunk since, the request fails and
    // the result is empty.
    return grab(display_of(_display), window.id, 0, 0, window.width, window.height);
}

std::uint32_t X11Desktop::pixel(const DesktopWindow& window, int x, int y) const
{
    const WindowPixels one = grab(display_of(_display), window.id, x, y, 1, 1);
    // 0 cannot be mistaken for a colour: even black comes back as 0xff000000.
    return one.pixels.empty() ? 0 : one.pixels.front();
}

void X11Desktop::watch_maps(bool on)
{
    Display* display = display_of(_display);
    XSelectInput(display, DefaultRootWindow(display), on ? SubstructureNotifyMask : NoEventMask);
    // Whatever an earlier watch left is dropped.
    XSync(display, True);
}

// Events of other kinds or other processes are taken off the queue and lost. Unlike windows_of,
// this also returns windows that bypass the window manager. A timeout of zero gives nullopt
// without looking.
std::optional<DesktopWindow> X11Desktop::next_map_of(long pid, int timeout_ms)
{
    Display* display = display_of(_display);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < give_up) {
        if (XPending(display) == 0) {
            // Polled because XNextEvent would block past the deadline; the short sleep keeps the
            // delay small without using a whole core.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || window_pid(display, event.xmap.window) != pid)
            continue;
        XWindowAttributes attributes {};
        XGetWindowAttributes(display, event.xmap.window, &attributes);
        return DesktopWindow { event.xmap.window, attributes.x, attributes.y, attributes.width, attributes.height };
    }
    return std::nullopt;
}

void X11Desktop::click(int x, int y)
{
    Display* display = display_of(_display);
    // The pointer has to move first, since a button event lands wherever the pointer is. Screen -1
    // means the one the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Without the flush the requests could stay in Xlib's buffer until some later call.
    XFlush(display);
}

void X11Desktop::tap(unsigned keycode, bool shifted)
{
    const unsigned shift = XKeysymToKeycode(display_of(_display), XK_Shift_L);
    if (shifted)
        _keys.press(shift);
    _keys.press(keycode);
    _keys.release(keycode);
    if (shifted)
        _keys.release(shift);
}

void X11Desktop::type_text(const std::string& text)
{
    Display* display = display_of(_display);
    for (const char c : text) {
        // Printable ASCII keysyms equal their character codes.
        const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode keycode = XKeysymToKeycode(display, keysym);
        // The keymap has no key for this character; it is left out of the typed text.
        if (keycode == 0)
            continue;
        // The unshifted keysym of the key decides: for 'a' it is 'a' itself, so no Shift; 'A' sits
        // on the same key, whose unshifted keysym differs, so Shift is held.
        tap(keycode, XkbKeycodeToKeysym(display, keycode, 0, 0) != keysym);
    }
}

void X11Desktop::press_key(const std::string& keysym_name)
{
    Display* display = display_of(_display);
    const KeySym keysym = XStringToKeysym(keysym_name.c_str());
    // An unknown name or a key the keymap lacks ends as key code 0, and nothing is pressed.
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode != 0)
        tap(keycode, false);
}

void X11Desktop::chord(unsigned first, unsigned second)
{
    _keys.press(first);
    _keys.press(second);
    _keys.release(second);
    _keys.release(first);
}

void X11Desktop::close_window(const DesktopWindow& window)
{
    Display* display = display_of(_display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. It is only a
    // request: that program decides whether to close.
    XSendEvent(display, window.id, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace corvane::test
