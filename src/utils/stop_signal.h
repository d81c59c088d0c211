#pragma once
// The stop request of a worker thread: any thread asks, the worker's thread waits on it.  A wait ends as soon as
// a stop is asked for, and a stop asked for before the wait begins is kept (the wait then ends at once).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

class StopSignal {
public:
    void request()
    {
        {
            std::lock_guard lock(_mutex);
            _requested.store(true);
        }
        _wake.notify_all();
    }

    bool requested() const { return _requested.load(); }

    // Makes a spent request undone, for a thread that may be started again.
    void reset()
    {
        std::lock_guard lock(_mutex);
        _requested.store(false);
    }

    // Until a stop is asked for.
    void wait()
    {
        std::unique_lock lock(_mutex);
        _wake.wait(lock, [this] { return _requested.load(); });
    }

    // At most `duration`; whether a stop was asked for.
    bool wait_for(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(_mutex);
        return _wake.wait_for(lock, duration, [this] { return _requested.load(); });
    }

private:
    std::atomic<bool> _requested { false };
    std::mutex _mutex; // pairs with _wake, so that a request cannot slip between a wait's test and its sleep
    std::condition_variable _wake;
};

} // namespace corvane
