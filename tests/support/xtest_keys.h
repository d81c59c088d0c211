#pragma once
// Key presses sent through the XTEST extension straight to the X server, as a keyboard would, for the key hook's
// test and benchmark.  Unlike xdotool it waits for no reply after a key, and a reply is output that would make
// the server hand recorded keys over at once.  Xlib stays inside xtest_keys.cpp (its macros break Qt headers).

#include <string>

namespace corvane::test {

class XTestKeys {
public:
    XTestKeys() = default;
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // Opens the display named by DISPLAY; false with `error` set when it or its XTEST extension is missing.
    bool open(std::string& error);
    // Takes the input focus away from every window, so that no client receives the keys.
    void focus_nothing();
    // Sends one key event by key code and flushes it to the server without waiting for any reply.
    void press(unsigned keycode);
    void release(unsigned keycode);
    // One round trip to the server, which makes it flush its output to every client.
    void round_trip();
    // The CPU time the X server has used so far, in seconds, when it runs on this machine (found through the
    // peer of the local connection); a negative value when it cannot be read.
    double server_cpu_seconds() const;

private:
    void send(unsigned keycode, bool down);
    void* _display = nullptr;
};

} // namespace corvane::test
