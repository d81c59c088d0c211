#pragma once
// Pressing a button on the trader's behalf (a hotkey): the button is clicked at once, exactly as a mouse click on
// it would, and then shown pressed for a moment so that the trader sees which button the chord pressed.  Unlike
// Qt's animateClick, the click is not held back until the pressed look ends: an order must not wait 100 ms for
// an animation, and a click that lands later could land on a button a disconnect has disabled meanwhile.

#include <chrono>

class QAbstractButton;

namespace corvane {

// Clicks the button and shows it pressed for `shown_pressed`.  False, and nothing happens, when the button is
// missing or disabled.
bool press_button(QAbstractButton* button, std::chrono::milliseconds shown_pressed = std::chrono::milliseconds(100));

} // namespace corvane
