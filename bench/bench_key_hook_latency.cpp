// Global hotkey latency on a real X display: chords sent through XTEST to a display where no window has the
// focus, measured from the chord's second key-down leaving this program to `action_triggered` being emitted
// by the worker on the X11 hook's thread.  No client receives those keys, so nothing but the hook itself makes
// the server hand the recorded keys over: this is the worst case of the desktop.  Goal: every chord within 50 ms.
// Then the CPU time of this process and of a local X server while the hook is installed and nobody types.
//
// Usage: bench_key_hook_latency [chords] [idle seconds]   (default 100 and 10; needs DISPLAY)
//   tests/support/with-xvfb.sh --stock-keymap build/bench/bench/bench_key_hook_latency
#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "core/keyboard_worker.h"
#include "support/observed_key_hook.h"
#include "support/xtest_keys.h"

using namespace corvane;
using bench::percentile;
using Clock = std::chrono::steady_clock;

namespace {

// The X key codes of F13 and F14, "open_long" in the default table.
constexpr unsigned f13 = 191;
constexpr unsigned f14 = 192;
constexpr auto hold = std::chrono::milliseconds(120);
constexpr auto action_wait = std::chrono::seconds(3);

// Actions as they are emitted, on the hook's thread.
class Actions {
public:
    void record()
    {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(_mutex);
            _last = now;
            ++_count;
        }
        _changed.notify_all();
    }
    long count()
    {
        std::lock_guard lock(_mutex);
        return _count;
    }
    // The time of the action after the first `before`, or nothing when none came until `deadline`.
    bool wait_beyond(long before, Clock::time_point deadline, Clock::time_point& at)
    {
        std::unique_lock lock(_mutex);
        if (!_changed.wait_until(lock, deadline, [&] { return _count > before; }))
            return false;
        at = _last;
        return true;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    Clock::time_point _last;
    long _count = 0;
};

double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int chords = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int idle_seconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;

    test::XTestKeys keys;
    std::string error;
    if (!keys.open(error)) {
        std::fprintf(stderr, "bench_key_hook_latency: %s\n", error.c_str());
        return 2;
    }
    keys.focus_nothing();

    auto hook = std::make_shared<test::ObservedHook>();
    KeyboardWorker worker(hook);
    Actions actions;
    std::atomic<bool> failed { false };
    QObject::connect(
        &worker, &KeyboardWorker::action_triggered, &worker, [&](const QString&) { actions.record(); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &KeyboardWorker::log_message, &worker,
        [&](const QString&, const QString& level) {
            if (level == QLatin1String("ERROR"))
                failed = true;
        },
        Qt::DirectConnection);
    worker.start();
    while (!hook->installed && !failed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (failed) {
        std::fprintf(stderr, "bench_key_hook_latency: the key hook could not be installed\n");
        return 2;
    }

    // Pauses between chords of random length, so that chords fall at every phase of whatever wakes the server.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(20, 120);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < chords; ++i) {
        const long before = actions.count();
        keys.press(f13);
        const Clock::time_point sent = Clock::now();
        keys.press(f14);
        // A chord is held about as long as a hand holds it, then released whether or not it has fired yet.
        Clock::time_point fired;
        bool fired_in_time = actions.wait_beyond(before, sent + hold, fired);
        keys.release(f14);
        keys.release(f13);
        if (!fired_in_time)
            fired_in_time = actions.wait_beyond(before, sent + action_wait, fired);
        if (fired_in_time) {
            latencies.push_back(std::chrono::duration<double, std::milli>(fired - sent).count());
        } else {
            // Make the server hand the chord over now, so that it is not taken for the next chord's action.
            ++missed;
            latencies.push_back(std::numeric_limits<double>::infinity());
            keys.round_trip();
            if (!actions.wait_beyond(before, Clock::now() + action_wait, fired)) {
                std::fprintf(stderr, "bench_key_hook_latency: chord %d never fired\n", i + 1);
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }

    // Whatever the hook does to keep keys on time, it does it while nobody types.
    const double cpu_before = cpu_seconds();
    const double server_before = keys.server_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double idle_cpu = cpu_seconds() - cpu_before;
    const double server_after = keys.server_cpu_seconds();

    worker.stop();

    // A chord that did not fire within the wait counts as infinitely late.
    const auto shown = [](double ms) {
        char text[32];
        if (std::isinf(ms))
            std::snprintf(text, sizeof text, "over %lld s", static_cast<long long>(action_wait.count()));
        else
            std::snprintf(text, sizeof text, "%.2f ms", ms);
        return std::string(text);
    };
    const auto within = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms <= 50.0; });
    std::printf("chords: %d; not fired within %lld s (then handed over by a round trip of this program): %d\n", chords,
        static_cast<long long>(action_wait.count()), missed);
    std::printf("key-down -> action_triggered: p50 %s, p99 %s, max %s; within 50 ms: %lld of %d\n",
        shown(percentile(latencies, 0.5)).c_str(), shown(percentile(latencies, 0.99)).c_str(),
        shown(percentile(latencies, 1.0)).c_str(), static_cast<long long>(within), chords);
    if (idle_seconds > 0) {
        std::printf("idle with the hook installed (%d s): this process %.2f ms CPU per second", idle_seconds,
            idle_cpu * 1000.0 / idle_seconds);
        if (server_before >= 0 && server_after >= 0)
            std::printf(", the X server %.2f ms per second", (server_after - server_before) * 1000.0 / idle_seconds);
        std::printf("\n");
    }
    return within == chords ? 0 : 1;
}
