// The swap mode's pending-order actions against the fake exchange, through the real window: cancel the newest
// pending order (by creation time), cancel them all one at a time (paging on after a full page), and the composite
// strategies through the real swap composite-order manager.

#include <QTest>

#include "../trading_fixture.h"
#include "core/trade_state.h"
#include "support/text_list.h"
#include "ui/widgets/strategy_panel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QString unknown = QString::fromUtf8("（结果未知，请核对持仓/挂单）");
const QString listing_query = QStringLiteral("instId=BTC-USDT-SWAP&instType=SWAP");

QString cancel_body(const std::string& ord_id, const char* inst_id = "BTC-USDT-SWAP")
{
    return QStringLiteral(R"({"instId":"%1","ordId":"%2"})")
        .arg(QString::fromLatin1(inst_id), QString::fromStdString(ord_id));
}

// The fake lists exactly these records (its orders stay as they are for the cancels).
void list_exactly(FakeOkx& fake, Json records)
{
    fake.set_handler("GET", pending_path, [records](const RecordedRequest&) { return FakeReply::envelope(records); });
}

SwapSnapshot market()
{
    SwapSnapshot snapshot;
    snapshot.price = 50000.0;
    snapshot.balance = 10000.0;
    snapshot.ct_val = 0.01;
    return snapshot;
}

QString limit_body(const char* side, const char* pos_side, const char* sz, const char* px, const char* td = "cross")
{
    return QStringLiteral(
        R"({"instId":"BTC-USDT-SWAP","tdMode":"%1","side":"%2","ordType":"limit","sz":"%3","posSide":"%4","px":"%5")")
        .arg(QString::fromLatin1(td), QString::fromLatin1(side), QString::fromLatin1(sz), QString::fromLatin1(pos_side),
            QString::fromLatin1(px));
}

QString entry_body(const char* side, const char* pos_side, const char* sz, const char* px, const char* tp)
{
    return limit_body(side, pos_side, sz, px)
        + QStringLiteral(R"(,"attachAlgoOrds":[{"tpTriggerPx":"%1","tpOrdPx":"-1","tpTriggerPxType":"last"}]})")
              .arg(QString::fromLatin1(tp));
}

} // namespace

class TestSwapOrderActions : public QObject {
    Q_OBJECT

private slots:
    // The newest by "cTime" compared as text; of equal ones the first listed; one without counts as empty.
    void cancel_last_data()
    {
        QTest::addColumn<QStringList>("times"); // "-": no cTime
        QTest::addColumn<int>("chosen");
        QTest::newRow("greatest time") << texts({ "1700000000001", "1700000000003", "1700000000002" }) << 1;
        QTest::newRow("equal times: first listed") << texts({ "1700000000002", "1700000000005", "1700000000005" }) << 1;
        QTest::newRow("compared as text") << texts({ "100", "99" }) << 1;
        QTest::newRow("without a time: last") << texts({ "-", "1" }) << 1;
        QTest::newRow("none has a time: first") << texts({ "-", "-" }) << 0;
    }

    void cancel_last()
    {
        QFETCH(QStringList, times);
        QFETCH(int, chosen);
        TradingFixture f;
        f.connect();
        std::vector<std::string> ids;
        Json records = Json::array();
        for (const QString& time : times) {
            ids.push_back(add_pending(f.rest.fake, "BTC-USDT-SWAP"));
            Json record { { "ordId", ids.back() }, { "instId", "BTC-USDT-SWAP" } };
            if (time != QLatin1String("-"))
                record["cTime"] = time.toStdString();
            records.push_back(record);
        }
        list_exactly(f.rest.fake, records);
        f.clear_records();

        QVERIFY(finish(f.window->cancel_last_order()));
        QCOMPARE(f.queries(pending_path), QStringList { listing_query });
        QCOMPARE(f.bodies(cancel_path), QStringList { cancel_body(ids[chosen]) });
        QCOMPARE(f.statuses(), texts({ "✅ 撤单成功|3000" }));
        QVERIFY(
            f.logs(spdlog::level::info).contains(QStringLiteral("撤单成功: ") + QString::fromStdString(ids[chosen])));
    }

    // Nothing pending (an empty list, or no list at all): said in the log only, nothing cancelled.
    void nothing_pending_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("without_data");
        QTest::newRow("last, empty") << false << false;
        QTest::newRow("last, no data") << false << true;
        QTest::newRow("all, empty") << true << false;
        QTest::newRow("all, no data") << true << true;
    }

    void nothing_pending()
    {
        QFETCH(bool, all);
        QFETCH(bool, without_data);
        TradingFixture f;
        f.connect();
        if (without_data)
            f.rest.fake.set_handler("GET", pending_path, [](const RecordedRequest&) {
                return FakeReply::json(Json { { "code", "0" }, { "msg", "" } });
            });
        f.clear_records();
        QVERIFY(finish(all ? f.window->cancel_all_orders() : f.window->cancel_last_order()));
        QCOMPARE(f.queries(pending_path).size(), 1);
        QCOMPARE(f.bodies(cancel_path).size(), 0);
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.logs(spdlog::level::info).contains(QString::fromUtf8("没有待撤销的订单")));
    }

    // Every listed order, one cancel at a time in the listing's order, then the count.
    void cancel_all_three()
    {
        TradingFixture f;
        f.connect();
        const std::string a = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        const std::string b = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        const std::string c = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        add_pending(f.rest.fake, "ETH-USDT-SWAP");
        f.clear_records();
        QVERIFY(finish(f.window->cancel_all_orders()));
        QCOMPARE(f.queries(pending_path), QStringList { listing_query });
        // The exchange lists the newest first.
        QCOMPARE(f.bodies(cancel_path), QStringList({ cancel_body(c), cancel_body(b), cancel_body(a) }));
        QVERIFY(f.logs(spdlog::level::info).contains(QString::fromUtf8("已撤销 3 个订单")));
        QCOMPARE(f.statuses(), texts({ "✅ 全撤成功 (3单)|3000" }));
    }

    // A refused cancel ends the run there: the orders before it stay cancelled, the rest is not tried, and only the
    // log says so.
    void cancel_all_refused_in_the_middle()
    {
        TradingFixture f;
        f.connect();
        const std::string a = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        const std::string b = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        const std::string c = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        Json records = Json::array();
        for (const std::string& id : { a, b, c })
            records.push_back(*f.rest.fake.order(id));
        list_exactly(f.rest.fake, records);
        // Filled after the listing: its cancel is refused.
        f.rest.fake.set_order_state(b, "filled");
        f.clear_records();
        QVERIFY(finish(f.window->cancel_all_orders()));
        QCOMPARE(f.bodies(cancel_path), QStringList({ cancel_body(a), cancel_body(b) }));
        QCOMPARE(f.rest.fake.order(a)->at("state").get<std::string>(), std::string("canceled"));
        QCOMPARE(f.rest.fake.order(c)->at("state").get<std::string>(), std::string("live"));
        QVERIFY(f.logs(spdlog::level::err)
                    .contains(QString::fromUtf8("全撤异常: OKX API Error [1]: All operations failed")));
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.logs(spdlog::level::info).filter(QString::fromUtf8("已撤销")).isEmpty());
    }

    // More than one page: after a full page of 100 the listing goes on after its last order, until a page is not
    // full; only then the count of all of them.
    void cancel_all_pages_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("listings");
        QTest::newRow("150") << 150 << 2;
        QTest::newRow("exactly 100") << 100 << 2;
    }

    void cancel_all_pages()
    {
        QFETCH(int, pending);
        QFETCH(int, listings);
        TradingFixture f;
        f.connect();
        std::vector<std::string> ids;
        for (int i = 0; i < pending; ++i)
            ids.push_back(add_pending(f.rest.fake, "BTC-USDT-SWAP"));
        f.clear_records();
        QVERIFY(finish(f.window->cancel_all_orders()));
        const QStringList queries = f.queries(pending_path);
        QCOMPARE(queries.size(), listings);
        QCOMPARE(queries.first(), listing_query);
        // Newest first: the first page ends with the 100th newest order.
        if (listings > 1)
            QCOMPARE(queries[1],
                listing_query + QStringLiteral("&after=") + QString::fromStdString(ids[std::size_t(pending - 100)]));
        QCOMPARE(f.bodies(cancel_path).size(), pending);
        for (const Json& order : f.rest.fake.orders())
            QCOMPARE(order.at("state").get<std::string>(), std::string("canceled"));
        QCOMPARE(f.statuses(), QStringList { QString::fromUtf8("✅ 全撤成功 (%1单)|3000").arg(pending) });
    }

    // A run lists and cancels with the instrument and the client it began with.
    void cancel_all_keeps_its_instrument()
    {
        TradingFixture f;
        f.connect();
        const std::string a = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        const std::string b = add_pending(f.rest.fake, "BTC-USDT-SWAP");
        f.rest.fake.stall_next_until_released("POST", cancel_path);
        f.clear_records();
        const auto done = start(f.window->cancel_all_orders());
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        f.window->state->inst_id = "ETH-USDT-SWAP";
        f.rest.fake.release_stalls();
        QVERIFY(wait_for(done));
        QCOMPARE(f.bodies(cancel_path), QStringList({ cancel_body(b), cancel_body(a) }));
        QCOMPARE(f.statuses(), texts({ "✅ 全撤成功 (2单)|3000" }));
    }

    // A disconnect while a cancel is out: that cancel fails, no later one is sent, and only the log says so.
    void cancel_all_disconnected_midway()
    {
        TradingFixture f;
        f.connect();
        for (int i = 0; i < 3; ++i)
            add_pending(f.rest.fake, "BTC-USDT-SWAP");
        f.rest.fake.stall_next_until_released("POST", cancel_path);
        f.clear_records();
        const auto done = start(f.window->cancel_all_orders());
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        QVERIFY(finish(f.window->session().disconnect()));
        QVERIFY(wait_for(done));
        f.rest.fake.release_stalls();
        QCOMPARE(f.bodies(cancel_path).size(), 1);
        QVERIFY(f.logs(spdlog::level::err).contains(QString::fromUtf8("全撤异常: the HTTP session is closed")));
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.boxes().isEmpty());
    }

    // Failures of either cancel go to the log only; without a client nothing happens at all.
    void cancel_failures_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line"); // empty: nothing logged
        QTest::newRow("not connected") << false << "disconnected"
                                       << "";
        QTest::newRow("all, not connected") << true << "disconnected"
                                            << "";
        QTest::newRow("listing refused") << false << "listing"
                                         << QString::fromUtf8("撤单异常: OKX API Error [50001]: Service busy");
        QTest::newRow("cancel refused") << false << "cancel"
                                        << QString::fromUtf8("撤单异常: OKX API Error [51400]: Order does not exist");
        QTest::newRow("record without an id")
            << false << "no id" << QString::fromUtf8("撤单异常: the reply's record has no ordId");
        QTest::newRow("all, listing refused")
            << true << "listing" << QString::fromUtf8("全撤异常: OKX API Error [50001]: Service busy");
    }

    void cancel_failures()
    {
        QFETCH(bool, all);
        QFETCH(QString, fault);
        QFETCH(QString, line);
        TradingFixture f;
        if (fault != QLatin1String("disconnected"))
            f.connect();
        add_pending(f.rest.fake, "BTC-USDT-SWAP");
        if (fault == QLatin1String("listing"))
            f.rest.fake.error_next("GET", pending_path, "50001", "Service busy");
        else if (fault == QLatin1String("cancel"))
            f.rest.fake.error_next("POST", cancel_path, "51400", "Order does not exist");
        else if (fault == QLatin1String("no id"))
            list_exactly(f.rest.fake, Json::array({ { { "cTime", "1" } } }));
        f.clear_records();
        QVERIFY(finish(all ? f.window->cancel_all_orders() : f.window->cancel_last_order()));
        QVERIFY(f.statuses().isEmpty());
        QVERIFY(f.boxes().isEmpty());
        if (line.isEmpty()) {
            QVERIFY(f.logs().isEmpty());
            QCOMPARE(f.request_count(), 0);
        } else {
            QVERIFY2(f.logs(spdlog::level::err).contains(line), qPrintable(f.logs().join(QLatin1Char('\n'))));
        }
    }

    // The strategies through the real manager: the legs' prices (as the panel gave them, plainly written), sizes
    // (target_size) and trade mode, and the name in the status.
    void strategies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("combo"); // how the manager's id begins
        QTest::newRow("oco") << "oco" << 51000.5 << 49000.0 << true
                             << QStringList({ limit_body("sell", "short", "20", "51000.5") + QLatin1Char('}'),
                                    limit_body("buy", "long", "20", "49000.0") + QLatin1Char('}') })
                             << QString::fromUtf8("✅ 天地单成功|3000")
                             << QString::fromUtf8("执行策略: oco | BTC-USDT-SWAP | 高:51000.5000 低:49000.0000 | 20张")
                             << "oco_";
        QTest::newRow("long_tp, whole prices, before any refresh")
            << "long_tp" << 100.0 << 90.0 << false << QStringList { entry_body("buy", "long", "1", "90.0", "100.0") }
            << QString::fromUtf8("✅ 看多天地单成功|3000")
            << QString::fromUtf8("执行策略: long_tp | BTC-USDT-SWAP | 高:100.0000 低:90.0000 | 1张") << "long_tp_";
        QTest::newRow("short_tp") << "short_tp" << 51000.0 << 49000.0 << true
                                  << QStringList { entry_body("sell", "short", "20", "51000.0", "49000.0") }
                                  << QString::fromUtf8("✅ 看空天地单成功|3000") << ""
                                  << "short_tp_";
        QTest::newRow("another type is a short entry")
            << "grid" << 51000.0 << 49000.0 << true
            << QStringList { entry_body("sell", "short", "20", "51000.0", "49000.0") }
            << QString::fromUtf8("✅ 策略成功|3000") << ""
            << "short_tp_";
        // A price the double holds as 0.00005 goes out plainly.
        QTest::newRow("tiny prices") << "oco" << 0.00006 << 0.00005 << false
                                     << QStringList({ limit_body("sell", "short", "1", "0.00006") + QLatin1Char('}'),
                                            limit_body("buy", "long", "1", "0.00005") + QLatin1Char('}') })
                                     << QString::fromUtf8("✅ 天地单成功|3000") << ""
                                     << "oco_";
    }

    void strategies()
    {
        QFETCH(QString, type);
        QFETCH(double, high);
        QFETCH(double, low);
        QFETCH(bool, refreshed);
        QFETCH(QStringList, bodies);
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(QString, combo);
        TradingFixture f;
        f.connect();
        if (refreshed)
            f.apply_swap(market());
        f.clear_records();
        QVERIFY(finish(f.window->execute_strategy(type, high, low)));
        QCOMPARE(f.bodies(order_path), bodies);
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.boxes().isEmpty());
        if (!line.isEmpty())
            QVERIFY(f.logs(spdlog::level::info).contains(line));
        const QStringList placed = f.logs(spdlog::level::info).filter(QString::fromUtf8("策略下单成功: "));
        QCOMPARE(placed.size(), 1);
        QVERIFY(placed.front().startsWith(QString::fromUtf8("策略下单成功: ") + combo));
    }

    // Isolated: every leg carries the trade mode; what was read at the start stays while the legs are out.
    void strategy_keeps_its_start_values()
    {
        TradingFixture f;
        f.connect();
        f.window->state->set_user_selected_margin_mode("isolated");
        f.apply_swap(market());
        f.rest.fake.stall_next_until_released("POST", order_path);
        f.clear_records();
        const auto done = start(f.window->execute_strategy(QStringLiteral("oco"), 51000.0, 49000.0));
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        f.window->state->inst_id = "ETH-USDT-SWAP";
        f.window->state->target_size = 7;
        f.window->state->margin_mode = "cross";
        f.rest.fake.release_stalls();
        QVERIFY(wait_for(done));
        QCOMPARE(f.bodies(order_path),
            QStringList({ limit_body("sell", "short", "20", "51000.0", "isolated") + QLatin1Char('}'),
                limit_body("buy", "long", "20", "49000.0", "isolated") + QLatin1Char('}') }));
    }

    // Not connected: the warning box, nothing logged or sent.  A refused placement: the manager's text in the
    // failure box, no status.
    void strategy_failures()
    {
        TradingFixture f;
        f.clear_records();
        QVERIFY(finish(f.window->execute_strategy(QStringLiteral("oco"), 51000.0, 49000.0)));
        QCOMPARE(f.boxes(), texts({ "warning|Warning|Please connect to the exchange first." }));
        QVERIFY(f.logs().isEmpty());
        QCOMPARE(f.request_count(), 0);

        f.connect();
        f.rest.fake.error_next("POST", order_path, "51000", "Parameter px error");
        f.clear_records();
        QVERIFY(finish(f.window->execute_strategy(QStringLiteral("long_tp"), 51000.0, 0.0)));
        QCOMPARE(f.boxes(), texts({ "critical|Failed|OKX API Error [51000]: Parameter px error" }));
        QVERIFY(f.logs(spdlog::level::err)
                    .contains(QString::fromUtf8("策略下单失败: OKX API Error [51000]: Parameter px error")));
        QVERIFY(f.statuses().isEmpty());
    }

    // A failed placement that may have left an order on the exchange says so in its box and log line; one that is
    // sure to have placed nothing does not.
    void strategy_outcome_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("fault"); // "refused" or "timeout", of the order request number `which`
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("unknown_outcome");
        QTest::newRow("entry refused") << "long_tp"
                                       << "refused" << 1 << false;
        QTest::newRow("entry timed out") << "long_tp"
                                         << "timeout" << 1 << true;
        QTest::newRow("first leg timed out") << "oco"
                                             << "timeout" << 1 << true;
        QTest::newRow("second leg refused, first withdrawn") << "oco"
                                                             << "refused" << 2 << false;
        QTest::newRow("second leg timed out") << "oco"
                                              << "timeout" << 2 << true;
    }

    void strategy_outcome()
    {
        QFETCH(QString, type);
        QFETCH(QString, fault);
        QFETCH(int, which);
        QFETCH(bool, unknown_outcome);
        TradingFixture f;
        f.connect();
        f.apply_swap(market());
        if (which == 2) {
            // The first leg goes through; the second meets the fault.
            auto orders = std::make_shared<int>(0);
            f.rest.fake.set_handler("POST", order_path, [orders, &f, fault](const RecordedRequest&) {
                if (++*orders == 1) {
                    f.rest.fake.remove_handler("POST", order_path);
                    if (fault == QLatin1String("refused"))
                        f.rest.fake.error_next("POST", order_path, "51000", "Parameter px error");
                    else
                        f.rest.stall_next("POST", order_path);
                }
                return FakeReply::envelope(Json::array({ { { "ordId", "first-leg" }, { "sCode", "0" } } }));
            });
            // The withdrawal of that first leg succeeds.
            f.rest.fake.set_handler("POST", cancel_path, [](const RecordedRequest&) {
                return FakeReply::envelope(Json::array({ { { "ordId", "first-leg" }, { "sCode", "0" } } }));
            });
        } else if (fault == QLatin1String("refused")) {
            f.rest.fake.error_next("POST", order_path, "51000", "Parameter px error");
        } else {
            f.rest.stall_next("POST", order_path);
        }
        f.clear_records();
        QVERIFY(finish(f.window->execute_strategy(type, 51000.0, 49000.0)));
        QCOMPARE(f.win.host.boxes.size(), std::size_t(1));
        const QString shown = f.win.host.boxes.front().text;
        QVERIFY2(shown.endsWith(unknown) == unknown_outcome, qPrintable(shown));
        const QStringList failures = f.logs(spdlog::level::err).filter(QString::fromUtf8("策略下单失败: "));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.front().endsWith(unknown) == unknown_outcome, qPrintable(failures.front()));
    }

    // Two execute signals from the panel: two placements, two status messages.
    void two_executes_two_placements()
    {
        TradingFixture f;
        f.connect();
        f.apply_swap(market());
        f.clear_records();
        emit f.window->strategy_panel->execute_strategy(QStringLiteral("long_tp"), 51000.0, 49000.0);
        emit f.window->strategy_panel->execute_strategy(QStringLiteral("long_tp"), 51000.0, 49000.0);
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses().size(), 2, 10000);
        QCOMPARE(f.bodies(order_path).size(), 2);
    }
};

QTEST_MAIN(TestSwapOrderActions)
#include "test_swap_order_actions.moc"
