#pragma once
// Runs the program: the Qt application, its window and the event loop that Qt events and QCoro tasks share.

#include <functional>
#include <memory>

#include <QWidget>

namespace corvane {

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Creates the application from the process's arguments (handed to Qt unchanged), builds the window with
// `make_window`, shows it and runs the loop until the last window closes.  Returns 0 after a normal run,
// whatever the loop returned, and 1 after writing a report to standard error when an error escapes.
int run_app(int& argc, char** argv, const WindowFactory& make_window);

} // namespace corvane
