/*
 * Drives the registry of composite orders against a fake exchange: a trigger names the leg to
 * cancel, the registry cancels it over REST, marks the combo as filled and has the poller drop the
 * pair. Most cases register a pair with registry and poller, script the exchange's replies, make
 * the poller's reports themselves by calling the registry's handlers, then compare requests,
 * signals and states. Triggered cancels finish asynchronously, so outcomes are awaited with the
 * QTRY macros. One fake exchange serves all cases, and init() clears its recorded requests before
 * each.
 */
#include <QtTest>

#include "core/combo_order_registry.h"
#include "platform/curl_global.h"
#include "support/rest_fixture.h"
#include "support/signal_recorder.h"

using namespace corvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const char* const cancel_path = "/api/v5/trade/cancel-order";

} // namespace

class TestComboOrderRegistry : public QObject {
    Q_OBJECT
private:
    // Built once for the whole class. The pointer to the fake exchange below points into it, so it
    // is valid only from initTestCase() until cleanupTestCase().
    std::unique_ptr<test::RestFixture> _fx;
    test::FakeOkx* _fake = nullptr;

    std::shared_ptr<const OKXConfig> config() const { return _fx->config; }

    std::shared_ptr<ComboOrderRegistry> registry(const ComboLogTexts& texts = swap_combo_texts) const
    {
        return ComboOrderRegistry::create(config(), texts, {});
    }

    // The combo id is derived from the leg ids, sell first: oco("1", "2") has the id "oco_1_2".
    // Two calls with the same legs therefore give two records with one id, which
    // registry_operations() uses to test replacement.
    static ComboOrderPtr oco(const std::string& sell_id, const std::string& buy_id)
    {
        return std::make_shared<ComboOrder>(ComboOrder { .combo_id = "oco_" + sell_id + "_" + buy_id,
            .combo_type = ComboOrderType::OCO,
            .inst_id = "BTC-USDT-SWAP",
            .order1_id = sell_id,
            .order2_id = buy_id });
    }

    std::string live_order(const std::string& side, const std::string& size = "1")
    {
        return _fake->add_order({ { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", side },
            { "ordType", "limit" }, { "sz", size }, { "px", "65000" } });
    }

    // A registry with a poller that watches one pair of live orders.
    struct WatchedPair {
        std::shared_ptr<ComboOrderRegistry> subject;
        PollerPtr poller;
        std::string sell, buy;
        ComboOrderPtr combo;
    };
    WatchedPair watched_pair(const std::string& size = "1")
    {
        // Braced initialisers run from left to right, so the sell order is placed before the buy
        // order. The combo stays null here because its id needs both order ids.
        WatchedPair watched { registry(), make_shared_poller(config()), live_order("sell", size),
            live_order("buy", size), {} };
        watched.subject->set_poller(watched.poller);
        // Registry and poller get the same shared record. A pair known to only one of them would
        // not follow the full path from trigger to removal.
        watched.combo = oco(watched.sell, watched.buy);
        watched.subject->add_combo(watched.combo);
        watched.poller->add_oco_pair(watched.combo);
        return watched;
    }

    // Looks the status up in the registry's own snapshot rather than in the test's record. An
    // unknown id yields FAILED, a status no case here expects, so a combo that has vanished fails
    // the comparison.
    static ComboOrderStatus status_of(const ComboOrderRegistry& registry, const std::string& combo_id)
    {
        for (const auto& [id, combo] : registry.get_active_combos())
            if (id == combo_id)
                return combo.status;
        return ComboOrderStatus::FAILED;
    }

private slots:
    void initTestCase()
    {
        // Comes before the fixture, so that libcurl is set up before any client exists that could
        // use it.
        platform::ensure_curl_global_init();
        _fx = std::make_unique<test::RestFixture>();
        _fake = &_fx->fake;
    }
    void init()
    {
        // The cases compare exact request counts, so requests of an earlier case must not be
        // counted again. A cancel handler left by cancel_result_rules() would also keep answering
        // with its fixed body in later cases.
        _fake->clear_requests();
        _fake->remove_handler("POST", cancel_path);
    }
    void cleanupTestCase() { _fx.reset(); }

    // A cancel counts as done when the order is no longer open: code "0", or a refusal whose sCode
    // says it was already filled or cancelled. Each other reply counts as not done. The third
    // column tells whether the registry also logs an error.
    void cancel_result_rules_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("logged");
        QTest::newRow("code 0, empty data") << uR"({"code":"0","msg":"","data":[]})"_s << true << false;
        QTest::newRow("already filled") << uR"({"code":"1","msg":"failed","data":[{"sCode":"51400"}]})"_s << true
                                        << false;
        QTest::newRow("already cancelled")
            << uR"({"code":"1","msg":"failed","data":[{"sCode":"51401"}]})"_s << true << false;
        QTest::newRow("other sCode") << uR"({"code":"1","msg":"failed","data":[{"sCode":"51000"}]})"_s << false
                                     << false;
        QTest::newRow("no sCode") << uR"({"code":"1","msg":"failed","data":[{"ordId":"1"}]})"_s << false << false;
        QTest::newRow("empty data") << uR"({"code":"50001","msg":"busy","data":[]})"_s << false << false;
        QTest::newRow("no data") << uR"({"code":"50001","msg":"busy"})"_s << false << false;
        // The code is compared as text: the number 0 is not "0", and with no sCode to fall back on
        // the cancel counts as not done.
        QTest::newRow("code as number") << uR"({"code":0,"data":[]})"_s << false << false;
        // From here on the reply does not have the expected shape. Such replies return false and
        // leave an error line, whereas a well-formed refusal returns false silently. The sCode
        // 51400 does not help here, because it is not inside an array.
        QTest::newRow("data not an array") << uR"({"code":"1","data":{"sCode":"51400"}})"_s << false << true;
        QTest::newRow("not an object") << uR"(["0"])"_s << false << true;
        QTest::newRow("not JSON") << u"<html>502</html>"_s << false << true;
    }

    void cancel_result_rules()
    {
        QFETCH(QString, reply);
        QFETCH(bool, done);
        QFETCH(bool, logged);
        const std::string body = reply.toStdString();
        // The body is sent exactly as the row gives it, so text that is not JSON reaches the
        // registry's own parsing.
        _fake->set_handler("POST", cancel_path, [body](const test::RecordedRequest&) {
            test::FakeReply answer;
            answer.body = body;
            return answer;
        });
        const auto subject = registry(spot_combo_texts);
        SignalRecorder recorder;
        recorder.watch(subject.get());
        // This call blocks until the reply is handled and logs on the calling thread, so the
        // record can be compared at once, without QTRY.
        QCOMPARE(subject->cancel_order_sync("BTC-USDT", "42"), done);
        QCOMPARE(recorder.logs_with_level().size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(recorder.logs_with_level().front().startsWith(u"ERROR: [现货] 同步撤单失败: "_s));
        QCOMPARE(_fake->requests_to("POST", cancel_path).front().json_body(),
            Json({ { "instId", "BTC-USDT" }, { "ordId", "42" } }));
    }

    void repeated_triggers_send_one_cancel()
    {
        const auto [subject, poller, sell, buy, combo] = watched_pair();

        SignalRecorder recorder;
        recorder.watch(subject.get());
        recorder.watch(poller.get());
        // Holds the first cancel at the exchange, which makes sure that the second trigger arrives
        // while that cancel is still out, whatever the thread timing.
        _fake->stall_next_until_released("POST", cancel_path);
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP");
        QTRY_COMPARE(_fake->stalled_now(), 1);
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP"); // while the first cancel is out
        _fake->release_stalls();
        QTRY_COMPARE(recorder.count(u"combo_status_changed"_s), 1);
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP"); // after it ended
        // An absence cannot be awaited with QTRY: this gives a wrongly sent second cancel time to
        // reach the exchange, and runs the event loop so that late signals are recorded.
        QTest::qWait(50);

        QCOMPARE(_fake->request_count("POST", cancel_path), size_t(1));
        QCOMPARE(_fake->order(buy).value()["state"], Json("canceled"));
        // The full list is compared, so it also proves that the two repeated triggers leave no
        // line of their own.
        QCOMPARE(recorder.logs_with_level(),
            (QStringList { u"WARNING: 🎯 处理 OCO 触发 | 撤销订单 "_s + QString::fromStdString(buy).left(12) + u"..."_s,
                u"INFO: ✅ 配对订单撤销成功"_s,
                u"INFO: 🗑️ 移除 OCO 对 | "_s + QString::fromStdString(combo->combo_id).left(8) + u"..."_s }));
        QCOMPARE(recorder.of(u"combo_status_changed"_s).front(),
            (QStringList { QString::fromStdString(combo->combo_id), u"filled"_s }));
        // The combo stays in the registry as FILLED; only the poller's watch on the pair ends.
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
        QVERIFY(poller->get_oco_pairs().empty());
    }

    // A report queued before its pair was removed arrives after the removal: it must not bring the pair back.
    void trigger_for_a_gone_pair_cancels_nothing_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("removed before the report") << true;
        QTest::newRow("never registered") << false;
    }
    void trigger_for_a_gone_pair_cancels_nothing()
    {
        QFETCH(bool, registered);
        const auto [subject, poller, sell, buy, combo] = watched_pair();
        const std::string combo_id = registered ? combo->combo_id : "oco_unknown_pair";
        // Both rows trigger with a buy leg that is live on the exchange, so a cancel would succeed
        // if it were sent. Only the combo id, removed or never known, stops it.
        if (registered) {
            poller->remove_oco_pair(combo_id);
            subject->remove_combo(combo_id);
        }

        // Watching starts after the removal, so the lines and signals of the removal itself do not
        // disturb the check for silence.
        SignalRecorder recorder;
        recorder.watch(subject.get());
        subject->on_oco_triggered(combo_id, buy, "BTC-USDT-SWAP");
        QTest::qWait(100);

        QCOMPARE(_fake->request_count("POST", cancel_path), size_t(0));
        // The registry must stop before it asks for an order's state, not just before the cancel.
        QCOMPARE(_fake->request_count("GET", "/api/v5/trade/order"), size_t(0));
        QCOMPARE(_fake->order(buy).value()["state"], Json("live"));
        QVERIFY(recorder.logs_with_level().isEmpty());
        QCOMPARE(recorder.count(u"combo_status_changed"_s), 0);
    }

    void failed_cancel_is_tried_again_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("fault");
        QTest::newRow("refused once") << 1 << u"refused"_s;
        QTest::newRow("connection dropped twice") << 2 << u"drop"_s;
        QTest::newRow("refused three times") << 3 << u"refused"_s;
    }

    void failed_cancel_is_tried_again()
    {
        QFETCH(int, failures);
        QFETCH(QString, fault);
        const auto [subject, poller, sell, buy, combo] = watched_pair();
        if (fault == u"refused"_s)
            _fake->error_next("POST", cancel_path, "1", "All operations failed", failures, "50001", "busy");
        else
            _fake->drop_next("POST", cancel_path, failures);

        SignalRecorder recorder;
        recorder.watch(subject.get());
        // The poller reports the trigger on every cycle while the other leg is still open: report it until the
        // next cancel goes out (reports while one is out are ignored).
        const int tries = std::min(failures + 1, max_cancel_attempts);
        for (int attempt = 1; attempt <= tries; ++attempt) {
            // QTRY_VERIFY evaluates its condition again and again. While the request is missing,
            // the comma expression sends one more report and yields false; once the request is
            // counted, the left side is true and no further report goes out.
            QTRY_VERIFY(_fake->request_count("POST", cancel_path) >= size_t(attempt)
                || (subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP"), false));
            // The text is common to the success and the failure line, so this waits for the end of
            // the try, whichever way it went.
            QTRY_VERIFY(recorder.logs().filter(u"配对订单撤销"_s).size() >= attempt);
            if (attempt < tries) {
                // Between tries the combo must stay ACTIVE and its pair watched, otherwise no
                // later report could start the next try.
                QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::ACTIVE);
                QCOMPARE(poller->get_oco_pairs().size(), size_t(1));
            }
        }
        QTRY_COMPARE(recorder.count(u"combo_status_changed"_s), 1);
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP");
        QTest::qWait(50);
        // The tries are failures + 1, limited by max_cancel_attempts: one refusal gives 2 cancels,
        // two dropped connections give 3, and three refusals also give 3, because the registry
        // then gives up. The extra report just sent must not add another.
        QCOMPARE(_fake->request_count("POST", cancel_path), size_t(tries));
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
        QVERIFY(poller->get_oco_pairs().empty());

        const QStringList errors = recorder.logs_with_level().filter(u"ERROR: "_s);
        const int transport_lines = fault == u"drop"_s ? failures : 0;
        if (failures < 3) {
            // A refusal leaves one error line, a broken connection two: the transport error and
            // the failed try. Two drops therefore give 2 + 2 = 4 lines.
            QCOMPARE(errors.size(), failures + transport_lines);
            QVERIFY(recorder.logs().contains(u"✅ 配对订单撤销成功"_s));
        } else {
            // Three failed tries give three lines, and giving up adds a fourth that names the
            // order which may still be open.
            QCOMPARE(errors.size(), 4);
            QCOMPARE(errors.last(),
                u"ERROR: ❌ 配对订单撤销失败 3 次，订单可能仍在挂单 | "_s + QString::fromStdString(buy)
                    + u" | BTC-USDT-SWAP"_s);
        }
        if (fault == u"drop"_s)
            QVERIFY(errors.front().startsWith(u"ERROR: 同步撤单失败: "_s));
    }

    void trigger_without_poller_still_cancels_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("cancelled") << false;
        QTest::newRow("refused: no report will come again") << true;
    }

    void trigger_without_poller_still_cancels()
    {
        QFETCH(bool, refused);
        const auto subject = registry(spot_combo_texts);
        const ComboOrderPtr combo = oco(live_order("sell"), live_order("buy"));
        const QString buy = QString::fromStdString(*combo->order2_id);
        subject->add_combo(combo);
        // With no poller set, no further report can start a second try, so this single refusal is
        // final: the registry gives up at once with its own closing line instead of waiting for
        // the third failure.
        if (refused)
            _fake->error_next("POST", cancel_path, "1", "All operations failed", 1, "50001", "busy");
        SignalRecorder recorder;
        recorder.watch(subject.get());
        subject->on_oco_triggered(combo->combo_id, *combo->order2_id, "BTC-USDT-SWAP");
        QTRY_COMPARE(recorder.count(u"combo_status_changed"_s), 1);
        const QString trigger = u"WARNING: 🎯 [现货] 处理 OCO 触发 | 撤销订单 "_s + buy.left(12) + u"..."_s;
        QCOMPARE(recorder.logs_with_level(),
            refused ? (QStringList { trigger, u"ERROR: ❌ [现货] 配对订单撤销失败"_s,
                u"ERROR: ❌ [现货] 配对订单撤销失败，轮询已停止，订单可能仍在挂单 | "_s + buy + u" | BTC-USDT-SWAP"_s })
                    : (QStringList { trigger, u"INFO: ✅ [现货] 配对订单撤销成功"_s }));
        // FILLED in both rows: the status tells that the combo is finished, not that the other leg
        // was cancelled.
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
    }

    // A cancel reported as failed may still have gone through, or the leg it aimed at filled meanwhile: the next
    // cycle then names the leg that traded as the one to cancel.  The order-status query shows the first leg
    // ended, so the leg that traded is left alone and the watch ends.
    void retry_never_turns_on_the_leg_that_traded_data()
    {
        QTest::addColumn<QString>("state"); // of the leg the failed try aimed at, by the next report
        QTest::newRow("the failed cancel went through") << u"canceled"_s;
        QTest::newRow("filled meanwhile") << u"filled"_s;
    }
    void retry_never_turns_on_the_leg_that_traded()
    {
        QFETCH(QString, state);
        const auto [subject, poller, sell, buy, combo] = watched_pair();
        // Only the first cancel is refused. A second one, aimed at the sell leg, would succeed and
        // show up both in the request count and in that order's state.
        _fake->error_next("POST", cancel_path, "1", "All operations failed", 1, "50001", "busy");

        SignalRecorder recorder;
        recorder.watch(subject.get());
        recorder.watch(poller.get());
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP");
        QTRY_VERIFY(recorder.has_log(u"❌ 配对订单撤销失败"_s));
        // Changed only after the failure was logged; the buy leg has to be open for the first try
        // and ended by the time the next report names the sell leg.
        QVERIFY(_fake->set_order_state(buy, state.toStdString()));
        // Reported until the failed try has settled (reports while it is out are ignored).
        QTRY_VERIFY(recorder.count(u"combo_status_changed"_s) == 1
            || (subject->on_oco_triggered(combo->combo_id, sell, "BTC-USDT-SWAP"), false));
        // One more report after the combo has ended: it must cause neither a cancel nor a state
        // query, as the counts below show.
        subject->on_oco_triggered(combo->combo_id, sell, "BTC-USDT-SWAP");
        QTest::qWait(50);

        QCOMPARE(_fake->request_count("POST", cancel_path), size_t(1));
        const auto queries = _fake->requests_to("GET", "/api/v5/trade/order");
        QCOMPARE(queries.size(), size_t(1));
        // The query asks for the leg of the failed try, not for the leg the new report names.
        QCOMPARE(queries.front().param("ordId").value_or(""), buy);
        QCOMPARE(_fake->order(sell).value()["state"], Json("live"));
        // Skips the trigger and failure lines of the first try.
        QCOMPARE(recorder.logs_with_level().mid(2),
            (QStringList {
                u"INFO: ✅ 配对订单已结束，停止监控 | "_s + QString::fromStdString(buy) + u" | BTC-USDT-SWAP"_s,
                u"INFO: 🗑️ 移除 OCO 对 | "_s + QString::fromStdString(combo->combo_id).left(8) + u"..."_s }));
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
        QVERIFY(poller->get_oco_pairs().empty());
    }

    // An OCO of 4 contracts: the buy leg fills partly, the cancel of the sell leg fails while the sell leg fills
    // partly too, so the next reports name the buy leg.  The sell leg is still open: the tries go on at it, never
    // at the buy leg, until one counts as done or the third fails.
    void both_legs_partly_filled_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("unreadable"); // state queries answered with an exchange error first
        QTest::newRow("second try cancels") << 1 << 0;
        QTest::newRow("three tries fail") << 3 << 0;
        QTest::newRow("a state the exchange does not give decides nothing") << 1 << 1;
    }
    void both_legs_partly_filled()
    {
        QFETCH(int, failures);
        QFETCH(int, unreadable);
        const auto [subject, poller, sell, buy, combo] = watched_pair("4");
        // The buy leg has traded 1 of 4 contracts, so the first report names the sell leg as the
        // one to cancel.
        QVERIFY(_fake->set_order_state(buy, "partially_filled", "1"));
        _fake->error_next("POST", cancel_path, "1", "All operations failed", failures, "50001", "busy");
        if (unreadable > 0)
            _fake->error_next("GET", "/api/v5/trade/order", "50001", "Service temporarily unavailable", unreadable);

        SignalRecorder recorder;
        recorder.watch(subject.get());
        recorder.watch(poller.get());
        // The first accepted trigger settles which leg is cancelled; later reports naming the buy
        // leg only prompt another try at the sell leg.
        subject->on_oco_triggered(combo->combo_id, sell, "BTC-USDT-SWAP");
        QTRY_VERIFY(recorder.has_log(u"❌ 配对订单撤销失败"_s));
        QVERIFY(_fake->set_order_state(sell, "partially_filled", "2"));
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::ACTIVE);
        // Both legs partly filled: the poller names the buy leg on every cycle.
        QTRY_VERIFY(recorder.count(u"combo_status_changed"_s) == 1
            || (subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP"), false));
        subject->on_oco_triggered(combo->combo_id, buy, "BTC-USDT-SWAP");
        QTest::qWait(50);

        const int tries = std::min(failures + 1, max_cancel_attempts);
        const auto cancels = _fake->requests_to("POST", cancel_path);
        QCOMPARE(cancels.size(), size_t(tries));
        for (const auto& cancel : cancels)
            QCOMPARE(cancel.json_body(), Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", sell } }));
        const auto queries = _fake->requests_to("GET", "/api/v5/trade/order");
        // Each retry is preceded by one state query, the first try by none, and an unreadable
        // answer costs a query without a cancel. The rows give 2 - 1 + 0 = 1, 3 - 1 + 0 = 2 and 2
        // - 1 + 1 = 2.
        QCOMPARE(queries.size(), size_t(tries - 1 + unreadable));
        for (const auto& query : queries)
            QCOMPARE(query.param("ordId").value_or(""), sell);
        QCOMPARE(_fake->order(buy).value()["state"], Json("partially_filled"));
        // With one failure the second try succeeds and the sell leg is cancelled; with three
        // failures no try is left and it stays partly filled.
        QCOMPARE(_fake->order(sell).value()["state"], Json(failures < tries ? "canceled" : "partially_filled"));

        const QString trigger
            = u"WARNING: 🎯 处理 OCO 触发 | 撤销订单 "_s + QString::fromStdString(sell).left(12) + u"..."_s;
        const QString removal
            = u"INFO: 🗑️ 移除 OCO 对 | "_s + QString::fromStdString(combo->combo_id).left(8) + u"..."_s;
        QStringList expected;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            // The trigger line names the sell leg on each try, though the reports after the first
            // name the buy leg. A query without a usable answer adds no line, so the third row
            // expects the same list as the first.
            expected << trigger;
            expected << (attempt <= failures ? u"ERROR: ❌ 配对订单撤销失败"_s : u"INFO: ✅ 配对订单撤销成功"_s);
        }
        if (failures >= tries)
            expected << u"ERROR: ❌ 配对订单撤销失败 3 次，订单可能仍在挂单 | "_s + QString::fromStdString(sell)
                    + u" | BTC-USDT-SWAP"_s;
        expected << removal;
        QCOMPARE(recorder.logs_with_level(), expected);
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
        QVERIFY(poller->get_oco_pairs().empty());
    }

    void completion_and_monitor_errors()
    {
        const auto subject = registry();
        const PollerPtr poller = make_shared_poller(config());
        subject->set_poller(poller);
        // Long ids show where the log texts are cut: the combo id after 16 characters ("oco_" and
        // 12 digits) in the error and completion lines, after 8 ("oco_1234") in the removal line.
        const ComboOrderPtr combo = oco("1234567890123456789", "9876543210987654321");
        subject->add_combo(combo);
        poller->add_oco_pair(combo);

        SignalRecorder recorder;
        recorder.watch(subject.get());
        recorder.watch(poller.get());
        subject->on_error(combo->combo_id, "timed out");
        subject->on_combo_completed(combo->combo_id, "订单1=canceled, 订单2=canceled");
        subject->on_combo_completed(combo->combo_id, "订单1=canceled, 订单2=canceled"); // handled in full again
        subject->on_combo_completed("oco_unknown", "订单1=filled, 订单2=filled");
        QCOMPARE(recorder.logs_with_level().mid(0, 3),
            (QStringList { u"ERROR: OCO 监控错误 | oco_123456789012... | timed out"_s,
                u"INFO: 组合单完成 | oco_123456789012... | 订单1=canceled, 订单2=canceled"_s,
                u"INFO: 🗑️ 移除 OCO 对 | oco_1234..."_s }));
        // One line for each completion, including the repeated one and the one for an unknown id:
        // a removal is logged even when there is no pair left to remove.
        QCOMPARE(recorder.logs_starting(u"🗑️ 移除 OCO 对"_s).size(), 3);
        const auto statuses = recorder.of(u"combo_status_changed"_s);
        // Three completions give three signals, so the monitoring error before them changed no
        // status.
        QCOMPARE(statuses.size(), size_t(3));
        QCOMPARE(statuses.back(), (QStringList { u"oco_unknown"_s, u"filled"_s })); // emitted for an unknown id too
        // A completed combo stays registered, and the unknown id has not created an entry.
        QCOMPARE(subject->get_active_combos().size(), size_t(1));
        QCOMPARE(status_of(*subject, combo->combo_id), ComboOrderStatus::FILLED);
    }

    void registry_operations()
    {
        const auto subject = registry();
        SignalRecorder recorder;
        recorder.watch(subject.get());
        subject->add_combo(oco("1", "2"));
        subject->add_combo(oco("3", "4"));
        // Has the id of the first combo, so adding it replaces that record and keeps its place in
        // front of "oco_3_4".
        const ComboOrderPtr replacement = oco("1", "2");
        replacement->price1 = "70000";
        subject->add_combo(replacement);
        subject->remove_combo("oco_never");
        QVERIFY(!subject->get_combo("oco_never"));
        // Compares pointers: the registry hands out the very record that was added last, not an
        // equal copy.
        QCOMPARE(subject->get_combo("oco_1_2"), replacement);

        const auto snapshot = subject->get_active_combos();
        QCOMPARE(snapshot.size(), size_t(2));
        QCOMPARE(snapshot.front().first, std::string("oco_1_2"));
        QCOMPARE(snapshot.front().second.price1.value_or(""), std::string("70000"));
        // The signal is sent for each add, the replacement included, so three signals stand
        // against two entries.
        QCOMPARE(recorder.of(u"combo_added"_s).size(), size_t(3));
        // Removing an unknown id is no error, and combo_removed is emitted for it all the same.
        QCOMPARE(recorder.of(u"combo_removed"_s).front(), QStringList { u"oco_never"_s });

        // A removed id may be triggered afresh.
        subject->update_combo_status("oco_3_4", ComboOrderStatus::FILLED);
        subject->remove_combo("oco_3_4");
        QCOMPARE(subject->get_active_combos().size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestComboOrderRegistry)
#include "test_combo_order_registry.moc"
