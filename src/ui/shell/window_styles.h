#pragma once
// The window's own style sheets: the dark window (its rules cascade to every panel that sets no colour of its
// own) and the mode tabs.

#include <QString>

namespace corvane::window_styles {

inline QString main_window()
{
    // The window's message boxes are its children and take its white labels: they get the dialogs' dark
    // background with them, or their texts would stand white on the platform's light grey.
    return QStringLiteral("QMainWindow { background-color: #1a1a1a; }\n"
                          "QLabel { color: #fff; }\n"
                          "QRadioButton { color: #ccc; }\n"
                          "QMessageBox { background-color: #1e1e1e; }");
}

inline QString mode_tab()
{
    return QStringLiteral(
        "QTabWidget::pane { border: none; background: transparent; }\n"
        "QTabBar::tab { background-color: #333; color: #aaa; padding: 8px 20px; margin-right: 2px; "
        "border-top-left-radius: 6px; border-top-right-radius: 6px; font-size: 11pt; font-weight: bold; }\n"
        "QTabBar::tab:selected { background-color: #7c3aed; color: #fff; }\n"
        "QTabBar::tab:hover:!selected { background-color: #444; }");
}

} // namespace corvane::window_styles
