// Starting a task from a slot: on a later turn of the loop, with whatever it throws caught and logged, and not at
// all once its context is gone.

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

    void logs_what_the_task_throws_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("before the first wait") << 0 << "任务异常 | sample | at once";
        QTest::newRow("after a wait") << 1 << "任务异常 | sample | after a wait";
        QTest::newRow("while making the task") << 2 << "任务异常 | sample | no task";
    }
    void logs_what_the_task_throws()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        LogCapture log;
        QObject context;
        spawn(&context, "sample", [kind]() -> QCoro::Task<> {
            if (kind == 2)
                throw std::runtime_error("no task");
            return kind == 0 ? throw_at_once() : throw_after_a_wait();
        });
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
