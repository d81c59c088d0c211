/*
 * Drives the combo order manager against a fake exchange over HTTP and checks the JSON bodies
 * sent, the result returned, the signals and the log lines together. A test awaits a placement,
 * then either reads the recorded requests or changes order states on the fake exchange and waits
 * for the manager's poller to react. The poller watches only pairs placed after start(), so tests
 * that need no watch leave start() out. Faults and stalls are armed before the request they are
 * meant for, because the manager may send it at any moment afterwards. Log lines come in two
 * forms: placement_logs() puts the level in front, logs() gives the bare text.
 */
#include "combo_fixture.h"

#include "api/okx_rest.h"
#include "core/combo_order_v2.h"
#include "support/log_capture.h"

using namespace corvane;
using namespace combo_test;
using namespace Qt::StringLiterals;

// QObject has to stay the first base, as moc requires. Qt Test runs each private slot without a
// _data suffix as a test, once per row of its _data slot, so helpers belong in the plain private
// section at the end.
class TestComboOrderV2 : public QObject, private ManagerTestState<ComboOrderManagerV2, api::OKXRestClient> {
    Q_OBJECT
private slots:
    // Runs once, before a test has started a poller thread, so libcurl's global setup cannot race
    // with a request.
    void initTestCase() { platform::ensure_curl_global_init(); }
    // Runs before each test and each data row, so that orders, recorded requests and logs of one
    // row do not leak into the next. A test that needs other options calls reset() again itself.
    void init() { reset(); }
    // Also runs after the tests that have already dropped `_f->manager`; resetting the fixture
    // then finds an empty pointer there.
    void cleanup() { _f.reset(); }

    // Each row gives the exact requests of one kind of placement. The prices are the same in all
    // rows, 70000.5 high and 60000.0 low, so a swapped argument shows up as a wrong body.
    void placements_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("td_mode");
        QTest::addColumn<QString>("orders"); // the order bodies sent, in order, as one JSON array
        // Order ids are unknown until the fake exchange has answered, so the lines hold
        // placeholders such as %1 and %c16, which with_ids() fills in. An empty list skips the log
        // comparison.
        QTest::addColumn<QStringList>("logs");

        // The pair goes out as two separate orders: the short at the high price first, then the
        // long at the low one. Failure handling relies on this order, since a failed second leg
        // makes the manager withdraw the first.
        QTest::newRow("oco")
            << u"oco"_s << u"cross"_s
            << uR"([{"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"sell","ordType":"limit","sz":"2","posSide":"short","px":"70000.5"},
                    {"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"limit","sz":"2","posSide":"long","px":"60000.0"}])"_s
            << QStringList { u"INFO: 📤 下普通天地单 | BTC-USDT-SWAP | 高:70000.5 低:60000.0"_s,
                   u"INFO: 下单: 高价空单..."_s, u"INFO: ✅ 高价空单成功 | ID: %1..."_s, u"INFO: 下单: 低价多单..."_s,
                   u"INFO: ✅ 低价多单成功 | ID: %2..."_s, u"INFO: 📌 添加 OCO 对 | %c8... | BTC-USDT-SWAP"_s,
                   u"INFO: 🎉 普通天地单下单完成 | %c16..."_s };
        // Differs from the row above only in tdMode, to show that the mode reaches both legs.
        QTest::newRow("oco isolated")
            << u"oco"_s << u"isolated"_s
            << uR"([{"instId":"BTC-USDT-SWAP","tdMode":"isolated","side":"sell","ordType":"limit","sz":"2","posSide":"short","px":"70000.5"},
                    {"instId":"BTC-USDT-SWAP","tdMode":"isolated","side":"buy","ordType":"limit","sz":"2","posSide":"long","px":"60000.0"}])"_s
            << QStringList {};
        // One order does the whole job: the entry buys at the low price and carries its
        // take-profit at the high price inside the same body. There is no second id to expect.
        QTest::newRow("long_tp")
            << u"long_tp"_s << u"cross"_s
            << uR"([{"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"limit","sz":"2","posSide":"long","px":"60000.0",
                     "attachAlgoOrds":[{"tpTriggerPx":"70000.5","tpOrdPx":"-1","tpTriggerPxType":"last"}]}])"_s
            << QStringList { u"INFO: 📤 下看多天地单 | BTC-USDT-SWAP | 入场:60000.0 止盈:70000.5"_s,
                   u"INFO: ✅ 看多天地单下单成功 | 主订单: %1..."_s };
        // The mirror image of the long entry: it sells at the high price and takes profit at the
        // low one.
        QTest::newRow("short_tp isolated")
            << u"short_tp"_s << u"isolated"_s
            << uR"([{"instId":"BTC-USDT-SWAP","tdMode":"isolated","side":"sell","ordType":"limit","sz":"2","posSide":"short","px":"70000.5",
                     "attachAlgoOrds":[{"tpTriggerPx":"60000.0","tpOrdPx":"-1","tpTriggerPxType":"last"}]}])"_s
            << QStringList { u"INFO: 📤 下看空天地单 | BTC-USDT-SWAP | 入场:70000.5 止盈:60000.0"_s,
                   u"INFO: ✅ 看空天地单下单成功 | 主订单: %1..."_s };
    }

    void placements()
    {
        QFETCH(QString, kind);
        QFETCH(QString, td_mode);
        QFETCH(QString, orders);
        QFETCH(QStringList, logs);
        // Starting first lets the pair reach the poller. It also writes one log line ahead of the
        // placement, which mid(1) skips further down.
        _manager->start();
        const std::string mode = td_mode.toStdString();
        ComboOrderResult result;
        // The argument order differs by kind: the pair and the short entry take the high price
        // first, the long entry takes its low entry price first and the high take-profit second.
        if (kind == u"oco"_s)
            result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000.5", "60000.0", "2", mode));
        else if (kind == u"long_tp"_s)
            result = await(_manager->place_long_tp_order("BTC-USDT-SWAP", "60000.0", "70000.5", "2", mode));
        else
            result = await(_manager->place_short_tp_order("BTC-USDT-SWAP", "70000.5", "60000.0", "2", mode));

        QVERIFY(result.success);
        // Comparing the whole list checks the number and the order of the requests as well as
        // their contents.
        QCOMPARE(bodies(order_path), Json::parse(orders.toStdString()).get<std::vector<Json>>());
        const auto placed = fake().orders();
        // With a single order, front and back are the same record, so `last` equals `first`.
        const std::string first = placed.front()["ordId"], last = placed.back()["ordId"];
        const bool oco = kind == u"oco"_s;
        // With order ids 11 and 12 a pair is named oco_11_12, while a long entry with order 11 is
        // named long_tp_11.
        const std::string combo_id = oco ? "oco_" + first + "_" + last : kind.toStdString() + "_" + first;
        QCOMPARE(result.combo_id.value_or(""), combo_id);
        QCOMPARE(result.combo->combo_id, combo_id);
        QCOMPARE(result.combo->order1_id, first);
        // A take-profit travels inside the entry order and has no order id of its own, so the
        // second id is set for pairs alone.
        QCOMPARE(result.combo->order2_id.has_value(), oco);
        QCOMPARE(result.combo->size.value_or(""), std::string("2"));
        // price1 belongs to the first or only order and price2 to the other leg or the
        // take-profit: 70000.5 then 60000.0 for a pair or a short entry, the reverse for a long
        // entry.
        const bool sell_first = kind != u"long_tp"_s;
        QCOMPARE(result.combo->price1.value_or(""), std::string(sell_first ? "70000.5" : "60000.0"));
        QCOMPARE(result.combo->price2.value_or(""), std::string(sell_first ? "60000.0" : "70000.5"));
        QVERIFY(!result.error_msg && !result.error_code);
        if (!logs.isEmpty())
            QCOMPARE(placement_logs(*_recorder).mid(1), with_ids(logs, first, last, combo_id));

        // Registered, ACTIVE; only the pair is watched.
        const auto combos = _manager->get_active_combos();
        // The two legs of a pair count as one registered combo.
        QCOMPARE(combos.size(), size_t(1));
        QCOMPARE(combos.front().second.status, ComboOrderStatus::ACTIVE);
        QCOMPARE(_recorder->of(u"combo_added"_s).front(), QStringList { QString::fromStdString(combo_id) });
        QCOMPARE(_recorder->has_log(u"📌 添加 OCO 对"_s), oco);
    }

    // The whole watch over HTTP: a filled sell leg makes the manager cancel the buy leg exactly once, however
    // often the poller reports it while the cancel is out.
    void filled_leg_cancels_the_other_once()
    {
        // The pair must be placed after start(), or the poller would not watch it and the fill
        // below would go unnoticed.
        _manager->start();
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        QVERIFY(result.success);
        const std::string sell = result.combo->order1_id, buy = *result.combo->order2_id;
        // Armed before the fill: if the cancel were answered at once, the poller would have no
        // time to report the same trigger again.
        fake().stall_next_until_released("POST", cancel_path);
        QVERIFY(fake().set_order_state(sell, "filled"));
        // Three reports while the first cancel is held back are the situation under test. The
        // request count further down shows that the repeats sent nothing more.
        QTRY_VERIFY(_recorder->logs_starting(u"🎯 OCO 触发 | 订单1 已成交，撤销订单2"_s).size() >= 3);
        fake().release_stalls();
        // A cycle that sees both legs ended before the pair leaves the poller reports a completion: FILLED again.
        QTRY_VERIFY(_recorder->count(u"combo_status_changed"_s) >= 1);
        // Stopped before counting, so that the poller cannot add requests while the checks read
        // them.
        _manager->stop();

        QCOMPARE(fake().request_count("POST", cancel_path), size_t(1));
        QCOMPARE(bodies(cancel_path).front(), Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", buy } }));
        QCOMPARE(fake().order(buy).value()["state"], Json("canceled"));
        // Comparing with a one-element list also checks that the trigger was handled once,
        // although it was reported at least three times. This line shows the first 12 characters
        // of the order id.
        QCOMPARE(_recorder->logs_starting(u"🎯 处理 OCO 触发 | 撤销订单 "_s),
            QStringList { u"🎯 处理 OCO 触发 | 撤销订单 "_s + QString::fromStdString(buy).left(12) + u"..."_s });
        QVERIFY(_recorder->logs().contains(u"✅ 配对订单撤销成功"_s));
        QCOMPARE(_recorder->of(u"combo_status_changed"_s).front(),
            (QStringList { QString::fromStdString(*result.combo_id), u"filled"_s }));
        // The pair stays registered after its watch has ended; its status tells a finished combo
        // from a live one until it is removed on request.
        QCOMPARE(_manager->get_active_combos().front().second.status, ComboOrderStatus::FILLED);
        // The poller thread's own stop line arrives queued and needs the event loop, which has not
        // run since stop() returned, so the manager's line is still the last one.
        QCOMPARE(_recorder->logs().last(), u"🛑 组合单管理器停止"_s);
    }

    // The rows combine two questions: is it known that the buy order was not taken, and did
    // withdrawing the sell order succeed? The message for the trader has to answer both.
    void second_leg_failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("cancel_fails");
        // A code is expected for an outright rejection. After a time-out, a dropped connection or
        // a broken reply there is no exchange code to pass on.
        QTest::addColumn<QString>("code"); // empty: none
        QTest::addColumn<QString>("suffix"); // what the result says after the reason; %1 is the sell id
        // A rejection settles the buy leg, so the message carries no warning about an order that
        // may still be open.
        QTest::newRow("rejected") << u"reject"_s << false << u"1"_s << u""_s;
        QTest::newRow("rejected, withdrawal fails")
            << u"reject"_s << true << u"1"_s << u" | 高价空单 %1 撤销失败，可能仍在挂单"_s;
        // Without an answer the buy order may have been accepted all the same, so the message asks
        // the trader to check the exchange for it.
        QTest::newRow("timed out") << u"timeout"_s << false << u""_s
                                   << u" | 已撤销高价空单 %1 | 低价多单可能已在交易所挂单，请核对"_s;
        // Both outcomes are open here. The note on the sell leg comes first, then the one on the
        // buy leg.
        QTest::newRow("connection dropped, withdrawal fails")
            << u"drop"_s << true << u""_s
            << u" | 高价空单 %1 撤销失败，可能仍在挂单 | 低价多单可能已在交易所挂单，请核对"_s;
        // An HTML page says nothing about the order, so it counts as an unknown outcome, just like
        // the time-out.
        QTest::newRow("broken reply") << u"html"_s << false << u""_s
                                      << u" | 已撤销高价空单 %1 | 低价多单可能已在交易所挂单，请核对"_s;
    }

    void second_leg_failures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, cancel_fails);
        QFETCH(QString, code);
        QFETCH(QString, suffix);
        // Scripted for the second order, so the sell leg is placed normally and there is something
        // to withdraw.
        script_second_order(rest(), fault.toStdString());
        if (cancel_fails)
            fake().error_next("POST", cancel_path, "50001", "Service temporarily unavailable");
        _manager->start();
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));

        // A half-placed pair is not handed out as a combo, even when its sell leg is still live on
        // the exchange.
        QVERIFY(!result.success && !result.combo && !result.combo_id);
        const std::string sell = fake().orders().front()["ordId"];
        // One cancel, for the sell leg: a refused withdrawal is not tried again, and no cancel is
        // sent for the buy leg, whose id the manager never received.
        QCOMPARE(
            bodies(cancel_path), std::vector<Json>({ Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", sell } }) }));
        QCOMPARE(fake().order(sell).value()["state"], Json(cancel_fails ? "live" : "canceled"));
        QCOMPARE(QString::fromStdString(result.error_code.value_or("")), code);
        const QString message = QString::fromStdString(result.error_msg.value_or(""));
        // The reason in the middle comes from the transport and may vary, so the fixed start and
        // the fixed ending are checked separately.
        QVERIFY2(message.startsWith(u"低价多单下单失败: "_s), qPrintable(message));
        QVERIFY2(message.endsWith(QString(suffix).replace(u"%1"_s, QString::fromStdString(sell))), qPrintable(message));
        if (fault == u"reject"_s)
            QVERIFY(message.startsWith(u"低价多单下单失败: Insufficient USDT margin in account"_s));
        QVERIFY(_manager->get_active_combos().empty());
        QVERIFY(!_recorder->has_log(u"🎉"_s));

        const QStringList logs = placement_logs(*_recorder);
        QVERIFY(logs.contains(u"WARNING: 低价多单失败，撤销高价空单..."_s));
        const QStringList errors = logs.filter(u"ERROR: 普通天地单异常: "_s);
        // A rejection adds no error line, an unknown outcome adds one and a failed withdrawal adds
        // one. The five rows therefore expect 0, 1, 1, 2 and 1.
        QCOMPARE(errors.size(), (fault == u"reject"_s ? 0 : 1) + (cancel_fails ? 1 : 0));
        // The withdrawal follows the failed buy order, so its error is the last one logged.
        if (cancel_fails)
            QVERIFY(errors.last().endsWith(u"OKX API Error [50001]: Service temporarily unavailable"_s));
    }

    void first_leg_rejected()
    {
        // The reply carries a general text and a more specific one for the order. For the first
        // leg the result repeats the general text and leaves error_code empty, unlike a rejected
        // second leg, which returns code 1.
        fake().error_next("POST", order_path, "1", "All operations failed", 1, "51008", "Insufficient margin");
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        QVERIFY(!result.success);
        QCOMPARE(result.error_msg.value_or(""), std::string("OKX API Error [1]: All operations failed"));
        QVERIFY(!result.error_code);
        // The placement ends at the first refusal: the buy order is not sent, and as nothing was
        // placed there is nothing to cancel.
        QCOMPARE(fake().request_count("POST", order_path), size_t(1));
        QCOMPARE(fake().request_count("POST", cancel_path), size_t(0));
        QCOMPARE(
            placement_logs(*_recorder).last(), u"ERROR: 普通天地单异常: OKX API Error [1]: All operations failed"_s);
    }

    // The whole watch over HTTP for an OCO of 4 contracts: the buy leg fills partly, the cancel of the sell leg
    // fails while the sell leg fills partly too.  The poller then names the buy leg; the sell leg is still open,
    // so it is cancelled again, and the buy leg that traded first is left alone.
    void partly_filled_legs_after_a_failed_cancel()
    {
        _manager->start();
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "4"));
        QVERIFY(result.success);
        const std::string sell = result.combo->order1_id, buy = *result.combo->order2_id;
        // Shared and atomic because the handler keeps its own copy: it may run while this function
        // waits, and a failed check can leave the function before the handler is gone.
        auto cancels = std::make_shared<std::atomic<int>>(0);
        fake().set_handler("POST", cancel_path, [this, sell, cancels](const test::RecordedRequest& request) {
            const std::string id = request.json_body().value("ordId", "");
            // The state changes before the refusal is sent, so by the time the manager learns of
            // the failure the poller can already find both legs partly filled, 1 of 4 contracts
            // each.
            if (++*cancels == 1) {
                fake().set_order_state(sell, "partially_filled", "1");
                return test::FakeReply::envelope(
                    Json::array({ { { "ordId", id }, { "sCode", "50001" }, { "sMsg", "busy" } } }), "1",
                    "All operations failed");
            }
            // This handler replaces the fake exchange's own cancel, so it has to record the new
            // state itself or the sell leg would stay open.
            fake().set_order_state(id, "canceled");
            return test::FakeReply::envelope(Json::array({ { { "ordId", id }, { "sCode", "0" }, { "sMsg", "" } } }));
        });
        // Set after the handler is in place; otherwise the first cancel could reach the normal one
        // and succeed.
        QVERIFY(fake().set_order_state(buy, "partially_filled", "1"));
        // The longer limit leaves room for a refused cancel, another poll and a second cancel.
        QTRY_VERIFY_WITH_TIMEOUT(
            _manager->get_active_combos().front().second.status == ComboOrderStatus::FILLED, 10000);
        QTRY_VERIFY(_recorder->logs().contains(u"✅ 配对订单撤销成功"_s));
        _manager->stop();

        // Both attempts name the sell leg: the first was refused, the second accepted. A cancel of
        // the buy leg would show here as a different id or a third entry.
        QCOMPARE(bodies(cancel_path), std::vector<Json>(2, Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", sell } })));
        QCOMPARE(fake().order(sell).value()["state"], Json("canceled"));
        QCOMPARE(fake().order(buy).value()["state"], Json("partially_filled"));
        QVERIFY(_recorder->logs().filter(u"配对订单已结束"_s).isEmpty());
        QCOMPARE(_recorder->logs().filter(u"❌ 配对订单撤销失败"_s), QStringList { u"❌ 配对订单撤销失败"_s });
    }

    void unreadable_numbers_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("error");
        // Common number parsers such as strtod accept nan and inf, so checking that the text
        // parses is not enough; the value has to be finite too.
        QTest::newRow("oco nan price") << u"oco"_s << u"nan"_s << u"60000"_s << u"1"_s << u"价格无效: nan"_s;
        QTest::newRow("oco text size") << u"oco"_s << u"70000"_s << u"60000"_s << u"one"_s << u"数量无效: one"_s;
        // For a long entry the high price is the take-profit, so this row covers the second price
        // argument.
        QTest::newRow("long_tp inf take-profit")
            << u"long_tp"_s << u"inf"_s << u"60000"_s << u"1"_s << u"价格无效: inf"_s;
        QTest::newRow("short_tp empty size") << u"short_tp"_s << u"70000"_s << u"60000"_s << u""_s << u"数量无效: "_s;
    }

    void unreadable_numbers_are_refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, high);
        QFETCH(QString, low);
        QFETCH(QString, size);
        QFETCH(QString, error);
        const std::string h = high.toStdString(), l = low.toStdString(), s = size.toStdString();
        ComboOrderResult result;
        if (kind == u"oco"_s)
            result = await(_manager->place_oco_order("BTC-USDT-SWAP", h, l, s));
        else if (kind == u"long_tp"_s)
            result = await(_manager->place_long_tp_order("BTC-USDT-SWAP", l, h, s));
        else
            result = await(_manager->place_short_tp_order("BTC-USDT-SWAP", h, l, s));
        QVERIFY(!result.success);
        QCOMPARE(QString::fromStdString(result.error_msg.value_or("")), error);
        // The refusal comes before the first request. For a pair this matters most, since a bad
        // value found later could leave one leg on the exchange.
        QCOMPARE(fake().requests().size(), size_t(0));
    }

    void wire_form_of_numbers()
    {
        // All three numbers are in exponent form: 5e-05 has to leave as 0.00005, 1e-4 as 0.0001
        // and 1e1 as 10.
        const ComboOrderResult result = await(_manager->place_long_tp_order("BTC-USDT-SWAP", "5e-05", "1e-4", "1e1"));
        QVERIFY(result.success);
        const Json body = bodies(order_path).front();
        QCOMPARE(body["px"], Json("0.00005"));
        QCOMPARE(body["sz"], Json("10"));
        QCOMPARE(body["attachAlgoOrds"][0]["tpTriggerPx"], Json("0.0001"));
        // The combo keeps the text that was sent, not the text that was typed, so it agrees with
        // the order on the exchange.
        QCOMPARE(result.combo->price1.value_or(""), std::string("0.00005"));
    }

    // Prices and sizes go out as the trader's text; only what is not plain decimal text is rewritten.
    void wire_texts_data()
    {
        wire_text_columns();
        QTest::newRow("whole numbers") << u"51000"_s << u"50000"_s << u"2"_s
                                       << QStringList { u"51000"_s, u"50000"_s, u"2"_s };
        // Plain decimals keep their zeros: 2.000 is not shortened to 2.
        QTest::newRow("trailing zeros") << u"51000.50"_s << u"50000.0"_s << u"2.000"_s
                                        << QStringList { u"51000.50"_s, u"50000.0"_s, u"2.000"_s };
        QTest::newRow("exponent forms") << u"1e-4"_s << u"5e-05"_s << u"1e1"_s
                                        << QStringList { u"0.0001"_s, u"0.00005"_s, u"10"_s };
        // A leading plus sign and blanks around the number are removed, while the digits stay as
        // typed.
        QTest::newRow("sign and blanks") << u"+51000"_s << u" 50000.5"_s << u"2 "_s
                                         << QStringList { u"51000"_s, u"50000.5"_s, u"2"_s };
    }
    void wire_texts()
    {
        const auto [h, l, s, wire_high, wire_low, wire_size] = fetch_wire_texts();
        // The pair sends two orders and the entry one. So body 0 is the sell at the high price,
        // body 1 the buy at the low price, and body 2 the entry with its take-profit at the high
        // price.
        const ComboOrderResult pair = await(_manager->place_oco_order("BTC-USDT-SWAP", h, l, s));
        const ComboOrderResult entry = await(_manager->place_long_tp_order("BTC-USDT-SWAP", l, h, s));
        QVERIFY(pair.success && entry.success);
        const std::vector<Json> orders = bodies(order_path);
        QCOMPARE(orders.size(), size_t(3));
        QCOMPARE(orders[0]["px"], Json(wire_high));
        QCOMPARE(orders[1]["px"], Json(wire_low));
        QCOMPARE(orders[2]["px"], Json(wire_low));
        QCOMPARE(orders[2]["attachAlgoOrds"][0]["tpTriggerPx"], Json(wire_high));
        for (const Json& order : orders)
            QCOMPARE(order["sz"], Json(wire_size));
        QCOMPARE(pair.combo->size.value_or(""), wire_size);
        QCOMPARE(pair.combo->price1.value_or(""), wire_high);
        QCOMPARE(entry.combo->price2.value_or(""), wire_high);
    }

    void cancel_combo_order_data()
    {
        QTest::addColumn<bool>("first_cancel_fails");
        QTest::newRow("both legs") << false;
        QTest::newRow("first cancel refused") << true;
    }

    void cancel_combo_order()
    {
        QFETCH(bool, first_cancel_fails);
        _manager->start();
        const ComboOrderResult pair = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        // A second combo beside the pair shows that cancelling one leaves the other registered,
        // and it is used for the single-order cancel at the end.
        const ComboOrderResult entry = await(_manager->place_long_tp_order("BTC-USDT-SWAP", "60000", "70000", "1"));
        QVERIFY(pair.success && entry.success);
        // The poller would otherwise see the first leg cancelled before the second and cancel that one itself: its
        // checks find both legs live throughout.
        test::FakeOkx& exchange = fake();
        answer_order_queries(exchange, [&exchange](const std::string& id) {
            Json order = exchange.order(id).value_or(Json());
            // Assigning a key to a null Json would turn it into an object, so an unknown id has to
            // be passed on as null.
            if (order.is_object())
                order["state"] = "live";
            return order;
        });
        // Drops the lines of the start and the two placements, so that index 0 below is the first
        // line written by a cancel.
        _recorder->clear();
        if (first_cancel_fails)
            fake().error_next("POST", cancel_path, "1", "All operations failed", 1, "51400", "filled");

        // An unknown id gives false and a warning but no request; the exact cancel counts below
        // would reveal one.
        QVERIFY(!await(_manager->cancel_combo_order("oco_unknown")));
        QCOMPARE(await(_manager->cancel_combo_order(*pair.combo_id)), !first_cancel_fails);
        const std::string sell = pair.combo->order1_id, buy = *pair.combo->order2_id;
        const QStringList logs = placement_logs(*_recorder);
        QCOMPARE(logs.at(0), u"WARNING: 组合单不存在: oco_unknown"_s);
        QCOMPARE(logs.at(1),
            u"INFO: 🗑️ 撤销组合单 | oco | "_s + QString::fromStdString(*pair.combo_id).left(16) + u"..."_s);
        // When the sell leg cannot be cancelled the buy leg is not tried, hence one request, and
        // the pair stays registered so that its remaining legs are not forgotten.
        if (first_cancel_fails) {
            QCOMPARE(logs.at(2), u"ERROR: 撤销组合单失败: OKX API Error [1]: All operations failed"_s);
            QCOMPARE(bodies(cancel_path).size(), size_t(1));
            QCOMPARE(_manager->get_active_combos().size(), size_t(2)); // still registered and watched
            QVERIFY(!_recorder->has_log(u"🗑️ 移除 OCO 对"_s));
            return;
        }
        QCOMPARE(bodies(cancel_path),
            std::vector<Json>({ Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", sell } }),
                Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", buy } }) }));
        // The poller's line shortens the combo id to 8 characters, the manager's line above to 16.
        QCOMPARE(logs.mid(2),
            (QStringList {
                u"INFO: 🗑️ 移除 OCO 对 | "_s + QString::fromStdString(*pair.combo_id).left(8) + u"..."_s,
                u"INFO: ✅ 组合单撤销成功"_s }));
        QCOMPARE(_recorder->of(u"combo_removed"_s).back(), QStringList { QString::fromStdString(*pair.combo_id) });

        // An entry with a take-profit: one cancel.
        QVERIFY(await(_manager->cancel_combo_order(*entry.combo_id)));
        // Cancelling the entry is enough, because its take-profit is part of the same order.
        QCOMPARE(
            bodies(cancel_path).back(), Json({ { "instId", "BTC-USDT-SWAP" }, { "ordId", entry.combo->order1_id } }));
        QVERIFY(_manager->get_active_combos().empty());
    }

    void completed_pairs_are_removed_on_request()
    {
        _manager->start();
        const ComboOrderResult pair = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        const ComboOrderResult entry = await(_manager->place_short_tp_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        QVERIFY(pair.success && entry.success);
        // Both legs end between two checks: they end when a check asks for the first leg, so that no check sees
        // one leg ended and the other still live, however the poller's thread is scheduled.
        const std::string first = pair.combo->order1_id, second = *pair.combo->order2_id;
        // A one-shot switch: exchange(false) returns true to the first query that gets there and
        // false to later ones, so the states are set once.
        auto end_both = std::make_shared<std::atomic<bool>>(true);
        test::FakeOkx& exchange = fake();
        answer_order_queries(exchange, [&exchange, end_both, first, second](const std::string& id) {
            // Both states change before the first leg's query is answered, so the check that reads
            // the first leg as canceled finds the second one canceled as well.
            if (id == first && end_both->exchange(false)) {
                exchange.set_order_state(first, "canceled");
                exchange.set_order_state(second, "canceled");
            }
            return exchange.order(id).value_or(Json());
        });
        QTRY_VERIFY(_recorder->has_log(u"组合单完成 | "_s));
        QCOMPARE(_recorder->logs_starting(u"组合单完成 | "_s).front(),
            u"组合单完成 | "_s + QString::fromStdString(*pair.combo_id).left(16)
                + u"... | 订单1=canceled, 订单2=canceled"_s);
        // The status follows through the event loop, so it may lag behind the log line and has to
        // be waited for.
        QTRY_COMPARE(_manager->get_active_combos().front().second.status, ComboOrderStatus::FILLED);
        // Both legs had already ended, so the manager had nothing left to cancel.
        QCOMPARE(fake().request_count("POST", cancel_path), size_t(0));

        // The return value is the number removed. The short entry is still active and must
        // survive.
        QCOMPARE(await(_manager->remove_completed_combos()), 1);
        const auto left = _manager->get_active_combos();
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(left.front().first, *entry.combo_id);
    }

    void poll_settings_reach_a_running_poller_only()
    {
        _manager->set_poll_interval(0);
        _manager->set_poll_enabled(false);
        QVERIFY(_recorder->logs().isEmpty());
        _manager->start();
        // An interval of 0 is raised to 1 second, as the expected log line shows; it would
        // otherwise make the poller ask without a pause.
        _manager->set_poll_interval(0);
        _manager->set_poll_enabled(false);
        _manager->stop();
        // The manager is stopped, so this call must leave no line. The exact list below would show
        // one, and also any line from the two calls before start().
        _manager->set_poll_interval(5);
        // The thread's last line arrives queued, after the manager's own.
        QTRY_VERIFY(_recorder->has_log(u"🛑 OCO 轮询线程停止"_s));
        QCOMPARE(placement_logs(*_recorder),
            (QStringList { u"INFO: ✅ 组合单管理器启动"_s, u"INFO: 轮询间隔设置为 1 秒"_s, u"INFO: 轮询已禁用"_s,
                u"INFO: 🛑 组合单管理器停止"_s, u"INFO: 🛑 OCO 轮询线程停止"_s }));
    }

    void placements_before_start_are_not_watched()
    {
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        QVERIFY(result.success);
        // Registering a combo and watching it are separate steps: without start() the pair is
        // listed, but it is not handed to the poller.
        QCOMPARE(_manager->get_active_combos().size(), size_t(1));
        QVERIFY(!_recorder->has_log(u"📌"_s));
        _manager->stop();
        QCOMPARE(_recorder->logs().last(), u"🛑 组合单管理器停止"_s);
    }

    // The window stops and drops the manager on disconnect; a cancel still out then must not lose its outcome.
    void cancel_outliving_its_manager_is_still_logged()
    {
        // Reads the program's log directly, because the manager no longer exists when the outcome
        // of the cancel arrives.
        test::LogCapture capture(spdlog::level::info);
        _manager->start();
        const ComboOrderResult result = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        QVERIFY(result.success);
        fake().stall_next_until_released("POST", cancel_path);
        QVERIFY(fake().set_order_state(result.combo->order1_id, "filled"));
        QTRY_COMPARE(fake().stalled_now(), 1);
        _manager->stop();
        // The manager is destroyed while its cancel is still held by the fake exchange; the
        // coroutine that waits for the reply must not depend on it afterwards.
        _f->manager.reset();
        // `_manager` points to the object just destroyed, so it is cleared to keep later code from
        // using it.
        _manager = nullptr;
        // The line must be absent before the release, or finding it afterwards would not prove
        // that it was written without the manager.
        QVERIFY(!capture.contains(u"✅ 配对订单撤销成功"_s));
        fake().release_stalls();
        QTRY_VERIFY(capture.contains(u"✅ 配对订单撤销成功"_s));
        QCOMPARE(fake().order(*result.combo->order2_id).value()["state"], Json("canceled"));
    }

    // A disconnect or a close stops the manager on the GUI thread: the poller's query under way is cut short
    // rather than waited for (the stop's wait here far outlasts the suite), and the cut is not reported as a
    // failed check.
    void stop_cuts_the_poller_query_short()
    {
        QVERIFY(start_with_a_held_query(600s));

        _manager->stop();

        QTRY_VERIFY(_recorder->has_log(u"🛑 OCO 轮询线程停止"_s));
        // The poller's aborted query must be told apart from a real failure: a stop on request
        // leaves no failed-check line and changes no status.
        QVERIFY(!_recorder->has_log(u"检查 OCO 对失败"_s));
        QCOMPARE(_recorder->count(u"combo_status_changed"_s), 0);
        fake().release_stalls();
    }

    // Dropping a manager while a placement waits for the exchange, right after its poller was stopped inside a
    // stalled query, must leave both to end on their own.
    void dropped_while_busy()
    {
        QVERIFY(start_with_a_held_query(50ms));
        _manager->stop();

        // Armed after stop(), so it catches the placement below while the poller's old query is
        // still held as well.
        fake().stall_next_until_released("POST", order_path);
        // A QCoro task starts running when it is called, so the request goes out without an await.
        // Awaiting here would block, since the reply is stalled.
        QCoro::Task<ComboOrderResult> pending = _manager->place_long_tp_order("BTC-USDT-SWAP", "60000", "70000", "1");
        // Two requests are held: the poller's GET, which the fake exchange still has open, and the
        // placement's POST.
        QTRY_COMPARE(fake().stalled_now(), 2);
        _f->manager.reset();
        _manager = nullptr;
        fake().release_stalls();
        // The placement has to complete with a full result although the manager it was called on
        // is gone.
        const ComboOrderResult late = await(std::move(pending));
        QVERIFY(late.success);
        QTRY_COMPARE(fake().stalled_now(), 0);
        // Gives the event loop a moment to deliver what is still queued, so that a late call into
        // the destroyed manager would surface inside this test.
        QTest::qWait(20);
    }

private:
    // A started manager (the poller's stop waits `stop_wait`) with one pair, its poller held inside the order
    // query the fake exchange stalls until released.
    bool start_with_a_held_query(std::chrono::milliseconds stop_wait)
    {
        ComboManagerOptions options = fast_options();
        options.poller.stop_wait = stop_wait;
        // Replaces the manager that init() made; options cannot follow later, so this comes before
        // start().
        reset(options);
        _manager->start();
        const ComboOrderResult placed = await(_manager->place_oco_order("BTC-USDT-SWAP", "70000", "60000", "1"));
        if (!placed.success)
            return false;
        // Placements use POST on this path, so the next GET on it comes from the poller asking for
        // an order.
        fake().stall_next_until_released("GET", order_path);
        return QTest::qWaitFor([this] { return fake().stalled_now() == 1; }, 10000);
    }
};

// Provides the core application and its event loop, which awaits and queued signals need, without
// a display.
QTEST_GUILESS_MAIN(TestComboOrderV2)
#include "test_combo_order_v2.moc"
