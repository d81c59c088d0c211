// The coroutine mutex: taken at once when free, handed on in the order the waiters came, released on every way out
// of the holder (an error too), and alive for as long as a holder or a waiter needs it.

#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/shell/async_mutex.h"

using namespace corvane;

namespace {

// A gate that a holder waits at until the test opens it.
struct Gate {
    bool open = false;
};

QCoro::Task<> wait_at(std::shared_ptr<Gate> gate)
{
    while (!gate->open)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

// Takes the mutex, notes `name` and waits at the gate (when given) while holding it; throws after the gate when
// `fail` is set.
QCoro::Task<> hold(std::shared_ptr<AsyncMutex> mutex, std::vector<std::string>* order, std::string name,
    std::shared_ptr<Gate> gate, bool fail)
{
    AsyncMutex::Acquire acquiring = mutex->lock();
    const AsyncMutex::Lock held = co_await acquiring;
    order->push_back(name);
    if (gate) {
        QCoro::Task<> waiting = wait_at(gate);
        co_await std::move(waiting);
    }
    if (fail)
        throw std::runtime_error("the holder failed");
}

QCoro::Task<> guarded(QCoro::Task<> task, int* ended, int* failed)
{
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        ++*failed;
    }
    ++*ended;
}

struct Run {
    int ended = 0;
    int failed = 0;
    void start(QCoro::Task<> task) { QCoro::Task<> watched = guarded(std::move(task), &ended, &failed); }
};

} // namespace

class TestAsyncMutex : public QObject {
    Q_OBJECT

private slots:
    // Free: taken without suspending; released when the Lock goes, so the next one is taken at once too.
    void free_mutex_is_taken_at_once()
    {
        const auto mutex = AsyncMutex::create();
        std::vector<std::string> order;
        Run run;
        run.start(hold(mutex, &order, "a", nullptr, false));
        QCOMPARE(order, std::vector<std::string> { "a" });
        QCOMPARE(run.ended, 1);
        QVERIFY(!mutex->is_locked());
        run.start(hold(mutex, &order, "b", nullptr, false));
        QCOMPARE(run.ended, 2);
    }

    // Waiters get the mutex in the order they came, one at a time.
    void waiters_in_order()
    {
        const auto mutex = AsyncMutex::create();
        std::vector<std::string> order;
        auto first_gate = std::make_shared<Gate>();
        auto second_gate = std::make_shared<Gate>();
        Run run;
        run.start(hold(mutex, &order, "first", first_gate, false));
        run.start(hold(mutex, &order, "second", second_gate, false));
        run.start(hold(mutex, &order, "third", nullptr, false));
        QCOMPARE(order, std::vector<std::string> { "first" });
        QCOMPARE(mutex->waiting(), std::size_t(2));

        first_gate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(2), 10000);
        // Held by "second": a newcomer queues behind "third".
        run.start(hold(mutex, &order, "fourth", nullptr, false));
        QCOMPARE(order, (std::vector<std::string> { "first", "second" }));
        second_gate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(run.ended, 4, 10000);
        QCOMPARE(order, (std::vector<std::string> { "first", "second", "third", "fourth" }));
        QVERIFY(!mutex->is_locked());
        QCOMPARE(mutex->waiting(), std::size_t(0));
    }

    // A release hands the mutex to the first waiter at once, though the waiter runs only on a later turn: a
    // newcomer in between queues behind it.
    void newcomer_queues_behind_the_handed_on()
    {
        const auto mutex = AsyncMutex::create();
        std::vector<std::string> order;
        Run run;
        AsyncMutex::Acquire acquiring = mutex->lock();
        QVERIFY(acquiring.await_ready());
        AsyncMutex::Lock held = acquiring.await_resume();
        run.start(hold(mutex, &order, "waiter", nullptr, false));
        held.unlock();
        QVERIFY(mutex->is_locked());
        QVERIFY(order.empty());
        run.start(hold(mutex, &order, "newcomer", nullptr, false));
        QVERIFY(order.empty());
        QTRY_COMPARE_WITH_TIMEOUT(run.ended, 2, 10000);
        QCOMPARE(order, (std::vector<std::string> { "waiter", "newcomer" }));
    }

    // A holder that fails releases the mutex on its way out; the waiter goes on.
    void released_on_error()
    {
        const auto mutex = AsyncMutex::create();
        std::vector<std::string> order;
        auto gate = std::make_shared<Gate>();
        Run run;
        run.start(hold(mutex, &order, "failing", gate, true));
        run.start(hold(mutex, &order, "next", nullptr, false));
        gate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(run.ended, 2, 10000);
        QCOMPARE(run.failed, 1);
        QCOMPARE(order, (std::vector<std::string> { "failing", "next" }));
        QVERIFY(!mutex->is_locked());
    }

    // The owner may drop the mutex while it is held and waited for: the holder and the waiter keep it alive.
    void outlives_its_owner()
    {
        auto mutex = AsyncMutex::create();
        const std::weak_ptr<AsyncMutex> watch = mutex;
        std::vector<std::string> order;
        auto gate = std::make_shared<Gate>();
        Run run;
        run.start(hold(mutex, &order, "holder", gate, false));
        run.start(hold(mutex, &order, "waiter", nullptr, false));
        mutex.reset();
        QVERIFY(!watch.expired());
        gate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(run.ended, 2, 10000);
        QCOMPARE(order, (std::vector<std::string> { "holder", "waiter" }));
        QVERIFY(watch.expired());
    }

    // A Lock moved on holds the mutex; the one it came from holds nothing; unlock() releases early.
    void moved_and_early_release()
    {
        const auto mutex = AsyncMutex::create();
        AsyncMutex::Acquire acquiring = mutex->lock();
        QVERIFY(acquiring.await_ready());
        AsyncMutex::Lock first = acquiring.await_resume();
        AsyncMutex::Lock moved = std::move(first);
        QVERIFY(!first.owns_lock());
        QVERIFY(moved.owns_lock());
        QVERIFY(mutex->is_locked());
        moved.unlock();
        QVERIFY(!mutex->is_locked());
        moved.unlock();
        QVERIFY(!mutex->is_locked());
    }
};

QTEST_MAIN(TestAsyncMutex)
#include "test_async_mutex.moc"
