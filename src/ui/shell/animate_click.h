#pragma once
// Pressing a button on the trader's behalf (a hotkey): the button is shown pressed and clicked 100 ms later, as
// Qt's animateClick does, but the click lands only if the button still exists and is still enabled then (Qt's
// animateClick emits clicked even when the button was disabled meanwhile, for example by a disconnect).

#include <chrono>

class QAbstractButton;

namespace corvane {

// False, and nothing happens, when the button is missing or disabled now.
bool animate_click(QAbstractButton* button, std::chrono::milliseconds delay = std::chrono::milliseconds(100));

} // namespace corvane
