/*
 * Shows the button pressed at once and leaves the release and click to a timer, so the caller
 * returns before any handler of the click runs.
 */
#include "ui/shell/animate_click.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

namespace corvane {

bool animate_click(QAbstractButton* button, std::chrono::milliseconds delay)
{
    if (button == nullptr || !button->isEnabled())
        return false;
    button->setDown(true);
    // Paints synchronously, without waiting for the event loop.
    button->repaint();
    QTimer::singleShot(delay, button, [guarded = QPointer<QAbstractButton>(button)] {
        if (!guarded)
            return;
        guarded->setDown(false);
        // click() does nothing on a disabled button.
        guarded->click();
    });
    return true;
}

} // namespace corvane
