// The connection's owner: the order in which it stops its objects, the closes at shutdown, the generations, and
// a worker thread that does not end within its stop's wait.

#include <QCoreApplication>
#include <QTest>

#include <QCoro/QCoroTask>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/session.h"
#include "platform/scripted_key_hook.h"
#include "support/log_capture.h"
#include "support/text_list.h"
#include "utils/config.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// A key hook whose removal waits until the test releases it: the hotkey thread then outlives its stop's wait.
class StallingKeyHook : public KeyHook {
public:
    void install(KeyCallback) override { }
    void remove_all() override
    {
        std::unique_lock lock(_mutex);
        _wake.wait(lock, [this] { return _released; });
    }
    void release()
    {
        {
            std::lock_guard lock(_mutex);
            _released = true;
        }
        _wake.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _released = false;
};

std::shared_ptr<const OKXConfig> test_config()
{
    auto config = std::make_shared<OKXConfig>();
    config->rest_url = "http://127.0.0.1:9";
    return config;
}

// The messages that tell the stops and closes apart, in the order they were logged.
QStringList stop_lines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& message : log.messages())
        if (message.startsWith(QLatin1String("stopped: ")) || message.contains(QStringLiteral("组合单管理器停止"))
            || message.contains(QStringLiteral("REST客户端已关闭")))
            lines << message;
    return lines;
}

struct Connection {
    std::shared_ptr<api::OKXRestClient> okx_client;
    std::shared_ptr<api::OKXSpotRestClient> spot_client;
    std::shared_ptr<ComboOrderManagerV2> combo_manager;
    std::shared_ptr<SpotComboOrderManager> spot_combo_manager;
    std::shared_ptr<DataRefreshWorker> data_worker;
    std::shared_ptr<KeyboardWorker> keyboard_worker;
};

// Every connection object, started where it runs a thread, installed into `session`.  Each stop is logged.
Connection install_all(Session& session)
{
    const auto config = test_config();
    Connection c;
    c.okx_client = std::make_shared<api::OKXRestClient>(config);
    c.spot_client = std::make_shared<api::OKXSpotRestClient>(config);
    c.combo_manager = std::make_shared<ComboOrderManagerV2>(config, c.okx_client);
    c.spot_combo_manager = std::make_shared<SpotComboOrderManager>(config, c.spot_client);
    c.data_worker = std::make_shared<DataRefreshWorker>(nlohmann::ordered_json::object());
    c.keyboard_worker = session.make_keyboard_worker();
    for (ComboOrderManagerBase* manager : { static_cast<ComboOrderManagerBase*>(c.combo_manager.get()),
             static_cast<ComboOrderManagerBase*>(c.spot_combo_manager.get()) })
        QObject::connect(manager, &ComboOrderManagerBase::log_message,
            [](const QString& message, const QString&) { LOG_INFO("{}", message.toStdString()); });
    // finished is emitted on the worker's thread before its stop returns.
    QObject::connect(c.keyboard_worker.get(), &QThread::finished, [] { LOG_INFO("stopped: keyboard_worker"); });
    QObject::connect(c.data_worker.get(), &QThread::finished, [] { LOG_INFO("stopped: data_worker"); });
    c.combo_manager->start();
    c.spot_combo_manager->start();
    c.data_worker->start();
    c.keyboard_worker->start();
    session.set_okx_client(c.okx_client);
    session.set_spot_client(c.spot_client);
    session.set_combo_manager(c.combo_manager);
    session.set_spot_combo_manager(c.spot_combo_manager);
    session.set_data_worker(c.data_worker);
    session.set_keyboard_worker(c.keyboard_worker);
    return c;
}

bool all_dropped(const Session& s)
{
    return !s.okx_client() && !s.spot_client() && !s.combo_manager() && !s.spot_combo_manager() && !s.data_worker()
        && !s.keyboard_worker();
}

const QStringList stop_order
    = texts({ "stopped: keyboard_worker", "stopped: data_worker", "🛑 组合单管理器停止",
        "🛑 现货组合单管理器停止", "OKX REST客户端已关闭", "OKX 现货 REST客户端已关闭" });

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void disconnect_stops_in_order()
    {
        LogCapture log;
        Session session([] { return std::make_shared<ScriptedKeyHook>(); });
        std::weak_ptr<KeyboardWorker> keyboard;
        std::weak_ptr<DataRefreshWorker> data;
        {
            Connection c = install_all(session);
            keyboard = c.keyboard_worker;
            data = c.data_worker;
        }
        session.set_connected(true);
        const std::uint64_t before = session.generation();

        QCoro::waitFor(session.disconnect());
        QCOMPARE(stop_lines(log), stop_order);
        QVERIFY(all_dropped(session));
        QVERIFY(keyboard.expired());
        QVERIFY(data.expired());
        QVERIFY(!session.is_connected());
        QVERIFY(!session.is_current(before));
        QVERIFY(!session.is_closing());
        QCOMPARE(session.retired_count(), 0);
    }

    // Nothing set: nothing to stop, and the disconnect still ends the generation.
    void disconnect_without_connection()
    {
        Session session;
        const std::uint64_t generation = session.begin_generation();
        QCoro::waitFor(session.disconnect());
        QVERIFY(!session.is_current(generation));
        QVERIFY(all_dropped(session));
    }

    // The window's close: the same order, the clients closed before shutdown returns, and no generation is
    // current afterwards.
    void shutdown_closes_at_once()
    {
        LogCapture log;
        Session session([] { return std::make_shared<ScriptedKeyHook>(); });
        install_all(session);
        const std::uint64_t generation = session.generation();
        session.shutdown();
        QCOMPARE(stop_lines(log), stop_order);
        QVERIFY(all_dropped(session));
        QVERIFY(session.is_closing());
        QVERIFY(!session.is_current(generation));
        QVERIFY(!session.is_current(session.generation()));
    }

    void generations()
    {
        Session session;
        const std::uint64_t first = session.begin_generation();
        QVERIFY(session.is_current(first));
        const std::uint64_t second = session.begin_generation();
        QVERIFY(second > first);
        QVERIFY(!session.is_current(first));
        QVERIFY(session.is_current(second));
    }

    // A replaced worker is stopped before the session lets it go.
    void replacing_stops_the_old_worker()
    {
        Session session([] { return std::make_shared<ScriptedKeyHook>(); });
        auto first = session.make_keyboard_worker();
        first->start();
        QTRY_VERIFY(first->isRunning());
        session.set_keyboard_worker(first);
        session.set_keyboard_worker(session.make_keyboard_worker());
        QVERIFY(first->isFinished());
        QVERIFY(session.keyboard_worker() != first);
    }

    // A hotkey thread that outlives its stop's wait is kept, alive and unconnected, until it ends; then the
    // session lets it go.
    void keeps_a_thread_that_did_not_stop()
    {
        LogCapture log;
        auto hook = std::make_shared<StallingKeyHook>();
        Session session([hook] { return hook; });
        std::weak_ptr<KeyboardWorker> watched;
        {
            auto worker = session.make_keyboard_worker();
            worker->start();
            QTRY_VERIFY(worker->isRunning());
            session.set_keyboard_worker(worker);
            watched = worker;
        }
        QCoro::waitFor(session.disconnect());
        QVERIFY(!session.keyboard_worker());
        QCOMPARE(session.retired_count(), 1);
        const auto kept = watched.lock();
        QVERIFY(kept);
        QVERIFY(kept->isRunning());
        QVERIFY(log.contains(QStringLiteral("线程未在等待时间内结束，保留至其结束: corvane::KeyboardWorker")));

        hook->release();
        QTRY_COMPARE_WITH_TIMEOUT(session.retired_count(), 0, 10000);
        QVERIFY(kept->isFinished());
        QCOMPARE(kept.use_count(), 1L); // only the test holds it now
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
