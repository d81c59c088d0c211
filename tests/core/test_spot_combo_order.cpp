/*
 * Places spot pairs and take-profit entries through the manager against a fake exchange, then
 * checks the request bodies, the returned record and the log lines. The conversion of a quote
 * amount into a base quantity is also checked on its own, and its rules explain the 0.0033 that
 * recurs in the placement tests. Manager, fake exchange and recorder belong to the fixture and are
 * rebuilt before each test and data row, so counts start from zero. Only the trigger test starts
 * the manager; the others place or cancel orders without starting it. Order ids are read back from
 * the fake exchange or the result after placing, then put into the expected texts.
 */
#include "combo_fixture.h"

#include <cmath>
#include <limits>

#include "api/okx_spot_rest.h"
#include "core/spot_combo_order.h"

using namespace corvane;
using namespace combo_test;
using namespace Qt::StringLiterals;

// QObject has to stay the first base, as moc requires it. The fixture base supplies the manager,
// recorder and fake exchange that the slots use directly.
class TestSpotComboOrder : public QObject, private ManagerTestState<SpotComboOrderManager, api::OKXSpotRestClient> {
    Q_OBJECT
private slots:
    // Runs once before the first init(), so libcurl's global setup is done before the fixture
    // builds a client.
    void initTestCase() { platform::ensure_curl_global_init(); }
    // QtTest calls this before each data row too, not just once per slot, so orders and log lines
    // of one row can't reach the next.
    void init() { reset(); }
    // Also runs when a check has failed and returned early from the slot.
    void cleanup() { _f.reset(); }

    void quote_to_base_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("lot_sz");
        QTest::addColumn<QString>("expected"); // the quantity text, or the refusal

        // 100 / 30000 is 0.003333..., or 33.3 lots of 0.0001. Rounding down to 33 lots gives
        // 0.0033, written with the lot's four decimals.
        QTest::newRow("lot 0.0001") << u"100.00"_s << u"30000.0"_s << 0.0001 << u"0.0033"_s;
        QTest::newRow("default lot") << u"100.00"_s << u"30000.0"_s << 1e-08 << u"0.00333333"_s;
        // 100 / 20 is exactly 5 lots. A lot of 1 doesn't mean no decimals: the text has eight.
        QTest::newRow("whole lot") << u"100.00"_s << u"20.0"_s << 1.0 << u"5.00000000"_s;
        // 22.2 lots of 0.00015 become 22, which is 0.0033, and the lot's five decimals make it
        // 0.00330.
        QTest::newRow("lot 0.00015") << u"100"_s << u"30000"_s << 0.00015 << u"0.00330"_s;
        QTest::newRow("lot 0.5, less than a lot") << u"100"_s << u"30000"_s << 0.5 << u"0.0"_s;
        // A third of a lot rounds down to zero and is still returned as a quantity. Refusing it is
        // left to the placement, as refusals_place_nothing shows.
        QTest::newRow("less than one lot") << u"1"_s << u"30000"_s << 0.0001 << u"0.0000"_s;
        // A lot of zero or below switches the rounding to lots off, and the quotient is just cut
        // to eight decimals.
        QTest::newRow("no lot") << u"100"_s << u"30000"_s << 0.0 << u"0.00333333"_s;
        QTest::newRow("negative lot") << u"100"_s << u"30000"_s << -1.0 << u"0.00333333"_s;
        QTest::newRow("power of ten finer than 8 decimals") << u"100"_s << u"30000"_s << 1e-09 << u"0.00333333"_s;
        // 2222222 lots of 1.5e-09 make 0.003333333, written with the lot's ten decimals. The row
        // above shows that a power of ten such as 1e-09 stays at eight.
        QTest::newRow("finer than 8 decimals") << u"100"_s << u"30000"_s << 1.5e-09 << u"0.0033333330"_s;
        // Whole lots on the decimal digits: 30 / 100 is 3 lots of 0.1, not 2.999... of them.
        QTest::newRow("exact lots") << u"30"_s << u"100"_s << 0.1 << u"0.3"_s;
        // The text before the price is the prefix passed in by the caller, while failures to parse
        // or compute carry a fixed one.
        QTest::newRow("price 0") << u"100"_s << u"0"_s << 0.0001 << u"限价价格无效: 0"_s;
        QTest::newRow("negative price") << u"100"_s << u"-1"_s << 0.0001 << u"限价价格无效: -1"_s;
        QTest::newRow("amount not a number")
            << u"abc"_s << u"30000"_s << 0.0001 << u"买入数量计算失败: 无法解析数字: abc"_s;
        // The text "nan" is refused as unreadable, so it doesn't get the caller's invalid-price
        // prefix.
        QTest::newRow("price nan") << u"100"_s << u"nan"_s << 0.0001 << u"买入数量计算失败: 无法解析数字: nan"_s;
        // NaN compares false with everything, so a test for a lot of zero or below can't catch it.
        QTest::newRow("lot nan") << u"100"_s << u"30000"_s << std::numeric_limits<double>::quiet_NaN()
                                 << u"买入数量计算失败: 最小下单单位无效: nan"_s;
        // Both texts are valid numbers, but the quotient 1e600 is far above the largest double,
        // about 1.8e308.
        QTest::newRow("quantity out of range")
            << u"1e300"_s << u"1e-300"_s << 0.0001 << u"买入数量计算失败: 数量超出范围: 1e300 / 1e-300"_s;
    }

    void quote_to_base()
    {
        QFETCH(QString, amount);
        QFETCH(QString, price);
        QFETCH(double, lot_sz);
        QFETCH(QString, expected);
        // The corvane:: prefix is needed: inside the class the plain name finds this slot, which
        // hides the function under test.
        const auto converted
            = corvane::quote_to_base(amount.toStdString(), price.toStdString(), lot_sz, "限价价格无效: ");
        // The result holds either a conversion or the refusal text. std::get throws for the
        // alternative not held, so the text is fetched only when this pointer is null.
        const auto* conversion = std::get_if<QuoteConversion>(&converted);
        QCOMPARE(
            QString::fromStdString(conversion ? conversion->quantity : std::get<std::string>(converted)), expected);
    }

    void oco_is_placed_watched_and_triggered()
    {
        // Without a running manager the fill set further down would go unnoticed and no cancel
        // would be sent.
        _manager->start();
        // The sell size is a base quantity, but the buy side is an amount of 100.00 in the quote
        // currency; at 30000.0 with a lot of 0.0001 it becomes 0.0033.
        const ComboOrderResult result
            = await(_manager->place_oco_order("BTC-USDT", "70000.5", "30000.0", "0.00100000", "100.00", 0.0001));
        QVERIFY(result.success);
        // The sell leg goes out first and is the only one with tgtCcy. The buy leg already carries
        // the converted quantity.
        QCOMPARE(bodies(order_path),
            std::vector<Json>({ Json::parse(R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"limit",
                                    "sz":"0.00100000","px":"70000.5","tgtCcy":"base_ccy"})"),
                Json::parse(R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"0.0033",
                                    "px":"30000.0"})") }));
        // The fake lists orders as they arrived, so the front one is the sell leg and the back one
        // the buy leg. The combo id joins both ids in that order.
        const std::string sell = fake().orders().front()["ordId"], buy = fake().orders().back()["ordId"];
        const std::string combo_id = "spot_oco_" + sell + "_" + buy;
        QCOMPARE(result.combo_id.value_or(""), combo_id);
        // The record keeps the sell leg's size, with price1 as the high price and price2 as the
        // low one.
        QCOMPARE(result.combo->size.value_or(""), std::string("0.00100000"));
        QCOMPARE(result.combo->price1.value_or(""), std::string("70000.5"));
        QCOMPARE(result.combo->price2.value_or(""), std::string("30000.0"));
        QCOMPARE(placement_logs(*_recorder),
            with_ids(
                { u"INFO: ✅ 现货组合单管理器启动"_s,
                    u"INFO: 📤 [现货] 下普通天地单 | BTC-USDT | 高:70000.5 低:30000.0 | 卖出:0.00100000 买入:100.00"_s,
                    u"INFO: 下单: 高价卖出 0.00100000 (基础货币)..."_s, u"INFO: ✅ 高价卖出成功 | ID: %1..."_s,
                    u"INFO: 下单: 低价买入 100.00 USDT (约 0.0033 基础货币)..."_s,
                    u"INFO: ✅ 低价买入成功 | ID: %2..."_s, u"INFO: 📌 添加 OCO 对 | spot_oco... | BTC-USDT"_s,
                    u"INFO: 🎉 [现货] 普通天地单下单完成 | %c16..."_s },
                sell, buy, combo_id));

        // A partly filled buy leg: the sell leg is cancelled.
        QVERIFY(fake().set_order_state(buy, "partially_filled", "0.001"));
        // A cycle that sees both legs ended before the pair leaves the poller reports a completion: FILLED again.
        QTRY_VERIFY(_recorder->count(u"combo_status_changed"_s) >= 1);
        // The status may be reported more than once, but exactly one cancel may go out, and for
        // the leg that wasn't filled. A fill of 0.001 out of 0.0033 is enough to cause it.
        QCOMPARE(bodies(cancel_path), std::vector<Json>({ Json({ { "instId", "BTC-USDT" }, { "ordId", sell } }) }));
        QCOMPARE(_recorder->logs_starting(u"🎯 [现货] 处理 OCO 触发 | 撤销订单 "_s).size(), qsizetype(1));
        // Waited for, because the confirmation may be logged after the status signal that ended
        // the wait above.
        QTRY_VERIFY(_recorder->logs().contains(u"✅ [现货] 配对订单撤销成功"_s));
        _manager->stop();
        QCOMPARE(_recorder->logs().last(), u"🛑 现货组合单管理器停止"_s);
    }

    void refusals_place_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("price"); // oco: the low price; long_tp: the entry price
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("error");
        // A pair and an entry give different prefixes for the same bad price, as the long_tp row
        // with price 0 shows.
        QTest::newRow("oco low price 0") << u"oco"_s << u"0"_s << u"100.00"_s << u"限价价格无效: 0"_s;
        QTest::newRow("oco amount not a number")
            << u"oco"_s << u"30000"_s << u"lots"_s << u"买入数量计算失败: 无法解析数字: lots"_s;
        // Less than one lot at the price converts to 0.0000: nothing to buy, and the sell leg is not placed either.
        QTest::newRow("oco amount below one lot") << u"oco"_s << u"30000"_s << u"1"_s << u"数量无效: 0.0000"_s;
        // 1 / 30000 is about a third of a lot of 0.0001, so the quantity is 0.0000 here too.
        QTest::newRow("long_tp amount below one lot")
            << u"long_tp"_s << u"30000"_s << u"1.00"_s << u"数量无效: 0.0000"_s;
        QTest::newRow("long_tp entry price 0") << u"long_tp"_s << u"0"_s << u"100.00"_s << u"入场价格无效: 0"_s;
        QTest::newRow("long_tp entry price nan")
            << u"long_tp"_s << u"nan"_s << u"100.00"_s << u"买入数量计算失败: 无法解析数字: nan"_s;
    }

    void refusals_place_nothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, price);
        QFETCH(QString, amount);
        QFETCH(QString, error);
        // Both calls use a lot of 0.0001, and the entry asks for quote_ccy, since only then is its
        // amount converted.
        const ComboOrderResult result = kind == u"oco"_s
            ? await(_manager->place_oco_order(
                "BTC-USDT", "70000", price.toStdString(), "0.001", amount.toStdString(), 0.0001))
            : await(_manager->place_long_tp_order(
                "BTC-USDT", price.toStdString(), "70000", amount.toStdString(), "last", "quote_ccy", 0.0001));
        // There is no error code because the refusal comes before the exchange is asked.
        QVERIFY(!result.success && !result.error_code);
        QCOMPARE(QString::fromStdString(result.error_msg.value_or("")), error);
        // For a pair this means that the buy amount is checked before the sell leg is sent;
        // otherwise one leg would be left standing alone.
        QCOMPARE(fake().requests().size(), size_t(0));
        QCOMPARE(_recorder->logs().size(), qsizetype(1)); // only the request line: refusals are not logged here
        QVERIFY(_recorder->logs().front().startsWith(u"📤 [现货] "_s));
    }

    void entries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("tgt_ccy");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("sent"); // the size on the wire and in the record
        QTest::addColumn<QString>("conversion_line"); // empty: none

        // The log line shows the amount as a number, 100.0, and not as the text "100.00" that was
        // passed in.
        QTest::newRow("long_tp quote amount") << u"long_tp"_s << u"quote_ccy"_s << u"100.00"_s << u"0.0033"_s
                                              << u"INFO: 买入金额 100.0 USDT 转换为 0.0033 基础货币"_s;
        QTest::newRow("long_tp base quantity") << u"long_tp"_s << u"base_ccy"_s << u"0.5"_s << u"0.5"_s << u""_s;
        // A sale is sized in the base currency whatever the caller asks for, so 0.5 goes out
        // unconverted.
        QTest::newRow("short_tp ignores quote_ccy") << u"short_tp"_s << u"quote_ccy"_s << u"0.5"_s << u"0.5"_s << u""_s;
    }

    void entries()
    {
        QFETCH(QString, kind);
        QFETCH(QString, tgt_ccy);
        QFETCH(QString, size);
        QFETCH(QString, sent);
        QFETCH(QString, conversion_line);
        // Selects the call and, below, the side and which of the two prices is the entry: 30000.0
        // for a buy, 33000.0 for a sale.
        const bool buy = kind == u"long_tp"_s;
        const ComboOrderResult result = buy ? await(_manager->place_long_tp_order("BTC-USDT", "30000.0", "33000.0",
                                            size.toStdString(), "last", tgt_ccy.toStdString(), 0.0001))
                                            : await(_manager->place_short_tp_order("BTC-USDT", "33000.0", "30000.0",
                                                size.toStdString(), "last", tgt_ccy.toStdString()));
        QVERIFY(result.success);
        Json expected { { "instId", "BTC-USDT" }, { "tdMode", "cash" }, { "side", buy ? "buy" : "sell" },
            { "ordType", "limit" }, { "sz", sent.toStdString() }, { "px", buy ? "30000.0" : "33000.0" } };
        // The take-profit travels inside the entry order as an array of one object. Json::array
        // makes that explicit, as plain nested braces could be read as an object.
        expected["attachAlgoOrds"] = Json::array(
            { { { "tpTriggerPx", buy ? "33000.0" : "30000.0" }, { "tpOrdPx", "-1" }, { "tpTriggerPxType", "last" } } });
        // One body in all: the take-profit isn't sent as a separate order, and unlike a pair's
        // sell leg the entry has no tgtCcy.
        QCOMPARE(bodies(order_path), std::vector<Json>({ expected }));
        const std::string entry_id = fake().orders().front()["ordId"];
        QCOMPARE(result.combo_id.value_or(""), "spot_" + kind.toStdString() + "_" + entry_id);
        QCOMPARE(QString::fromStdString(result.combo->size.value_or("")), sent);
        // The attached take-profit has no order id in the record, so the combo id holds just the
        // entry's.
        QVERIFY(!result.combo->order2_id);

        QStringList logs { buy ? u"INFO: 📤 [现货] 下看多天地单 | BTC-USDT | 入场:30000.0 止盈:33000.0"_s
                               : u"INFO: 📤 [现货] 下看空天地单 | BTC-USDT | 入场:33000.0 止盈:30000.0"_s };
        if (!conversion_line.isEmpty())
            logs.append(conversion_line);
        logs.append(buy ? u"INFO: ✅ [现货] 看多天地单下单成功 | 主订单: %1..."_s
                        : u"INFO: ✅ [现货] 看空天地单下单成功 | 主订单: %1..."_s);
        QCOMPARE(_recorder->logs_with_level(), with_ids(logs, entry_id, {}, {}));
    }

    // Prices and sizes go out as the trader's text; only what is not plain decimal text is rewritten.
    void wire_texts_data()
    {
        // The fixture declares the columns and fetch_wire_texts() reads them back, so each row has
        // to give three inputs and a list of three expected texts.
        wire_text_columns();
        QTest::newRow("whole numbers") << u"70000"_s << u"30000"_s << u"1"_s
                                       << QStringList { u"70000"_s, u"30000"_s, u"1"_s };
        // Trailing zeros must survive: passing 70000.10 through a double would send 70000.1.
        QTest::newRow("eight decimals") << u"70000.10"_s << u"30000.0"_s << u"0.00100000"_s
                                        << QStringList { u"70000.10"_s, u"30000.0"_s, u"0.00100000"_s };
        QTest::newRow("exponent forms") << u"7e4"_s << u"3e4"_s << u"1e-3"_s
                                        << QStringList { u"70000"_s, u"30000"_s, u"0.001"_s };
    }
    void wire_texts()
    {
        const auto [h, l, s, wire_high, wire_low, wire_size] = fetch_wire_texts();
        // Placed one after the other, so the bodies come as sell leg, buy leg, entry; the indexes
        // below depend on it.
        const ComboOrderResult pair = await(_manager->place_oco_order("BTC-USDT", h, l, s, "100.00", 0.0001));
        const ComboOrderResult entry = await(_manager->place_short_tp_order("BTC-USDT", h, l, s, "last", "base_ccy"));
        QVERIFY(pair.success && entry.success);
        const std::vector<Json> orders = bodies(order_path);
        QCOMPARE(orders.size(), size_t(3));
        QCOMPARE(orders[0]["px"], Json(wire_high));
        QCOMPARE(orders[0]["sz"], Json(wire_size));
        QCOMPARE(orders[1]["px"], Json(wire_low));
        // A literal, since the low price is 30000 in every row and 100.00 converts to 0.0033 each
        // time.
        QCOMPARE(orders[1]["sz"], Json("0.0033"));
        QCOMPARE(orders[2]["px"], Json(wire_high));
        QCOMPARE(orders[2]["sz"], Json(wire_size));
        QCOMPARE(orders[2]["attachAlgoOrds"][0]["tpTriggerPx"], Json(wire_low));
        // The record keeps the text that was sent, so 1e-3 is stored as 0.001.
        QCOMPARE(pair.combo->size.value_or(""), wire_size);
    }

    void rejected_buy_leg_withdraws_the_sell_leg()
    {
        // Set up before placing, so that the sell leg is accepted and the buy leg is the one
        // refused.
        script_second_order(rest(), "reject");
        const ComboOrderResult result
            = await(_manager->place_oco_order("BTC-USDT", "70000", "30000", "0.001", "100.00"));
        QVERIFY(!result.success);
        QCOMPARE(result.error_msg.value_or(""), std::string("低价买入下单失败: Insufficient USDT margin in account"));
        // A refused second leg passes the exchange's code on, unlike the failure in
        // first_leg_rejected, which leaves it empty.
        QCOMPARE(result.error_code.value_or(""), std::string("1"));
        const std::string sell = fake().orders().front()["ordId"];
        // The sell leg was already live, so it has to be withdrawn, or the trader would hold half
        // a pair.
        QCOMPARE(bodies(cancel_path), std::vector<Json>({ Json({ { "instId", "BTC-USDT" }, { "ordId", sell } }) }));
        QVERIFY(_recorder->logs_with_level().contains(u"WARNING: 低价买入失败，撤销高价卖出..."_s));
        QVERIFY(_manager->get_active_combos().empty());
    }

    void first_leg_rejected()
    {
        fake().error_next("POST", order_path, "51008", "Insufficient balance");
        const ComboOrderResult result
            = await(_manager->place_oco_order("BTC-USDT", "70000", "30000", "0.001", "100.00"));
        QCOMPARE(result.error_msg.value_or(""), std::string("OKX Spot API Error [51008]: Insufficient balance"));
        QVERIFY(!result.error_code);
        // The buy leg is never tried after the first failure, and with no order placed there is
        // nothing to cancel.
        QCOMPARE(fake().requests().size(), size_t(1));
        QCOMPARE(_recorder->logs_with_level().last(),
            u"ERROR: [现货] 普通天地单异常: OKX Spot API Error [51008]: Insufficient balance"_s);
    }

    void cancel_combo_order_of_a_pair()
    {
        const ComboOrderResult pair = await(_manager->place_oco_order("BTC-USDT", "70000", "30000", "0.001", "100.00"));
        QVERIFY(pair.success);
        // Drops the lines logged by the placement, so that the comparison below sees just the
        // cancel's own.
        _recorder->clear();
        QVERIFY(await(_manager->cancel_combo_order(*pair.combo_id)));
        // Both legs are cancelled, the sell leg first. A pair always has a second order id, which
        // is why it can be dereferenced here.
        QCOMPARE(bodies(cancel_path),
            std::vector<Json>({ Json({ { "instId", "BTC-USDT" }, { "ordId", pair.combo->order1_id } }),
                Json({ { "instId", "BTC-USDT" }, { "ordId", *pair.combo->order2_id } }) }));
        QCOMPARE(_recorder->logs(),
            (QStringList { u"🗑️ [现货] 撤销组合单 | oco | "_s
                    + QString::fromStdString(*pair.combo_id).left(16) + u"..."_s,
                u"✅ [现货] 组合单撤销成功"_s }));
        // Once cancelled, the pair is no longer listed as active.
        QVERIFY(_manager->get_active_combos().empty());
    }
};

QTEST_GUILESS_MAIN(TestSpotComboOrder)
#include "test_spot_combo_order.moc"
