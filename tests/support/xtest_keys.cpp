/*
 * Injects key events into the X server over one connection, which open() makes and the destructor
 * closes. The other public methods use that connection without a null check, so open() must have
 * returned true first. Key events are only flushed, while focus_nothing() and round_trip() wait
 * until the server has caught up.
 */
#include "support/xtest_keys.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corvane::test {

namespace {

Display* display_of(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

XTestKeys::~XTestKeys()
{
    if (_display != nullptr)
        XCloseDisplay(display_of(_display));
}

bool XTestKeys::open(std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open X display \"" + std::string(XDisplayName(nullptr)) + "\"";
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
        XCloseDisplay(display);
        error = "the X display has no XTEST extension";
        return false;
    }
    _display = display;
    return true;
}

void XTestKeys::focus_nothing()
{
    // The server discards key events while the focus is None; the sync makes sure that this holds
    // before the first key is sent.
    XSetInputFocus(display_of(_display), None, RevertToNone, CurrentTime);
    XSync(display_of(_display), False);
}

void XTestKeys::press(unsigned keycode)
{
    send(keycode, true);
}

void XTestKeys::release(unsigned keycode)
{
    send(keycode, false);
}

void XTestKeys::round_trip()
{
    XSync(display_of(_display), False);
}

void XTestKeys::send(unsigned keycode, bool down)
{
    // The last argument is a delay in milliseconds, and CurrentTime is 0: the key is faked at
    // once.
    XTestFakeKeyEvent(display_of(_display), keycode, down ? True : False, CurrentTime);
    XFlush(display_of(_display));
}

double XTestKeys::server_cpu_seconds() const
{
    ucred peer {};
    socklen_t size = sizeof(peer);
    // Only a local socket can name the process at its other end.
    if (getsockopt(ConnectionNumber(display_of(_display)), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return -1.0;
    std::ifstream stat("/proc/" + std::to_string(peer.pid) + "/stat");
    std::string line;
    // The command name may itself hold spaces and brackets, so the fields are counted from the
    // last ')'.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return -1.0;
    // After the command name: state, then fields 4..13, then utime and stime (fields 14 and 15) in clock ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system))
        return -1.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

} // namespace corvane::test
