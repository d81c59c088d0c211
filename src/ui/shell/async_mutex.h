#pragma once
// A mutex for coroutines on one thread's event loop: `co_await mutex->lock()` resumes once the mutex is free and
// gives a Lock that holds it until the Lock is destroyed, so every way out of the holder's scope (return, error)
// releases it.  Waiters get the mutex in the order they began to wait.
//
// A release hands the mutex straight to the first waiter and resumes that waiter on a later turn of the loop, never
// inside the releasing coroutine.  Made by create() and held by shared pointer: a Lock and each waiter keep the
// mutex alive, so it may be dropped by its owner while a holder or a waiter is suspended.  A waiting coroutine must
// not be destroyed before it resumes (a spawned task never is).

#include <coroutine>
#include <deque>
#include <memory>

namespace corvane {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
    struct Private { };

public:
    explicit AsyncMutex(Private) { }
    static std::shared_ptr<AsyncMutex> create() { return std::make_shared<AsyncMutex>(Private {}); }

    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Holds the mutex; releases it when destroyed (a moved-from Lock holds nothing).
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept = default;
        Lock& operator=(Lock&& other) noexcept;
        ~Lock();
        bool owns_lock() const { return _mutex != nullptr; }
        // Releases now instead of at destruction.
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Lock(std::shared_ptr<AsyncMutex> mutex)
            : _mutex(std::move(mutex))
        {
        }
        std::shared_ptr<AsyncMutex> _mutex;
    };

    // The awaiter of lock(); keep it as a named local and co_await that.
    class Acquire {
    public:
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> waiter) const;
        Lock await_resume() const { return Lock(_mutex); }

    private:
        friend class AsyncMutex;
        explicit Acquire(std::shared_ptr<AsyncMutex> mutex)
            : _mutex(std::move(mutex))
        {
        }
        std::shared_ptr<AsyncMutex> _mutex;
    };

    Acquire lock() { return Acquire(shared_from_this()); }

    bool is_locked() const { return _locked; }
    std::size_t waiting() const { return _waiters.size(); }

private:
    void release();

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace corvane
