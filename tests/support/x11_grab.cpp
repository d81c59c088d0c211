/*
 * Copies the contents of an X11 window into an array of opaque ARGB pixels over a display
 * connection of its own. Protocol errors are caught by a temporary handler and reported as text
 * with a false result. The pixel array is written only once an image has been obtained.
 */
#include "support/x11_grab.h"

#include <bit>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvane::test {

namespace {

// Xlib's default handler ends the process on a protocol error (a window id that does not exist).
int x_error_code = 0;
// Xlib passes no user data to the handler, so the code travels through a file-level variable.
int note_error(Display*, XErrorEvent* event)
{
    x_error_code = event->error_code;
    return 0;
}

// One colour channel of `pixel` under `mask`, scaled to 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would make max zero below and divide by it.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long max = (1UL << bits) - 1;
    // For the mask 0xf800 the shift is 11, there are 5 bits and max is 31, so a value of 16
    // becomes 16 * 255 / 31 = 131 and 31 becomes 255.
    return static_cast<std::uint32_t>(value * 255 / max);
}

} // namespace

bool grab_x11_window(unsigned long window_id, X11Pixels& pixels, std::string& error)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        error = "cannot open X display \"" + std::string(XDisplayName(nullptr)) + "\"";
        return false;
    }
    const Window window = window_id == 0 ? DefaultRootWindow(display.get()) : static_cast<Window>(window_id);
    XErrorHandler previous = XSetErrorHandler(note_error);
    x_error_code = 0;
    XWindowAttributes attributes {};
    const Status known = XGetWindowAttributes(display.get(), window, &attributes);
    XImage* image = nullptr;
    // XGetImage raises a protocol error for a window that is not viewable, so it is not asked in
    // that case.
    if (known != 0 && attributes.map_state == IsViewable)
        image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Waits until the server has handled every request, so that late errors still reach note_error
    // and not the handler restored next.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    if (image == nullptr) {
        error = known == 0 || x_error_code != 0 ? "no such window" : "the window is not viewable";
        return false;
    }
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.argb.resize(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Rows are stored one after another from the top, and the alpha byte is set to fully
            // opaque.
            pixels.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width)
                + static_cast<std::size_t>(x)]
                = 0xff000000u | channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8
                | channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace corvane::test
