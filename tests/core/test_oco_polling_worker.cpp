/*
 * Runs the OCO polling thread against a fake exchange and checks what it reports for pairs of
 * orders in given states. A test places two orders in the fake, sets their states, joins them in a
 * combo and hands it to a poller, whose cycles query both legs and emit triggers, completions,
 * errors and log lines into a SignalRecorder. The recorder must watch the poller before pairs are
 * added or the thread starts, or early lines are lost. All tests share one fixture, and the
 * request log is cleared before each test.
 */
#include <QtTest>

#include <limits>

#include "core/oco_polling_worker.h"
#include "platform/curl_global.h"
#include "support/rest_fixture.h"
#include "support/signal_recorder.h"

using namespace corvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A cycle's pause of 3 s becomes 30 slices of 1 ms; the client keeps the program's time-out (seconds, however
// busy the machine).
const PollerOptions fast { .slice = 1ms, .stop_wait = 5000ms };

} // namespace

// Clearing the requests is the only reset between tests, so each test places new orders and works
// with the ids it gets back.
class TestOcoPollingWorker : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::RestFixture> _fx;
    // Points into the fixture owned by _fx, so it may be used only between initTestCase() and
    // cleanupTestCase().
    test::FakeOkx* _fake = nullptr;

    std::shared_ptr<const OKXConfig> config() const { return _fx->config; }

    // Returns the id the fake gave the order. The sell is priced at 70000 and the buy at 60000,
    // the two sides of an OCO pair.
    std::string limit_order(const std::string& side, const std::string& inst_id = "BTC-USDT-SWAP")
    {
        return _fake->add_order({ { "instId", inst_id }, { "tdMode", "cross" }, { "side", side },
            { "ordType", "limit" }, { "sz", "1" }, { "px", side == "sell" ? "70000" : "60000" } });
    }

    // The sell order is leg 1 and the buy order leg 2, which is what 订单1 and 订单2 mean in the
    // expected log lines.
    ComboOrderPtr pair(
        const std::string& sell_id, const std::string& buy_id, const std::string& inst_id = "BTC-USDT-SWAP")
    {
        return std::make_shared<ComboOrder>(ComboOrder { .combo_id = "oco_" + sell_id + "_" + buy_id,
            .combo_type = ComboOrderType::OCO,
            .inst_id = inst_id,
            .order1_id = sell_id,
            .order2_id = buy_id });
    }

private slots:
    void initTestCase()
    {
        // libcurl's global set-up comes before the fixture and before any polling thread exists.
        platform::ensure_curl_global_init();
        _fx = std::make_unique<test::RestFixture>();
        _fake = &_fx->fake;
    }
    // Qt Test calls this before each data row as well, so request counts and positions start from
    // zero in every row.
    void init() { _fake->clear_requests(); }
    void cleanupTestCase() { _fx.reset(); }

    void decision_table_data()
    {
        QTest::addColumn<QString>("state1");
        QTest::addColumn<QString>("state2");
        QTest::addColumn<QString>("report"); // "trigger", "completed" or "none"
        QTest::addColumn<QString>("text"); // the trigger's log line (before the instrument) or the reason
        QTest::addColumn<int>("ended_leg");

        QTest::newRow("both live") << u"live"_s << u"live"_s << u"none"_s << u""_s << 0;
        // One leg has ended and the other is still open: the trigger names the ended leg and asks
        // for the other to be cancelled.
        QTest::newRow("leg 1 filled") << u"filled"_s << u"live"_s << u"trigger"_s
                                      << u"🎯 OCO 触发 | 订单1 已成交，撤销订单2 | "_s << 1;
        // A partial fill is enough to trigger; the poller does not wait for the leg to fill
        // completely.
        QTest::newRow("leg 2 partly filled")
            << u"live"_s << u"partially_filled"_s << u"trigger"_s << u"🎯 OCO 触发 | 订单2 已成交，撤销订单1 | "_s << 2;
        // When both legs qualify, leg 1 is taken as the ended one and leg 2 is to be cancelled.
        QTest::newRow("both partly filled") << u"partially_filled"_s << u"partially_filled"_s << u"trigger"_s
                                            << u"🎯 OCO 触发 | 订单1 已成交，撤销订单2 | "_s << 1;
        // A cancelled leg 1 also goes before a partly filled leg 2: the order of the legs decides,
        // not the kind of ending.
        QTest::newRow("leg 1 cancelled, leg 2 partly filled") << u"canceled"_s << u"partially_filled"_s << u"trigger"_s
                                                              << u"🎯 OCO 触发 | 订单1 已撤销，撤销订单2 | "_s << 1;
        QTest::newRow("leg 2 cancelled") << u"live"_s << u"canceled"_s << u"trigger"_s
                                         << u"🎯 OCO 触发 | 订单2 已撤销，撤销订单1 | "_s << 2;
        // Both legs are final, so nothing is left to cancel and the pair is reported as completed
        // instead of triggered.
        QTest::newRow("filled and cancelled")
            << u"filled"_s << u"canceled"_s << u"completed"_s << u"订单1=filled, 订单2=canceled"_s << 0;
        QTest::newRow("both cancelled") << u"canceled"_s << u"canceled"_s << u"completed"_s
                                        << u"订单1=canceled, 订单2=canceled"_s << 0;
        QTest::newRow("both filled") << u"filled"_s << u"filled"_s << u"completed"_s << u"订单1=filled, 订单2=filled"_s
                                     << 0;
        // With one state unknown the poller decides nothing, even though the other leg is filled.
        QTest::newRow("leg 1 unknown to the exchange") << u"unknown"_s << u"filled"_s << u"none"_s << u""_s << 0;
    }

    void decision_table()
    {
        QFETCH(QString, state1);
        QFETCH(QString, state2);
        QFETCH(QString, report);
        QFETCH(QString, text);
        QFETCH(int, ended_leg);

        // "unknown": an order id the exchange does not know answers with an error code.
        const std::string leg1 = state1 == u"unknown"_s ? std::string("404404") : limit_order("sell");
        const std::string leg2 = limit_order("buy");
        if (state1 != u"unknown"_s)
            QVERIFY(_fake->set_order_state(leg1, state1.toStdString()));
        QVERIFY(_fake->set_order_state(leg2, state2.toStdString()));
        const ComboOrderPtr combo = pair(leg1, leg2);

        SignalRecorder recorder;
        const PollerPtr poller = make_shared_poller(config(), fast);
        recorder.watch(poller.get());
        // Added before start(), so the very first cycle already has the pair to check.
        poller->add_oco_pair(combo);
        poller->start();
        QTRY_VERIFY(recorder.has_log(u"📊 OCO 状态"_s));
        poller->stop(); // the cycle under way finishes its pair first
        // Counting starts only after the thread's closing line has arrived, so that reports from
        // the last cycle are not still on their way.
        QTRY_VERIFY(recorder.has_log(u"🛑 OCO 轮询线程停止"_s));

        // Several cycles may have run before the stop; the first state line is enough because the
        // states do not change.
        QCOMPARE(recorder.logs_starting(u"📊 OCO 状态"_s).front(),
            u"📊 OCO 状态 | 订单1: "_s + state1 + u" | 订单2: "_s + state2);
        const QString combo_id = QString::fromStdString(combo->combo_id);
        const QString id1 = QString::fromStdString(leg1), id2 = QString::fromStdString(leg2);
        const int triggers = recorder.count(u"oco_triggered"_s);
        const int completions = recorder.count(u"combo_completed"_s);
        QCOMPARE(recorder.count(u"order_status_changed"_s), 0);
        if (report == u"trigger"_s) {
            // At least one rather than exactly one, because the trigger repeats in each cycle that
            // runs before the stop.
            QVERIFY(triggers >= 1 && completions == 0);
            // The arguments are combo id, ended leg, leg to cancel and instrument, so the two
            // order ids swap places when leg 2 is the one that ended.
            const QStringList expected = ended_leg == 1 ? QStringList { combo_id, id1, id2, u"BTC-USDT-SWAP"_s }
                                                        : QStringList { combo_id, id2, id1, u"BTC-USDT-SWAP"_s };
            QCOMPARE(recorder.of(u"oco_triggered"_s).front(), expected);
            QVERIFY(recorder.logs_with_level().contains(u"WARNING: "_s + text + u"BTC-USDT-SWAP"_s));
        } else if (report == u"completed"_s) {
            QVERIFY(completions >= 1 && triggers == 0);
            QCOMPARE(recorder.of(u"combo_completed"_s).front(), (QStringList { combo_id, text }));
            QVERIFY(!recorder.has_log(u"🎯"_s));
        } else {
            QCOMPARE(triggers + completions, 0);
            QVERIFY(!recorder.has_log(u"🎯"_s));
        }
    }

    void empty_table_makes_no_query()
    {
        SignalRecorder recorder;
        const PollerPtr poller = make_shared_poller(config(), fast);
        recorder.watch(poller.get());
        poller->start();
        // Two lines mean that a second cycle began, so the loop keeps going with nothing to check.
        QTRY_VERIFY(recorder.logs_starting(u"🔍"_s).size() >= 2);
        poller->stop();
        QCOMPARE(recorder.logs_with_level().first(), QString(u"INFO: 🔄 OCO 轮询线程启动"_s));
        QCOMPARE(recorder.logs_with_level().at(1), QString(u"DEBUG: 🔍 轮询：当前没有活跃的 OCO 对"_s));
        QCOMPARE(_fake->request_count("GET", "/api/v5/trade/order"), size_t(0));
    }

    void failed_query_reports_the_pair_and_the_cycle_goes_on()
    {
        const std::string a1 = limit_order("sell"), a2 = limit_order("buy");
        const std::string b1 = limit_order("sell", "ETH-USDT-SWAP"), b2 = limit_order("buy", "ETH-USDT-SWAP");
        // Only the second pair has something to report, so a trigger proves that the cycle got
        // past the failure of the first.
        QVERIFY(_fake->set_order_state(b1, "filled"));
        const ComboOrderPtr first = pair(a1, a2);
        const ComboOrderPtr second = pair(b1, b2, "ETH-USDT-SWAP");
        _fake->drop_next("GET", "/api/v5/trade/order"); // the first pair's first leg, once

        SignalRecorder recorder;
        const PollerPtr poller = make_shared_poller(config(), fast);
        recorder.watch(poller.get());
        poller->add_oco_pair(first);
        poller->add_oco_pair(second);
        poller->start();
        QTRY_VERIFY(recorder.count(u"oco_triggered"_s) >= 1);
        poller->stop();

        const QStringList logs = recorder.logs();
        // The log starts with one line for each added pair, then the start line, then the first
        // cycle's line: positions 0 to 3. Ids are cut to eight characters, "oco_" and the first
        // four of the sell order's id.
        QCOMPARE(logs.at(1),
            QString(u"📌 添加 OCO 对 | "_s) + QString::fromStdString(second->combo_id).left(8)
                + u"... | ETH-USDT-SWAP"_s);
        QCOMPARE(logs.at(3), QString(u"🔍 轮询检查 2 个 OCO 对"_s));
        const auto errors = recorder.of(u"error_occurred"_s);
        QCOMPARE(errors.front().at(0), QString::fromStdString(first->combo_id));
        QVERIFY(recorder.has_log(u"检查 OCO 对失败 "_s + QString::fromStdString(first->combo_id).left(8) + u"...: "_s));
        // The failed pair's second leg was not asked for; the next pair was checked in the same cycle.
        const auto sent = _fake->requests_to("GET", "/api/v5/trade/order");
        // Position 0 is the dropped query for a1. Finding b1 next, not a2, shows that the rest of
        // the failed pair was skipped.
        QCOMPARE(sent.at(1).param("ordId").value_or(""), b1);
        QCOMPARE(recorder.of(u"oco_triggered"_s).front().at(0), QString::fromStdString(second->combo_id));
    }

    void a_lasting_trigger_is_reported_every_cycle()
    {
        const std::string leg1 = limit_order("sell"), leg2 = limit_order("buy");
        QVERIFY(_fake->set_order_state(leg1, "filled"));
        SignalRecorder recorder;
        const PollerPtr poller = make_shared_poller(config(), fast);
        recorder.watch(poller.get());
        poller->add_oco_pair(pair(leg1, leg2));
        poller->start();
        // Reporting a trigger does not take the pair out of the table, so a receiver must expect
        // the same trigger more than once.
        QTRY_VERIFY(recorder.count(u"oco_triggered"_s) >= 3);
        poller->stop();
        const auto triggers = recorder.of(u"oco_triggered"_s);
        QCOMPARE(triggers.at(2), triggers.at(0));
    }

    void settings_and_table_lines()
    {
        SignalRecorder recorder;
        const PollerPtr poller = make_shared_poller(config(), fast);
        recorder.watch(poller.get());
        // An interval of 0 is raised to 1 second, as the first expected line shows.
        poller->set_interval(0);
        poller->set_interval(10);
        poller->set_enabled(false);
        // Removing an id that was never added is logged just like a real removal; "oco_neve" is
        // its first eight characters.
        poller->remove_oco_pair("oco_never_added");
        QCOMPARE(recorder.logs_with_level(),
            (QStringList { u"INFO: 轮询间隔设置为 1 秒"_s, u"INFO: 轮询间隔设置为 10 秒"_s, u"INFO: 轮询已禁用"_s,
                u"INFO: 🗑️ 移除 OCO 对 | oco_neve..."_s }));

        // Disabled: the loop only pauses.  Enabled again: the next cycle checks the pair.
        poller->set_interval(1);
        const std::string leg1 = limit_order("sell"), leg2 = limit_order("buy");
        poller->add_oco_pair(pair(leg1, leg2));
        poller->start();
        QTRY_VERIFY(recorder.has_log(u"🔄 OCO 轮询线程启动"_s));
        // Long enough for several pauses: with these options 3 s takes about 30 ms, so the 1 s
        // interval takes about 10 ms.
        QTest::qWait(50);
        QCOMPARE(_fake->request_count("GET", "/api/v5/trade/order"), size_t(0));
        QVERIFY(!recorder.has_log(u"🔍"_s));
        poller->set_enabled(true);
        QTRY_VERIFY(recorder.has_log(u"📊 OCO 状态"_s));
        poller->stop();
        QVERIFY(recorder.logs().contains(u"轮询已启用"_s));
        // Disabling, enabling and stopping leave the table alone, so the pair is still there.
        QCOMPARE(poller->get_oco_pairs().size(), size_t(1));
    }

    void stop_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("interval");
        QTest::newRow("idle") << false << 3;
        // The largest int must neither overflow when turned into slices nor delay the stop, since
        // the pause has to notice the request between slices.
        QTest::newRow("idle, longest interval") << false << std::numeric_limits<int>::max();
        QTest::newRow("inside a stalled query") << true << 3;
    }

    void stop()
    {
        QFETCH(bool, busy);
        QFETCH(int, interval);
        SignalRecorder recorder;
        PollerOptions options = fast;
        // An idle thread gets seconds to see the stop; a stalled query outlasts any wait, and 100 ms runs out.
        options.stop_wait = busy ? 100ms : 5000ms;
        PollerPtr poller = make_shared_poller(config(), options);
        poller->set_interval(interval);
        recorder.watch(poller.get());
        // Becomes null when the poller is deleted and holds no reference, so the test can watch
        // its lifetime without prolonging it.
        QPointer<OCOPollingWorker> alive(poller.get());
        if (busy) {
            // Three pairs, so that two remain unchecked behind the stalled one when the stop
            // comes.
            for (int i = 0; i < 3; ++i)
                poller->add_oco_pair(pair(limit_order("sell"), limit_order("buy")));
            _fake->stall_next_until_released("GET", "/api/v5/trade/order");
        }
        poller->start();
        // Stopping too early would miss the case: the busy row waits until a query is really
        // hanging, the idle rows until a cycle has begun.
        if (busy)
            QTRY_COMPARE(_fake->stalled_now(), 1);
        else
            QTRY_VERIFY(recorder.has_log(u"🔍"_s));

        poller->stop();
        // In the busy row stop() returns after its 100 ms with the thread still inside the query.
        QCOMPARE(poller->isFinished(), !busy);
        if (busy) {
            // The wait ran out: dropping the last reference must not destroy the running thread.
            poller.reset();
            QVERIFY(alive);
            // The release comes only after the reference was dropped; until then the stalled query
            // keeps the thread running.
            _fake->release_stalls();
        }
        QTRY_VERIFY(recorder.has_log(u"🛑 OCO 轮询线程停止"_s));
        if (busy) {
            QTRY_VERIFY(!alive); // deleted once its thread ended
            // The stalled pair finished its check; the pairs after it were not asked for.
            QCOMPARE(_fake->request_count("GET", "/api/v5/trade/order"), size_t(2));
        }
    }
};

QTEST_GUILESS_MAIN(TestOcoPollingWorker)
#include "test_oco_polling_worker.moc"
