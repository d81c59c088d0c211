#pragma once
// Resuming a suspended coroutine on the next turn of the Qt event loop, never from inside the code that made it
// ready (a libcurl callback, a notifier's signal, a lock's release): the resumed task may close or delete what
// that code is still using.  Without an application object (before it exists, after it is gone) it resumes at once.

#include <coroutine>

namespace corvane {

void resume_later(std::coroutine_handle<> handle);

} // namespace corvane
