/*
 * Owns the application and its window for one run and turns an escaping exception into exit code
 * 1.
 */
#include "ui/application.h"

#include <cstdio>
#include <exception>

#include <QApplication>

namespace corvane {

int run_app(int& argc, char** argv, const WindowFactory& make_window)
{
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
        // Declared after the application, so it is destroyed first: widgets must not outlive
        // QApplication, even when an exception unwinds.
        const std::unique_ptr<QWidget> window = make_window();
        window->show();
        app.exec();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Corvane stopped by an unhandled error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Corvane stopped by an unhandled error of unknown type\n");
    }
    return 1;
}

} // namespace corvane
