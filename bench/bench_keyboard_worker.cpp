// Hotkey latency: from a key-down handed to the worker's callback to `action_triggered` being emitted, and to
// the callback's return (both signals posted to a receiver on the main thread, as the main window has them).
// The callback runs for every key of the desktop, so both should stay far below 50 microseconds.
//
// Usage: bench_keyboard_worker [chords]   (default 100000)
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "core/keyboard_worker.h"
#include "platform/scripted_key_hook.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    double median;
    double p99;
    double max;
};

Stats stats_of(std::vector<double> samples)
{
    return { bench::median(samples), bench::percentile(samples, 0.99), bench::percentile(samples, 1.0) };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int chords = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    auto hook = std::make_shared<ScriptedKeyHook>();
    KeyboardWorker worker(hook);
    QObject receiver;
    long received_actions = 0;
    QObject::connect(
        &worker, &KeyboardWorker::action_triggered, &receiver, [&](const QString&) { ++received_actions; });
    QObject::connect(&worker, &KeyboardWorker::log_message, &receiver, [](const QString&, const QString&) {});
    Clock::time_point emitted;
    QObject::connect(
        &worker, &KeyboardWorker::action_triggered, &worker, [&](const QString&) { emitted = Clock::now(); },
        Qt::DirectConnection);

    worker.start();
    while (!hook->is_installed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> to_emit;
    std::vector<double> to_return;
    to_emit.reserve(std::size_t(chords));
    to_return.reserve(std::size_t(chords));

    // This thread plays the hook's thread; the main thread runs the event loop that receives the signals.
    std::thread keys([&] {
        static const char* const seconds[] = { "f14", "f15", "f17" }; // open_long, open_short, execute_combo
        for (int i = 0; i < chords; ++i) {
            const char* second = seconds[i % 3];
            hook->press("f13");
            const Clock::time_point start = Clock::now();
            hook->press(second);
            const Clock::time_point end = Clock::now();
            to_emit.push_back(std::chrono::duration<double, std::micro>(emitted - start).count());
            to_return.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            hook->release(second);
            hook->release("f13");
        }
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    keys.join();
    worker.stop();
    QCoreApplication::processEvents();

    const Stats emit_stats = stats_of(to_emit);
    const Stats return_stats = stats_of(to_return);
    std::printf("chords: %d (actions received on the main thread: %ld)\n", chords, received_actions);
    std::printf("key-down -> action_triggered emitted: median %.2f us, p99 %.2f us, max %.2f us\n", emit_stats.median,
        emit_stats.p99, emit_stats.max);
    std::printf("key-down -> callback returned:        median %.2f us, p99 %.2f us, max %.2f us\n", return_stats.median,
        return_stats.p99, return_stats.max);
    return received_actions == chords ? 0 : 1;
}
