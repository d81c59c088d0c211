#include "ui/shell/async_mutex.h"

#include <utility>

#include "utils/resume_later.h"

namespace corvane {

AsyncMutex::Lock& AsyncMutex::Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        unlock();
        _mutex = std::move(other._mutex);
    }
    return *this;
}

AsyncMutex::Lock::~Lock()
{
    unlock();
}

void AsyncMutex::Lock::unlock()
{
    if (const std::shared_ptr<AsyncMutex> mutex = std::exchange(_mutex, nullptr))
        mutex->release();
}

bool AsyncMutex::Acquire::await_ready() const
{
    // Free and nobody queued: taken at once, without suspending.
    if (_mutex->_locked)
        return false;
    _mutex->_locked = true;
    return true;
}

void AsyncMutex::Acquire::await_suspend(std::coroutine_handle<> waiter) const
{
    _mutex->_waiters.push_back(waiter);
}

void AsyncMutex::release()
{
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    // The mutex stays locked: it now belongs to the first waiter, so a coroutine that asks for it before that
    // waiter runs queues behind it.
    const std::coroutine_handle<> next = _waiters.front();
    _waiters.pop_front();
    resume_later(next);
}

} // namespace corvane
