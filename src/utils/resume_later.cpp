/*
 * Posts the resume as a queued call on the application object, so the coroutine continues in that
 * object's thread.
 */
#include "utils/resume_later.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvane {

void resume_later(std::coroutine_handle<> handle)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(
        app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace corvane
