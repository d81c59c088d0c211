// Starting a task from a slot: at once or on a later turn of the loop, with whatever it throws caught and logged,
// and a deferred one not at all once its context is gone.

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <memory>
#include <stdexcept>

#include "support/log_capture.h"
#include "ui/shell/spawn.h"

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> set_flag(bool* flag)
{
    *flag = true;
    co_return;
}

QCoro::Task<> flags_around_a_wait(bool* before, bool* after)
{
    *before = true;
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    *after = true;
}

QCoro::Task<> throw_at_once()
{
    throw std::runtime_error("at once");
    co_return;
}

QCoro::Task<> throw_after_a_wait()
{
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    throw std::runtime_error("after a wait");
}

} // namespace

class TestSpawn : public QObject {
    Q_OBJECT

private slots:
    void runs_on_a_later_turn()
    {
        QObject context;
        bool ran = false;
        spawn(&context, "flag", [&ran] { return set_flag(&ran); });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void starts_at_once()
    {
        // Runs up to its first wait before start_task returns, and finishes later.
        bool before_the_wait = false;
        bool after_the_wait = false;
        start_task("flag", [&] { return flags_around_a_wait(&before_the_wait, &after_the_wait); });
        QVERIFY(before_the_wait);
        QVERIFY(!after_the_wait);
        QTRY_VERIFY(after_the_wait);
    }

    void logs_what_the_task_throws_data()
    {
        QTest::addColumn<bool>("at_once");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        for (const bool at_once : { false, true }) {
            const char* const how = at_once ? "started at once, " : "deferred, ";
            QTest::addRow("%sbefore the first wait", how) << at_once << 0 << "任务异常 | sample | at once";
            QTest::addRow("%safter a wait", how) << at_once << 1 << "任务异常 | sample | after a wait";
            QTest::addRow("%swhile making the task", how) << at_once << 2 << "任务异常 | sample | no task";
        }
    }
    void logs_what_the_task_throws()
    {
        QFETCH(bool, at_once);
        QFETCH(int, kind);
        QFETCH(QString, message);
        LogCapture log;
        QObject context;
        const auto make_task = [kind]() -> QCoro::Task<> {
            if (kind == 2)
                throw std::runtime_error("no task");
            return kind == 0 ? throw_at_once() : throw_after_a_wait();
        };
        if (at_once) {
            start_task("sample", make_task);
            // What the task throws before its first wait is logged before start_task returns.
            if (kind != 1)
                QVERIFY(log.contains(message));
        } else {
            spawn(&context, "sample", make_task);
        }
        QTRY_VERIFY(log.contains(message));
    }

    void nothing_once_the_context_is_gone()
    {
        auto context = std::make_unique<QObject>();
        bool ran = false;
        spawn(context.get(), "flag", [&ran] { return set_flag(&ran); });
        context.reset();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestSpawn)
#include "test_spawn.moc"
