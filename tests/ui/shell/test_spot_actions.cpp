// The spot mode's actions against the fake exchange, through the real window: market buys and sells by the sliders'
// shares or in full, the cancels of the newest or every pending order, and the composite strategies through the
// real spot composite-order manager.

#include <QTabWidget>
#include <QTest>

#include "../trading_fixture.h"
#include "core/spot_trade_state.h"
#include "support/text_list.h"
#include "ui/widgets/spot_execution_panel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Text appended to an error when the order may have reached the exchange although no reply came
// back. The time-out row expects it and the refused row does not, because a refusal is a definite
// answer.
const QString unknown = QString::fromUtf8("（结果未知，请核对持仓/挂单）");

// BTC-USDT at 50000 with 0.5 BTC and 1000 USDT available, the exchange's default steps.
SpotSnapshot market()
{
    // Round balances keep the expected sizes easy to follow: a 10 % share is 100 USDT or 0.05 BTC.
    // Fields not set here keep the struct's defaults, and tests that need another step overwrite
    // them on their own copy.
    SpotSnapshot snapshot;
    snapshot.price = 50000.0;
    snapshot.base_ccy_available = 0.5;
    snapshot.quote_ccy_available = 1000.0;
    return snapshot;
}

// Expected body of a market order. A buy is sized in the quote currency and a sell in the base
// currency, so tgtCcy follows from the side. Bodies are compared as text: the order of the fields
// and the spelling of the number both count, so "100.0" and "100" would differ.
QString market_body(const char* side, const QString& sz)
{
    // The three values go in through one arg() call, which replaces all the markers in a single
    // pass.
    return QStringLiteral(
        R"({"instId":"BTC-USDT","tdMode":"cash","side":"%1","ordType":"market","sz":"%2","tgtCcy":"%3"})")
        .arg(QString::fromLatin1(side), sz,
            QString::fromLatin1(QLatin1String(side) == QLatin1String("buy") ? "quote_ccy" : "base_ccy"));
}

// Maps a data row's action name to the window's method and hands its task back unawaited, for
// finish() to run. There is no check of the name: whatever is not one of the three tested here
// ends up as a sell of everything, so a misspelt row would run that.
QCoro::Task<> run_action(MainWindow& window, const QString& action)
{
    if (action == QLatin1String("buy"))
        return window.spot_buy();
    if (action == QLatin1String("sell"))
        return window.spot_sell();
    if (action == QLatin1String("buy_all"))
        return window.spot_buy_all();
    return window.spot_sell_all();
}

// Expected body of a limit order. The tail is placed before the closing brace, so it must be empty
// or begin with a comma, as take_profit() does. Size and price are passed as text because trailing
// zeros matter in the comparison: "0.05000000" for a sell, "0.0020" for a converted buy.
QString limit_body(const char* side, const char* sz, const char* px, const QString& tail = {})
{
    return QStringLiteral(R"({"instId":"BTC-USDT","tdMode":"cash","side":"%1","ordType":"limit","sz":"%2","px":"%3")")
               .arg(QString::fromLatin1(side), QString::fromLatin1(sz), QString::fromLatin1(px))
        + tail + QLatin1Char('}');
}

// Tail for limit_body() with the attached take-profit. The trigger is the opposite price of the
// strategy: an entry bought at 49000 takes profit at 51000, one sold at 51000 takes profit at
// 49000.
QString take_profit(const char* tp)
{
    return QStringLiteral(R"(,"attachAlgoOrds":[{"tpTriggerPx":"%1","tpOrdPx":"-1","tpTriggerPxType":"last"}])")
        .arg(QString::fromLatin1(tp));
}

// Replaces the fake's pending listing with a fixed reply in the given order. The records are
// copied into the handler, so later changes to the fake's orders do not show in the listing, and
// the query is ignored: the same records come back for any pair or page.
void list_exactly(FakeOkx& fake, Json records)
{
    fake.set_handler("GET", pending_path, [records](const RecordedRequest&) { return FakeReply::envelope(records); });
}

QString cancel_body(const std::string& ord_id)
{
    return QStringLiteral(R"({"instId":"BTC-USDT","ordId":"%1"})").arg(QString::fromStdString(ord_id));
}

} // namespace

// Each test builds its own TradingFixture, so no orders, logs or state carry over between tests or
// data rows. The usual sequence is to connect, put a snapshot into the spot state, clear what was
// recorded so far, run one action to its end, and then compare the requests, status texts, boxes
// and log lines it left. Clearing comes last before the action, since connecting and setting up
// may leave records of their own that would spoil the exact counts.
class TestSpotActions : public QObject {
    Q_OBJECT

private slots:
    // The four market orders: the size from the spot state, in plain decimal text, and the texts of each.
    void market_orders_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("step"); // lot and minimum size
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("placed"); // the success line's text before the id
        // 10 % of 1000 USDT is 100, written with one decimal in both the body and the log line.
        QTest::newRow("buy 10 %") << "buy" << 0.5 << 0.0001 << market_body("buy", QStringLiteral("100.0"))
                                  << QString::fromUtf8("现货买入: BTC-USDT | 金额: 100.0 USDT")
                                  << QString::fromUtf8("✅ 买入成功|3000") << QString::fromUtf8("现货买入成功: ");
        QTest::newRow("sell 10 %") << "sell" << 0.5 << 0.0001 << market_body("sell", QStringLiteral("0.05"))
                                   << QString::fromUtf8("现货卖出: BTC-USDT | 数量: 0.05")
                                   << QString::fromUtf8("✅ 卖出成功|3000") << QString::fromUtf8("现货卖出成功: ");
        QTest::newRow("buy all") << "buy_all" << 0.5 << 0.0001 << market_body("buy", QStringLiteral("1000.0"))
                                 << QString::fromUtf8("现货全部买入: BTC-USDT | 金额: 1000.0 USDT")
                                 << QString::fromUtf8("✅ 全部买入成功|3000") << QString::fromUtf8("现货全部买入成功: ");
        // The whole 0.5 BTC goes out, with no share applied. The row differs from "sell 10 %" in
        // its texts too, so a mix-up of the two actions shows in the status as well as in the
        // size.
        QTest::newRow("sell all") << "sell_all" << 0.5 << 0.0001 << market_body("sell", QStringLiteral("0.5"))
                                  << QString::fromUtf8("现货全部卖出: BTC-USDT | 数量: 0.5")
                                  << QString::fromUtf8("✅ 全部卖出成功|3000")
                                  << QString::fromUtf8("现货全部卖出成功: ");
        // Never in exponent form on the wire: 0.00005, not 5e-05.
        QTest::newRow("a tiny sell") << "sell" << 0.0005 << 0.00001 << market_body("sell", QStringLiteral("0.00005"))
                                     << QString::fromUtf8("现货卖出: BTC-USDT | 数量: 0.00005")
                                     << QString::fromUtf8("✅ 卖出成功|3000") << QString::fromUtf8("现货卖出成功: ");
    }

    void market_orders()
    {
        QFETCH(QString, action);
        QFETCH(double, base);
        QFETCH(double, step);
        QFETCH(QString, body);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(QString, placed);
        TradingFixture f;
        f.connect();
        SpotSnapshot snapshot = market();
        snapshot.base_ccy_available = base;
        // Lot and minimum move together, so a row has one number that decides both the rounding
        // and the refusal. The tiny sell needs this: 10 % of 0.0005 is 0.00005, which is five
        // steps of 0.00001 but under the 0.0001 of the other rows.
        snapshot.lot_sz = snapshot.min_sz = step;
        f.apply_spot(snapshot);
        f.clear_records();
        QVERIFY(finish(run_action(*f.window, action)));
        QCOMPARE(f.bodies(order_path), QStringList { body });
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.boxes().isEmpty());
        // contains() on the list wants the entire line to match, whereas filter() below looks for
        // a part of it. The success line ends in an order id the test does not know in advance, so
        // it is found by its beginning and must occur once.
        QVERIFY(f.logs(spdlog::level::info).contains(line));
        QCOMPARE(f.logs(spdlog::level::info).filter(placed).size(), 1);
    }

    // Refusals before any request: the status text alone, nothing logged, nothing sent.
    void market_refusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        // All four actions refuse a missing connection with the same text.
        for (const char* action : { "buy", "sell", "buy_all", "sell_all" })
            QTest::addRow("%s, not connected", action)
                << QString::fromLatin1(action) << "disconnected" << QString::fromUtf8("请先连接 API|3000");
        QTest::newRow("buy below the quote step")
            << "buy"
            << "tiny quote" << QString::fromUtf8("⚠️ 买入金额不足最小交易单位|3000");
        QTest::newRow("sell below the minimum")
            << "sell"
            << "tiny base" << QString::fromUtf8("⚠️ 卖出数量不足最小下单量|3000");
        QTest::newRow("buy all, no quote") << "buy_all"
                                           << "empty" << QString::fromUtf8("⚠️ 计价货币余额为0|3000");
        QTest::newRow("sell all, no base") << "sell_all"
                                           << "empty" << QString::fromUtf8("⚠️ 基础货币余额为0|3000");
        QTest::newRow("sell all, below the minimum")
            << "sell_all"
            << "tiny base" << QString::fromUtf8("⚠️ 基础货币余额不足最小下单量|3000");
        // Neither a step nor a price to refuse it by: the amount itself is no order.
        QTest::newRow("buy, nothing to size by") << "buy"
                                                 << "no step" << QString::fromUtf8("⚠️ 无效的买入金额|3000");
    }

    void market_refusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, setup);
        QFETCH(QString, status);
        TradingFixture f;
        // The snapshot is applied in the disconnected rows as well. The balances are then good
        // enough for an order, so the refusal can come from the missing connection alone.
        if (setup != QLatin1String("disconnected"))
            f.connect();
        SpotSnapshot snapshot = market();
        // 10 % of 0.05 USDT is 0.005, too little for the default quote step that market() leaves
        // in place.
        if (setup == QLatin1String("tiny quote"))
            snapshot.quote_ccy_available = 0.05;
        // Serves two rows: a 10 % sell comes to 0.000005 BTC and a full sell to 0.00005 BTC, both
        // under the default minimum size.
        if (setup == QLatin1String("tiny base"))
            snapshot.base_ccy_available = 0.00005;
        if (setup == QLatin1String("empty"))
            snapshot.base_ccy_available = snapshot.quote_ccy_available = 0.0;
        // With the step and the price at zero the earlier checks have nothing to compare with, so
        // the zero amount reaches the last check, which has its own text.
        if (setup == QLatin1String("no step")) {
            snapshot.price = 0.0;
            snapshot.quote_lot_sz = 0.0;
            snapshot.quote_ccy_available = 0.0;
        }
        f.apply_spot(snapshot);
        f.clear_records();
        QVERIFY(finish(run_action(*f.window, action)));
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.logs().isEmpty());
        // Counts requests of every kind, so a refusal may not even ask the exchange for a price or
        // a balance first.
        QCOMPARE(f.request_count(), 0);
    }

    // The error path: the box "错误"; an order the exchange may have taken says so.
    void market_errors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "refused"
                                 << "OKX Spot API Error [1]: All operations failed";
        QTest::newRow("time-out") << "timeout" << QStringLiteral("timed out after 300 ms") + unknown;
    }

    void market_errors()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        TradingFixture f;
        f.connect();
        f.apply_spot(market());
        // The fake's balance is emptied while the window's state still shows 0.5 BTC. The order
        // therefore passes the local checks, is sent, and is refused by the exchange. The other
        // row leaves the request without an answer until the client gives up.
        if (fault == QLatin1String("refused"))
            f.rest.fake.set_balance("BTC", "0");
        else
            f.rest.stall_next("POST", order_path);
        f.clear_records();
        QVERIFY(finish(f.window->spot_sell()));
        QCOMPARE(f.boxes(), QStringList { QString::fromUtf8("critical|错误|") + text });
        QVERIFY(f.logs(spdlog::level::err).contains(QString::fromUtf8("现货卖出异常: ") + text));
        QVERIFY(f.statuses().isEmpty());
        // One order body in both rows: a failed order is not sent again. After a time-out a second
        // attempt could sell twice.
        QCOMPARE(f.bodies(order_path).size(), 1);
    }

    // The pair and the size were read when the order started.
    void market_order_keeps_its_pair()
    {
        TradingFixture f;
        f.connect();
        f.apply_spot(market());
        f.rest.fake.stall_next_until_released("POST", order_path);
        // start() lets the action run while the test goes on, where finish() would wait for its
        // end. The state can then be changed with the order still out.
        const auto done = start(f.window->spot_buy());
        // Wait until the fake holds the request. Changing the state earlier could alter it before
        // the action had read it.
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        f.window->spot_state->inst_id = "ETH-USDT";
        // If the size were read again now, 10 % of 5 would be 0.5 USDT rather than the 100.0
        // expected below.
        f.window->spot_state->quote_ccy_available = 5.0;
        f.rest.fake.release_stalls();
        QVERIFY(wait_for(done));
        QCOMPARE(f.bodies(order_path), QStringList { market_body("buy", QStringLiteral("100.0")) });
        QCOMPARE(f.statuses(), texts({ "✅ 买入成功|3000" }));
    }

    // The newest pending order of the pair is cancelled; the success and "nothing pending" go to the status bar.
    void cancel_last()
    {
        TradingFixture f;
        f.connect();
        const std::string older = add_pending(f.rest.fake, "BTC-USDT", "1700000000002");
        const std::string newer = add_pending(f.rest.fake, "BTC-USDT", "1700000000009");
        const std::string tie = add_pending(f.rest.fake, "BTC-USDT", "1700000000009");
        add_pending(f.rest.fake, "ETH-USDT", "1800000000000");
        // The oldest comes first and the two newest share a time stamp. Taking the first record
        // would cancel the older order, and taking the last would cancel the tie; the expected one
        // is the first among those with the highest time.
        Json records = Json::array({ *f.rest.fake.order(older), *f.rest.fake.order(newer), *f.rest.fake.order(tie) });
        list_exactly(f.rest.fake, records);
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_last_order()));
        // The request names the pair, which is what keeps the ETH-USDT order out although its time
        // stamp is the highest.
        QCOMPARE(f.queries(pending_path), texts({ "instType=SPOT&instId=BTC-USDT" }));
        QCOMPARE(f.bodies(cancel_path), QStringList { cancel_body(newer) });
        QCOMPARE(f.statuses(), texts({ "✅ 撤单成功|3000" }));
        QVERIFY(
            f.logs(spdlog::level::info).contains(QString::fromUtf8("现货撤单成功: ") + QString::fromStdString(newer)));
    }

    void nothing_pending()
    {
        TradingFixture f;
        f.connect();
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_last_order()));
        QVERIFY(finish(f.window->spot_cancel_all_orders()));
        // Both cancels find an empty listing and report it with the same text, hence the text
        // twice.
        QCOMPARE(f.statuses(), texts({ "没有待撤销的订单|3000", "没有待撤销的订单|3000" }));
        QCOMPARE(f.bodies(cancel_path).size(), 0);
    }

    // Cancel-all: one cancel at a time in the listing's order, then the count; with more than a page, the
    // listing goes on after the last order of the full page.
    void cancel_all_data()
    {
        QTest::addColumn<int>("pending");
        QTest::newRow("three") << 3;
        // 101 is the smallest count that needs a second page, as a page holds 100 orders.
        QTest::newRow("a page and one") << 101;
    }

    void cancel_all()
    {
        QFETCH(int, pending);
        TradingFixture f;
        f.connect();
        // Filled from oldest to newest, while the listing runs from newest to oldest. The expected
        // order of the cancels is therefore this vector read backwards.
        std::vector<std::string> ids;
        for (int i = 0; i < pending; ++i)
            ids.push_back(add_pending(f.rest.fake, "BTC-USDT"));
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_all_orders()));
        QStringList expected_queries = texts({ "instType=SPOT&instId=BTC-USDT" });
        // With 101 orders the first page holds ids[100] down to ids[1]. The second request
        // continues after the last of these, index 101 - 100 = 1, and brings ids[0]. With three
        // orders the page is not full and no second request follows.
        if (pending > 100)
            expected_queries << QStringLiteral("instType=SPOT&instId=BTC-USDT&after=")
                    + QString::fromStdString(ids[std::size_t(pending - 100)]);
        QCOMPARE(f.queries(pending_path), expected_queries);
        const QStringList cancels = f.bodies(cancel_path);
        QCOMPARE(cancels.size(), pending);
        QCOMPARE(cancels.first(), cancel_body(ids.back()));
        QCOMPARE(cancels.last(), cancel_body(ids.front()));
        QVERIFY(f.logs(spdlog::level::info).contains(QString::fromUtf8("现货已撤销 %1 个订单").arg(pending)));
        QCOMPARE(f.statuses(), QStringList { QString::fromUtf8("✅ 全撤成功 (%1单)|3000").arg(pending) });
    }

    // Failures go to the log only: a cancel refused in the middle of a cancel-all ends it there.
    void cancel_failures()
    {
        TradingFixture f;
        f.connect();
        const std::string a = add_pending(f.rest.fake, "BTC-USDT");
        const std::string b = add_pending(f.rest.fake, "BTC-USDT");
        const std::string c = add_pending(f.rest.fake, "BTC-USDT");
        // The records are copied while all three are pending, so the listing still offers b after
        // the next line cancels it at the exchange. That is how the refusal lands in the middle of
        // the run.
        list_exactly(f.rest.fake, Json::array({ *f.rest.fake.order(a), *f.rest.fake.order(b), *f.rest.fake.order(c) }));
        f.rest.fake.set_order_state(b, "canceled");
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_all_orders()));
        // The cancel of a went through, b was refused and c was not tried.
        QCOMPARE(f.bodies(cancel_path), QStringList({ cancel_body(a), cancel_body(b) }));
        QVERIFY(f.logs(spdlog::level::err)
                    .contains(QString::fromUtf8("现货全撤异常: OKX Spot API Error [1]: All operations failed")));
        // No count is shown for the part that succeeded: a has been cancelled, yet the status bar
        // stays empty.
        QVERIFY(f.statuses().isEmpty());

        // The fixed listing is still in force, so there is an order to pick. This time the refusal
        // carries a code of its own, which must appear in the log line.
        f.rest.fake.error_next("POST", cancel_path, "51400", "Order does not exist");
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_last_order()));
        QVERIFY(f.logs(spdlog::level::err)
                    .contains(QString::fromUtf8("现货撤单异常: OKX Spot API Error [51400]: Order does not exist")));
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.boxes().isEmpty());
    }

    // Without a client the cancels do nothing at all.
    void cancels_not_connected()
    {
        TradingFixture f;
        // An order is waiting at the exchange, so the silence below cannot be explained by an
        // empty listing. Unlike the market orders, the cancels do not ask the user to connect.
        add_pending(f.rest.fake, "BTC-USDT");
        f.clear_records();
        QVERIFY(finish(f.window->spot_cancel_last_order()));
        QVERIFY(finish(f.window->spot_cancel_all_orders()));
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.logs().isEmpty());
        QCOMPARE(f.request_count(), 0);
    }

    // The window goes while a cancel of a cancel-all is out: that one fails, no other is sent, nothing crashes.
    void cancel_all_when_the_window_goes()
    {
        TradingFixture f;
        f.connect();
        for (int i = 0; i < 3; ++i)
            add_pending(f.rest.fake, "BTC-USDT");
        f.rest.fake.stall_next_until_released("POST", cancel_path);
        f.clear_records();
        const auto done = start(f.window->spot_cancel_all_orders());
        // The first cancel is now out and held, with two more orders still to come.
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        f.window.reset();
        // Waiting before the stall is released shows that the action ends because the session
        // closes with the window, and not because a late reply arrives.
        QVERIFY(wait_for(done));
        f.rest.fake.release_stalls();
        // Checked after the release, so a reply that comes late may not set the loop going again.
        QCOMPARE(f.bodies(cancel_path).size(), 1);
        QVERIFY(f.logs(spdlog::level::err).contains(QString::fromUtf8("现货全撤异常: the HTTP session is closed")));
        // The coroutine outlives its window here. It may still write to the log, but no status
        // text may follow.
        QVERIFY(f.statuses().isEmpty());
    }

    // The strategies through the real manager: the buy side as a quote amount with two decimals (converted by the
    // manager on the lot grid), the sell side as a base quantity with eight.
    void strategies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("quote");
        QTest::addColumn<double>("quote_step");
        QTest::addColumn<double>("lot");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("status");
        // The sell side is 10 % of 0.5 BTC. The buy side is 100 USDT at 49000, or 0.00204 BTC, cut
        // to 0.0020 on the 0.0001 lot. The sell is expected first.
        QTest::newRow("oco") << "oco" << 1000.0 << 0.01 << 0.0001
                             << QStringList({ limit_body("sell", "0.05000000", "51000.0",
                                                  QStringLiteral(R"(,"tgtCcy":"base_ccy")")),
                                    limit_body("buy", "0.0020", "49000.0") })
                             << texts({ "[现货] 执行策略: oco | BTC-USDT | 高:51000.0000 低:49000.0000 | 100.00 USDT",
                                    "[现货] OCO订单详情 | 卖出:0.05000000 BTC | 买入:100.00 USDT" })
                             << QString::fromUtf8("✅ [现货] 天地单成功|3000");
        // 10 % of 123.46 is 12.346: 12.35 for the manager, which converts it on the state's lot (0.0002 BTC).
        QTest::newRow("long_tp")
            << "long_tp" << 123.46 << 0.001 << 0.0001
            << QStringList { limit_body("buy", "0.0002", "49000.0", take_profit("51000.0")) }
            << texts({ "[现货] 执行策略: long_tp | BTC-USDT | 高:51000.0000 低:49000.0000 | 12.35 USDT" })
            << QString::fromUtf8("✅ [现货] 看多天地单成功|3000");
        // Only the base balance counts for a short entry: 0.05 BTC sold at the high price, with
        // the low price as its take-profit.
        QTest::newRow("short_tp")
            << "short_tp" << 1000.0 << 0.01 << 0.0001
            << QStringList { limit_body("sell", "0.05000000", "51000.0", take_profit("49000.0")) }
            << texts({ "[现货] 执行策略: short_tp | BTC-USDT | 高:51000.0000 低:49000.0000 | 0.05000000 BTC" })
            << QString::fromUtf8("✅ [现货] 看空天地单成功|3000");
        QTest::newRow("another type is a short entry")
            << "grid" << 1000.0 << 0.01 << 0.0001
            << QStringList { limit_body("sell", "0.05000000", "51000.0", take_profit("49000.0")) } << QStringList {}
            << QString::fromUtf8("✅ [现货] 策略成功|3000");
    }

    void strategies()
    {
        QFETCH(QString, type);
        QFETCH(double, quote);
        QFETCH(double, quote_step);
        QFETCH(double, lot);
        QFETCH(QStringList, bodies);
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        TradingFixture f;
        f.connect();
        f.window->mode_tab->setCurrentIndex(1);
        SpotSnapshot snapshot = market();
        snapshot.quote_ccy_available = quote;
        snapshot.quote_lot_sz = quote_step;
        snapshot.lot_sz = lot;
        f.apply_spot(snapshot);
        f.clear_records();
        QVERIFY(finish(f.window->spot_execute_strategy(type, 51000.0, 49000.0)));
        QCOMPARE(f.bodies(order_path), bodies);
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.boxes().isEmpty());
        // The row for another type has an empty list, so its log text is left open. QVERIFY2
        // prints the line that was not found, which a bare check in a loop would not tell.
        for (const QString& line : lines)
            QVERIFY2(f.logs(spdlog::level::info).contains(line), qPrintable(line));
        // One success line per strategy, even for "oco", which places two orders.
        QCOMPARE(f.logs(spdlog::level::info).filter(QString::fromUtf8("[现货] 策略下单成功: spot_")).size(), 1);
    }

    // Too small a side refuses before anything is sent; for "oco" the buy side first, with the general texts.
    void strategy_refusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("quote");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        const QString buy_short = QString::fromUtf8("⚠️ 买入金额不足最小交易单位|3000");
        const QString sell_short = QString::fromUtf8("⚠️ 卖出数量不足最小下单量|3000");
        QTest::newRow("oco, no quote") << "oco" << 0.5 << 0.0 << buy_short
                                       << QString::fromUtf8("现货策略执行失败：买入金额不足");
        QTest::newRow("long_tp, no quote")
            << "long_tp" << 0.5 << 0.0 << buy_short << QString::fromUtf8("现货策略执行失败：买入金额不足");
        QTest::newRow("short_tp, no base")
            << "short_tp" << 0.0 << 1000.0 << sell_short << QString::fromUtf8("现货策略执行失败：卖出数量不足");
        QTest::newRow("oco, no base") << "oco" << 0.0 << 1000.0 << sell_short
                                      << QString::fromUtf8("现货OCO策略执行失败：卖出数量不足");
        // Both sides are short here, so the status shows which is checked first: the buy side.
        QTest::newRow("oco, nothing") << "oco" << 0.0 << 0.0 << buy_short
                                      << QString::fromUtf8("现货策略执行失败：买入金额不足");
    }

    void strategy_refusals()
    {
        QFETCH(QString, type);
        QFETCH(double, base);
        QFETCH(double, quote);
        QFETCH(QString, status);
        QFETCH(QString, line);
        // No order type needs the exchange to find a side too small, as the request count of zero
        // below confirms.
        TradingFixture f;
        f.connect();
        SpotSnapshot snapshot = market();
        snapshot.base_ccy_available = base;
        snapshot.quote_ccy_available = quote;
        f.apply_spot(snapshot);
        f.clear_records();
        QVERIFY(finish(f.window->spot_execute_strategy(type, 51000.0, 49000.0)));
        QCOMPARE(f.statuses(), QStringList { status });
        QCOMPARE(f.logs(spdlog::level::warn), QStringList { line });
        QCOMPARE(f.request_count(), 0);
    }

    // Not connected: the warning box.  A placement the manager refuses: its text in the failure box.
    void strategy_failures()
    {
        TradingFixture f;
        f.clear_records();
        QVERIFY(finish(f.window->spot_execute_strategy(QStringLiteral("oco"), 51000.0, 49000.0)));
        QCOMPARE(f.boxes(), texts({ "warning|Warning|Please connect to the exchange first." }));
        QVERIFY(f.logs().isEmpty());

        f.connect();
        f.apply_spot(market());
        f.clear_records();
        // The high price is valid and the low one is not. With no order body sent, the sell side
        // at 51000 has not gone out alone before the buy side was refused.
        QVERIFY(finish(f.window->spot_execute_strategy(QStringLiteral("oco"), 51000.0, 0.0)));
        QCOMPARE(f.boxes(), texts({ "critical|Failed|限价价格无效: 0.0" }));
        QVERIFY(f.logs(spdlog::level::err).contains(QString::fromUtf8("[现货] 策略下单失败: 限价价格无效: 0.0")));
        QCOMPARE(f.bodies(order_path).size(), 0);
        QVERIFY(f.statuses().isEmpty());
    }

    // The panel's buttons reach the actions: two quick buys are two orders.
    void buttons_reach_the_actions()
    {
        TradingFixture f;
        f.connect();
        f.apply_spot(market());
        f.window->spot_execution_panel->set_enabled(true);
        f.clear_records();
        // The signals are emitted back to back, without a turn of the event loop between them, so
        // the second buy starts before the first has its reply. It must be neither dropped nor
        // merged with the first.
        emit f.window->spot_execution_panel->buy();
        emit f.window->spot_execution_panel->buy();
        // A signal returns no task to wait for, so the end of both orders is read from their
        // status texts.
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses().size(), 2, 10000);
        // Both bodies are the same because the spot state still shows 1000 USDT when the second
        // order is sized.
        QCOMPARE(f.bodies(order_path), QStringList(2, market_body("buy", QStringLiteral("100.0"))));
    }
};

QTEST_MAIN(TestSpotActions)
#include "test_spot_actions.moc"
