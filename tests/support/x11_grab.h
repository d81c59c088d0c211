#pragma once
// The pixels of an X11 window as the server holds them (XGetImage), for screenshots of the real program taken
// from outside its process.  Xlib stays inside x11_grab.cpp (its macros break Qt headers).

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

struct X11Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row by row, 0xffRRGGBB
};

// The window `window_id` of the display named by DISPLAY, or its root window when `window_id` is 0.  False with
// `error` set when the display cannot be opened or the window cannot be read (unknown id, not mapped).
bool grab_x11_window(unsigned long window_id, X11Pixels& pixels, std::string& error);

} // namespace corvane::test
