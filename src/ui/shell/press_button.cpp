#include "ui/shell/press_button.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

namespace corvane {

bool press_button(QAbstractButton* button, std::chrono::milliseconds shown_pressed)
{
    if (button == nullptr || !button->isEnabled())
        return false;
    // A receiver of clicked may delete the button (or its panel): it is looked at again only through the guard.
    const QPointer<QAbstractButton> guarded(button);
    button->click();
    if (!guarded)
        return true;
    guarded->setDown(true);
    QTimer::singleShot(shown_pressed, guarded.data(), [guarded] {
        if (guarded)
            guarded->setDown(false);
    });
    return true;
}

} // namespace corvane
