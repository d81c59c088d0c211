// x11-screenshot OUT.png [WINDOW_ID]: writes a window of the display named by DISPLAY (the root window without
// an id; the id in decimal or 0x-hexadecimal, as xdotool and xwininfo print it) as a PNG.  For screenshots of the
// real program, which a test drives from outside its process.
#include <cstdio>
#include <string>

#include <QImage>
#include <QString>

#include "support/x11_grab.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: x11-screenshot OUT.png [WINDOW_ID]\n");
        return 2;
    }
    unsigned long window_id = 0;
    if (argc == 3) {
        bool ok = false;
        window_id = QString::fromLocal8Bit(argv[2]).toULong(&ok, 0);
        if (!ok) {
            std::fprintf(stderr, "x11-screenshot: not a window id: %s\n", argv[2]);
            return 2;
        }
    }
    corvane::test::X11Pixels pixels;
    std::string error;
    if (!corvane::test::grab_x11_window(window_id, pixels, error)) {
        std::fprintf(stderr, "x11-screenshot: %s\n", error.c_str());
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar*>(pixels.argb.data()), pixels.width, pixels.height,
        pixels.width * 4, QImage::Format_RGB32);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "x11-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
