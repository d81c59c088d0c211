#pragma once
// Global hotkeys as clicks: an action name of the hotkey worker becomes a press of the current mode's button for
// it, so a hotkey does exactly what the mouse does, and a button that is disabled (not connected) does nothing.
// "switch_instrument", "disconnect" and "hedge" (swap mode only) are handled here.  Keeps no state; reads the
// window's mode and panels at every call, on the GUI thread.

#include <QString>

#include "core/market_mode.h"

class QAbstractButton;

namespace corvane {

class MainWindow;

class HotkeyDispatcher {
public:
    explicit HotkeyDispatcher(MainWindow& window);

    void on_hotkey_action(const QString& action_name);

    // The button of `action` in `mode`'s panels, or null when the mode has no such action.
    QAbstractButton* button_for(MarketMode mode, const QString& action) const;

private:
    MainWindow& _window;
};

} // namespace corvane
