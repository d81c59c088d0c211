// The swap mode's position actions against the fake exchange, through the real window with the real clients in its
// session: opening at market with the margin pre-check, the hedge with its per-instrument lock, and the closes by
// ratio and in full.  Each table row gives the exact request body, or the refusal with its status text and log line
// and no request, or the error path.

#include <QPushButton>
#include <QTest>

#include "../trading_fixture.h"
#include "core/trade_state.h"
#include "support/text_list.h"
#include "ui/shell/swap_position_actions.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Ends an error text when the request may have taken effect on the exchange. The error tests check
// both that it is there after a sent request and that it is missing when nothing can have been
// sent.
const QString unknown = QString::fromUtf8("（结果未知，请核对持仓/挂单）");

// A snapshot of BTC-USDT-SWAP at 50000 with 10000 USDT available, leverage 10 everywhere, 0.01 BTC a contract.
SwapSnapshot market(double balance = 10000.0)
{
    // Leverage is left at the snapshot's default. One contract is worth 0.01 * 50000 = 500 USDT,
    // which is the base of the sizes and margins in the tables below.
    SwapSnapshot snapshot;
    snapshot.price = 50000.0;
    snapshot.balance = balance;
    snapshot.ct_val = 0.01;
    return snapshot;
}

// "long 0.1" / "short 0.2": the position quantities of a snapshot.
SwapSnapshot with_positions(double long_qty, double short_qty)
{
    SwapSnapshot snapshot = market();
    snapshot.long_pos_qty = long_qty;
    snapshot.short_pos_qty = short_qty;
    // Derived from the quantities, so that the flag and the two sides cannot disagree in a test.
    snapshot.has_position = long_qty > 0 || short_qty > 0;
    return snapshot;
}

// The expected body is compared as text with what was sent, so the order of the keys and the
// quotes around the size count as much as the values. The single arg call fills the five places at
// once.
QString order_body(const char* side, const char* pos_side, const QString& sz, const char* td_mode = "cross",
    const char* inst_id = "BTC-USDT-SWAP")
{
    return QStringLiteral(R"({"instId":"%1","tdMode":"%2","side":"%3","ordType":"market","sz":"%4","posSide":"%5"})")
        .arg(QString::fromLatin1(inst_id), QString::fromLatin1(td_mode), QString::fromLatin1(side), sz,
            QString::fromLatin1(pos_side));
}

// The fake's position records of BTC-USDT-SWAP, as "side/margin mode/availPos[/pos]" texts (pos: availPos when not
// given; more is held by pending closes).
Json positions_of(const QStringList& records)
{
    Json list = Json::array();
    for (const QString& record : records) {
        // A record needs at least three parts, because the first three are read by index; the
        // fourth may be missing. "long/cross/0/5" gives pos 5 and availPos 0, a position wholly
        // held by pending closes, while "long/cross/5" gives 5 for both.
        const QStringList parts = record.split(QLatin1Char('/'));
        list.push_back(
            Json { { "instId", "BTC-USDT-SWAP" }, { "instType", "SWAP" }, { "posSide", parts[0].toStdString() },
                { "mgnMode", parts[1].toStdString() }, { "pos", parts.value(3, parts[2]).toStdString() },
                { "availPos", parts[2].toStdString() }, { "avgPx", "50000" }, { "lever", "10" }, { "ccy", "USDT" } });
    }
    return list;
}

// The order handler of the fake: an order of `size` contracts is refused, the others are placed.
void refuse_orders_of_size(FakeOkx& fake, const std::string& size)
{
    // The handler keeps a reference to the fake and a copy of the size, and it stays in place for
    // later orders too. The fake must therefore outlive it, which holds when the fake is the one
    // that stores it.
    fake.set_handler("POST", order_path, [&fake, size](const RecordedRequest& request) {
        // The whole text is compared, so refusing "1" lets "10" through. The refusal carries the
        // outer code "1" with its message, and that pair, not the record's own sMsg, is what the
        // error texts in the tests show.
        if (request.json_body().value("sz", "") == size)
            return FakeReply::envelope(
                Json::array({ { { "ordId", "" }, { "sCode", "51008" }, { "sMsg", "Insufficient margin" } } }), "1",
                "All operations failed");
        // The changes go to a copy that is stored as a resting limit order. The recorded request
        // keeps its market type, so the body checks still see what the window sent.
        Json order = request.json_body();
        order["ordType"] = "limit";
        order["px"] = "1";
        const std::string id = fake.add_order(order);
        return FakeReply::envelope(Json::array({ { { "ordId", id }, { "sCode", "0" }, { "sMsg", "" } } }));
    });
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Every test
// builds its own fixture, so no state passes between rows. The usual order is to connect, set the
// state, clear the records and then act, because the checks compare whole lists. A test that must
// step in while a request is out uses start and wait_for in place of finish, with the fake holding
// the reply in between.
class TestSwapPositionActions : public QObject {
    Q_OBJECT

private slots:
    // Open long and short: the size planned by the sizing rules, the trade mode of the state, the success texts.
    void open_orders_data()
    {
        // QFETCH finds a column by its name and its type, so a change to either must be made in
        // open_orders as well.
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("pos_side");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        // 10 % of 10000 at leverage 10 buys 20 contracts of 500 USDT.
        QTest::newRow("long, cross") << "cross" << true << "buy"
                                     << "long" << order_body("buy", "long", QStringLiteral("20"))
                                     << QString::fromUtf8("✅ 开多下单成功|3000");
        // Isolated: the short side's leverage (4) sizes the short order.
        QTest::newRow("short, isolated") << "isolated" << true << "sell"
                                         << "short" << order_body("sell", "short", QStringLiteral("8"), "isolated")
                                         << QString::fromUtf8("✅ 开空下单成功|3000");
        // Before the first refresh the estimate and the balance are both 0.0: the planned size of 1 goes out.
        QTest::newRow("before any refresh")
            << "cross" << false << "buy"
            << "long" << order_body("buy", "long", QStringLiteral("1")) << QString::fromUtf8("✅ 开多下单成功|3000");
    }

    void open_orders()
    {
        QFETCH(QString, margin_mode);
        QFETCH(bool, refreshed);
        QFETCH(QString, side);
        QFETCH(QString, pos_side);
        QFETCH(QString, body);
        QFETCH(QString, status);
        TradingFixture f;
        f.connect();
        // The selected mode and the current mode are both set, so they agree whether or not a
        // refresh follows. The row without a refresh has nothing else that could bring them
        // together.
        f.window->state->set_user_selected_margin_mode(margin_mode.toStdString());
        f.window->state->margin_mode = margin_mode.toStdString();
        if (refreshed) {
            SwapSnapshot snapshot = market();
            snapshot.leverage = snapshot.lever_long = 5;
            // This gives the 8 contracts of the isolated short row: 10 % of 10000 is 1000 USDT, at
            // leverage 4 that carries 4000 USDT, and 4000 / 500 is 8.
            snapshot.lever_short = 4;
            f.apply_swap(snapshot);
        }
        // Drops what connecting and refreshing left behind, so that the exact comparisons below
        // see the order alone.
        f.clear_records();

        QVERIFY(finish(f.window->place_order(side, pos_side)));
        QCOMPARE(f.bodies(order_path), QStringList { body });
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.boxes().isEmpty());
        // Takes the size out of the expected body: the text after "sz":" up to the next quote, so
        // 20 for the first row. The log line is then checked against the same number as the
        // request.
        const QString sz = body.section(QStringLiteral("\"sz\":\""), 1).section(QLatin1Char('"'), 0, 0);
        QVERIFY(f.logs(spdlog::level::info)
                    .contains(QStringLiteral("下单: %1 %2 %3 张 @ BTC-USDT-SWAP").arg(side, pos_side, sz)));
        // Exactly one success line, so an order reported twice would fail here even with the right
        // body.
        QCOMPARE(f.logs(spdlog::level::info).filter(QStringLiteral("下单成功: ")).size(), 1);
    }

    // Refusals before any request: their status text and log line, and nothing sent.
    void open_refusals_data()
    {
        // The setup "short" means short of balance, not the short side; the order in this test is
        // a buy of the long side.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("warnings");
        // The empty list is a real expectation: the test compares the complete log, so a refusal
        // for want of a client must not write a line.
        QTest::newRow("not connected") << "disconnected" << QString::fromUtf8("请先连接 API|3000") << QStringList {};
        // The whole balance at 100 %: 200 contracts need exactly 10000; a cent less is refused.
        QTest::newRow("a cent short") << "short" << QString::fromUtf8("⚠️ 开多保证金不足|3000")
                                      << texts({ "❌ 预判失败：开多预计保证金10000.00USDT超出可用余额9999.99USDT" });
        // The state has moved on to ETH while the last snapshot is still that of BTC. Its price
        // and contract value would size the wrong instrument, so the order is held back and the
        // log names both.
        QTest::newRow("another instrument's data")
            << "stale" << QString::fromUtf8("⚠️ 行情数据未更新，请稍候|3000")
            << texts({ "⚠️ 行情数据未更新，未下单 | 当前: ETH-USDT-SWAP | 最近数据: "
                       "BTC-USDT-SWAP" });
    }

    void open_refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(QStringList, warnings);
        TradingFixture f;
        if (setup != QLatin1String("disconnected"))
            f.connect();
        // At 100 % the 10000 USDT carry 100000 USDT at leverage 10, which is 200 contracts of 500,
        // and their margin is the full 10000 again.
        f.window->sizing_panel->set_ratio(100);
        // The snapshot goes in before the two special setups, which each change one value behind
        // it. The balance falls to 9999.99 while the planned 200 contracts stand, or the
        // instrument changes while the data stays.
        f.apply_swap(market());
        if (setup == QLatin1String("short"))
            f.window->state->available_balance = 9999.99;
        if (setup == QLatin1String("stale"))
            f.window->state->inst_id = "ETH-USDT-SWAP";
        f.clear_records();

        QVERIFY(finish(f.window->place_order(QStringLiteral("buy"), QStringLiteral("long"))));
        QCOMPARE(f.statuses(), QStringList { status });
        // Read without a level, so a line of another level would also break the comparison.
        QCOMPARE(f.logs(), warnings);
        // Counts requests of every path, not just orders: a refusal has to be decided from the
        // state alone.
        QCOMPARE(f.request_count(), 0);
    }

    // The whole balance at 100 % needs exactly the balance: it is sent.
    void open_with_an_estimate_equal_to_the_balance()
    {
        TradingFixture f;
        f.connect();
        // The fake checks its own account, apart from the balance in the snapshot. With 20000
        // there it can carry the order, and the outcome depends on the window's pre-check.
        f.rest.fake.set_balance("USDT", "20000");
        f.window->sizing_panel->set_ratio(100);
        f.apply_swap(market());
        QCOMPARE(f.window->state->open_long_size, std::int64_t(200));
        // QCOMPARE treats doubles as equal when they are very close, so this line alone does not
        // prove the exact edge. The order being sent does: an estimate above the balance would
        // have been refused.
        QCOMPARE(f.window->state->calc_amount_for_long_size(200), 10000.0);
        f.clear_records();
        QVERIFY(finish(f.window->place_order(QStringLiteral("buy"), QStringLiteral("long"))));
        QCOMPARE(f.bodies(order_path), QStringList { order_body("buy", "long", QStringLiteral("200")) });
    }

    // The error path: the box with the error's text; an outcome the exchange may not have decided says so.
    void open_errors_data()
    {
        // The column "orders" separates the faults: 1 means the request arrived and may have
        // counted, 0 means it did not get there.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("orders"); // order requests that reached the exchange
        // The fake's account cannot carry the order.
        QTest::newRow("refused by the exchange") << "balance"
                                                 << "OKX API Error [1]: All operations failed" << 1;
        // The request arrived but no reply came in time, so the order may stand and the text must
        // say so. The 300 ms is part of the expected text and has to follow the client's time-out.
        QTest::newRow("time-out after sending") << "timeout" << QStringLiteral("timed out after 300 ms") + unknown << 1;
        // The exchange reports success, so an order probably exists, but without an id it cannot
        // be named. It is therefore treated as an unknown outcome and not as a plain failure.
        QTest::newRow("success without an order id")
            << "no id" << QStringLiteral("the reply's record has no ordId") + unknown << 1;
        // Nothing can have reached the exchange: tried three times, and no doubt about the outcome.
        QTest::newRow("connection refused") << "refused"
                                            << "" << 0;
    }

    void open_errors()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, orders);
        TradingFixture f;
        f.connect();
        if (fault == QLatin1String("balance"))
            f.rest.fake.set_balance("USDT", "1");
        else if (fault == QLatin1String("timeout"))
            f.rest.stall_next("POST", order_path);
        else if (fault == QLatin1String("no id"))
            f.rest.fake.set_handler("POST", order_path, [](const RecordedRequest&) {
                // A success code with no ordId in the record, which is what makes the client fail
                // after the order was accepted.
                return FakeReply::envelope(Json::array({ { { "sCode", "0" }, { "sMsg", "" } } }));
            });
        else if (fault == QLatin1String("refused")) {
            // The configuration is copied before its address is changed, so the fixture's own one
            // still points at the fake. The port has no listener, so the connection itself fails,
            // and the new client replaces the one the session got from connecting.
            auto config = std::make_shared<OKXConfig>(*f.rest.config);
            config->rest_url = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
            f.window->session().set_okx_client(std::make_shared<api::OKXRestClient>(config, f.rest.options()));
        }
        f.clear_records();

        QVERIFY(finish(f.window->place_order(QStringLiteral("buy"), QStringLiteral("long"))));
        // Shows how far the order got, and also that an order that timed out or came back without
        // an id is not sent a second time, which could open the position twice.
        QCOMPARE(f.bodies(order_path).size(), orders);
        QCOMPARE(f.win.host.boxes.size(), std::size_t(1));
        // The text is taken from the host itself, without the kind and title that boxes() puts in
        // front, so that its ending can be checked.
        const QString shown = f.win.host.boxes.front().text;
        // An empty text marks the row whose wording is left open. It is still required that
        // something is said and that it does not end with the doubt about the outcome.
        if (!text.isEmpty())
            QCOMPARE(shown, text);
        else
            QVERIFY2(!shown.endsWith(unknown) && !shown.isEmpty(), qPrintable(shown));
        QCOMPARE(f.boxes().front(), QStringLiteral("critical|Error|") + shown);
        // The whole filtered list is compared, so there must be one error line and it must carry
        // the same text as the box.
        QCOMPARE(f.logs(spdlog::level::err).filter(QStringLiteral("下单异常: ")),
            QStringList { QStringLiteral("下单异常: ") + shown });
        QVERIFY(f.statuses().isEmpty());
    }

    // What the order sends was read when it started: changes while it waits do not reach it.
    void open_keeps_its_start_values()
    {
        TradingFixture f;
        f.connect();
        f.apply_swap(market());
        // The fake holds the reply until it is released, which leaves time to change the state
        // while the order is out.
        f.rest.fake.stall_next_until_released("POST", order_path);
        const auto done = start(f.window->place_order(QStringLiteral("buy"), QStringLiteral("long")));
        // Waits until the request has reached the fake. Changing the state earlier would not tell
        // a value read at the start from one read just before sending.
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        // Instrument, size and margin mode all change, and each of them is part of the body, so a
        // late read of one would show in the comparison.
        f.window->state->inst_id = "ETH-USDT-SWAP";
        f.window->state->open_long_size = 99;
        f.window->state->margin_mode = "isolated";
        f.rest.fake.release_stalls();
        QVERIFY(wait_for(done));
        QCOMPARE(f.bodies(order_path), QStringList { order_body("buy", "long", QStringLiteral("20")) });
    }

    // Two quick clicks on the panel's button: two orders, neither waits for the other.
    void two_clicks_two_orders()
    {
        TradingFixture f;
        f.connect();
        f.apply_swap(market());
        // A click on a disabled button does nothing in Qt, so the panel has to be enabled first.
        f.window->open_position_panel->set_enabled(true);
        f.clear_records();
        f.window->open_position_panel->open_short_btn->click();
        // The test does not return to the event loop between the clicks, so the second comes
        // before the reply to the first can be handled. A guard against double clicks would
        // swallow it and leave one status.
        f.window->open_position_panel->open_short_btn->click();
        // Waits for the status messages and not for the requests, because a status comes after its
        // order has succeeded; by then both bodies are recorded.
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses().size(), 2, 10000);
        QCOMPARE(f.bodies(order_path), QStringList(2, order_body("sell", "short", QStringLiteral("20"))));
    }

    // A disconnect or the window's end while the order is out: the order may stand, and the trader is told so
    // while there is a window to tell.
    void open_ended_while_stalled_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("told"); // the box is shown
        // The window is still there after a disconnect, so the trader gets the box as well as the
        // log line.
        QTest::newRow("disconnect") << "disconnect" << true;
        // Closing: no box may hold up the window's end.
        QTest::newRow("window closed") << "close" << false;
        QTest::newRow("window destroyed") << "destroy" << false;
    }

    void open_ended_while_stalled()
    {
        QFETCH(QString, end);
        QFETCH(bool, told);
        TradingFixture f;
        f.connect();
        f.rest.fake.stall_next_until_released("POST", order_path);
        // No snapshot was applied, so this is the order of one contract that goes out before any
        // refresh. Its size does not matter here, just that it is out.
        const auto done = start(f.window->place_order(QStringLiteral("sell"), QStringLiteral("short")));
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        if (end == QLatin1String("destroy"))
            f.window.reset();
        else if (end == QLatin1String("close"))
            QVERIFY(f.window->close());
        else
            QVERIFY(finish(f.window->session().disconnect()));
        // The order must end before the fake lets go of its reply. If the release came first, a
        // normal success could arrive and the test would no longer show that closing the session
        // ends the request.
        QVERIFY(wait_for(done));
        f.rest.fake.release_stalls();
        // The request had already reached the exchange when the session closed, so the text
        // carries the doubt in all three cases.
        const QString text = QStringLiteral("the HTTP session is closed") + unknown;
        QCOMPARE(f.logs(spdlog::level::err).filter(QStringLiteral("下单异常: ")),
            QStringList { QStringLiteral("下单异常: ") + text });
        // The log line is required in each case, the box just for the disconnect. With the window
        // closing or gone, the log is the one place that tells of the order.
        QCOMPARE(f.boxes(), told ? QStringList { QStringLiteral("critical|Error|") + text } : QStringList {});
    }

    // The hedge's size: the share of the hedged side's quantity in whole contracts, rounded down, on the other
    // side; each refusal with its status (and time-out) and log line, nothing sent.
    void hedge_data()
    {
        // The direction names the side that is hedged, so the expected order is on the other one:
        // a long is hedged by selling short. The ratio is in percent, the quantities are in coins
        // and not in contracts.
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<double>("long_qty");
        QTest::addColumn<double>("short_qty");
        QTest::addColumn<double>("ct_val");
        QTest::addColumn<QString>("body"); // empty: refused
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line"); // the refusal's log line
        const QString submitted = QString::fromUtf8("✅ 对冲下单已提交|3000");
        // Half of 0.1 BTC is 0.05, and at 0.01 a contract that makes 5 contracts.
        QTest::newRow("half of a long") << "long" << 50 << 0.1 << 0.0 << 0.01
                                        << order_body("sell", "short", QStringLiteral("5")) << submitted << "";
        // 0.29 / 0.01 is 28.999999999999996 in double precision: 28, never 29.
        QTest::newRow("rounded down") << "long" << 100 << 0.29 << 0.0 << 0.01
                                      << order_body("sell", "short", QStringLiteral("28")) << submitted << "";
        QTest::newRow("a short") << "short" << 100 << 0.0 << 0.04 << 0.01
                                 << order_body("buy", "long", QStringLiteral("4")) << submitted << "";
        // A direction that is not "long" takes the short branch instead of being refused: 0.02 BTC
        // of shorts become 2 contracts bought long.
        QTest::newRow("any other direction is short")
            << "sideways" << 100 << 0.0 << 0.02 << 0.01 << order_body("buy", "long", QStringLiteral("2")) << submitted
            << "";
        // The short side does hold 0.5, so this row also shows that the other side's quantity does
        // not stand in for the missing one.
        QTest::newRow("nothing on that side")
            << "long" << 100 << 0.0 << 0.5 << 0.01 << ""
            << QString::fromUtf8("⚠️ 没有对应方向持仓，无法对冲|3000")
            << QString::fromUtf8("对冲预判失败：无持仓");
        // 10 % of 0.05 is 0.005 BTC, half a contract, which is cut to 0. It is refused and not
        // raised to one contract, which would hedge more than was asked.
        QTest::newRow("less than a contract") << "long" << 10 << 0.05 << 0.0 << 0.01 << ""
                                              << QString::fromUtf8("⚠️ 对冲数量过小，无法下单|3000")
                                              << QString::fromUtf8("对冲数量在约化后为 0，忽略");
        // The contract value is the divisor of the size, so zero has to be caught before the
        // division.
        QTest::newRow("no contract value")
            << "long" << 50 << 0.1 << 0.0 << 0.0 << ""
            << QString::fromUtf8("⚠️ 合约面值无效，无法计算下单量|5000")
            << QString::fromUtf8("对冲失败：ct_val 无效");
        // 30 contracts of 500 USDT at leverage 10 need 1500.
        QTest::newRow("more margin than the balance")
            << "long" << 100 << 0.3 << 0.0 << 0.01 << ""
            << QString::fromUtf8("⚠️ 保证金不足，无法对冲|4000")
            << QString::fromUtf8("对冲预判失败：所需保证金1500.00 USDT > 可用1450.00 USDT");
    }

    void hedge()
    {
        QFETCH(QString, direction);
        QFETCH(int, ratio);
        QFETCH(double, long_qty);
        QFETCH(double, short_qty);
        QFETCH(double, ct_val);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, line);
        TradingFixture f;
        f.connect();
        SwapSnapshot snapshot = with_positions(long_qty, short_qty);
        snapshot.ct_val = ct_val;
        // Lies between the margins of the tightest rows. The 28 contracts of the 0.29 row need
        // 1400 and pass, the 30 of the last row need 1500 and are refused. At 50 USDT a contract,
        // 29 would need exactly 1450.
        snapshot.balance = 1450.0;
        f.apply_swap(snapshot);
        f.clear_records();

        QVERIFY(finish(f.window->_execute_hedge_async(direction, ratio)));
        // The number after the bar is compared too, so the refusals keep their different display
        // times.
        QCOMPARE(f.statuses(), QStringList { status });
        QCOMPARE(f.bodies(order_path), body.isEmpty() ? QStringList {} : QStringList { body });
        if (body.isEmpty()) {
            QCOMPARE(f.request_count(), 0);
            QVERIFY2(f.logs().contains(line), qPrintable(f.logs().join(QLatin1Char('\n'))));
            // A refused hedge leaves no lock entry behind, so the checks come before a lock is
            // made for the instrument.
            QVERIFY(f.window->swap_positions().hedge_locks().empty());
        } else {
            QVERIFY(f.logs(spdlog::level::info).filter(QStringLiteral("对冲下单成功: ")).size() == 1);
        }
    }

    // The panel's button reaches the hedge with the panel's direction and ratio; without a client it says so.
    void hedge_from_the_panel()
    {
        TradingFixture f;
        f.clear_records();
        f.window->hedge_panel->exec_btn->click();
        // The click returns before the hedge has run its course, so the status is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses(), QStringList { QString::fromUtf8("请先连接 API|3000") }, 10000);
        QVERIFY(f.logs().isEmpty());

        f.connect();
        f.apply_swap(with_positions(0.0, 0.1));
        f.clear_records();
        // 40 % of the 0.1 BTC short is 0.04, or 4 contracts bought long. Both settings differ from
        // the other hedge tests, so the values must come from the panel.
        f.window->hedge_panel->set_direction(QStringLiteral("short"));
        f.window->hedge_panel->set_ratio(40);
        f.window->hedge_panel->exec_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses(), QStringList { QString::fromUtf8("✅ 对冲下单已提交|3000") }, 10000);
        QCOMPARE(f.bodies(order_path), QStringList { order_body("buy", "long", QStringLiteral("4")) });
    }

    void hedge_errors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "refused"
                                 << "OKX API Error [1]: All operations failed";
        // The doubt about the outcome applies to a hedge as it does to an opening order: the
        // request was out when the time ran out.
        QTest::newRow("time-out") << "timeout" << QStringLiteral("timed out after 300 ms") + unknown;
    }

    void hedge_errors()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        TradingFixture f;
        f.connect();
        // The whole 0.1 BTC makes 10 contracts, the size that the refusing handler is told to turn
        // down.
        f.apply_swap(with_positions(0.1, 0.0));
        if (fault == QLatin1String("refused"))
            refuse_orders_of_size(f.rest.fake, "10");
        else
            f.rest.stall_next("POST", order_path);
        f.clear_records();
        QVERIFY(finish(f.window->_execute_hedge_async(QStringLiteral("long"), 100)));
        // Unlike an opening order, a failed hedge reports in the status line, for 6000, and opens
        // no box.
        QCOMPARE(f.statuses(), QStringList { QString::fromUtf8("❌ 对冲异常: ") + text + QStringLiteral("|6000") });
        QVERIFY(f.logs(spdlog::level::err).contains(QString::fromUtf8("对冲执行异常: ") + text));
        QVERIFY(f.boxes().isEmpty());
        // The lock is free again.
        QVERIFY(!f.window->swap_positions().hedge_locks().at("BTC-USDT-SWAP")->is_locked());
    }

    // Hedges of one instrument send one at a time, in the order they began to wait; a refused one lets the next
    // go; another instrument's hedge does not wait.  The margin mode is the one of the moment the lock was had.
    void hedge_lock()
    {
        TradingFixture f;
        f.connect();
        f.apply_swap(with_positions(0.1, 0.0));
        // The first hedge below is 10 % of 0.1 BTC, one contract, so it is the one refused. The
        // second and third are 2 and 3 contracts and pass.
        refuse_orders_of_size(f.rest.fake, "1");
        // Holds just the next order, the first hedge. The ETH order sent later must get its reply
        // while this one is still held.
        f.rest.fake.stall_next_until_released("POST", order_path);
        f.clear_records();

        const auto first = start(f.window->_execute_hedge_async(QStringLiteral("long"), 10));
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        const auto second = start(f.window->_execute_hedge_async(QStringLiteral("long"), 20));
        const auto third = start(f.window->_execute_hedge_async(QStringLiteral("long"), 30));
        // A shared owner of the lock, kept for the checks further down. The waiting count is read
        // straight away, so both hedges must already be in the queue when start returns.
        const std::shared_ptr<AsyncMutex> lock = f.window->swap_positions().hedge_locks().at("BTC-USDT-SWAP");
        QCOMPARE(lock->waiting(), std::size_t(2));

        // Another instrument goes by.
        f.window->state->inst_id = "ETH-USDT-SWAP";
        // 0.5 ETH at 0.1 a contract gives 5 contracts, a size that differs from the BTC hedges and
        // cannot be mixed up with them.
        SwapSnapshot eth = with_positions(0.5, 0.0);
        eth.price = 3000.0;
        eth.ct_val = 0.1;
        f.apply_swap(eth);
        QVERIFY(finish(f.window->_execute_hedge_async(QStringLiteral("long"), 100)));
        // The two bodies are the first BTC hedge, recorded on arrival although its reply is held,
        // and the ETH one. The waiting pair has sent nothing.
        QCOMPARE(f.bodies(order_path).size(), 2);
        QCOMPARE(
            f.bodies(order_path).last(), order_body("sell", "short", QStringLiteral("5"), "cross", "ETH-USDT-SWAP"));
        QCOMPARE(lock->waiting(), std::size_t(2));

        // The waiting hedges read the margin mode once they hold the lock.
        f.window->state->margin_mode = "isolated";
        f.rest.fake.release_stalls();
        QVERIFY(wait_for(first) && wait_for(second) && wait_for(third));
        // Skips those two bodies. The rest still name BTC with 2 and 3 contracts although the
        // state is on ETH by now, so instrument and size were fixed before the wait, while the
        // isolated mode was read after it.
        QCOMPARE(f.bodies(order_path).mid(2),
            QStringList({ order_body("sell", "short", QStringLiteral("2"), "isolated"),
                order_body("sell", "short", QStringLiteral("3"), "isolated") }));
        QCOMPARE(f.statuses().filter(QString::fromUtf8("❌ 对冲异常: ")).size(), 1);
        // The three are the ETH hedge and the two that waited. The refused first hedge has to
        // release the lock on its error path, or these two would wait for ever.
        QCOMPARE(f.statuses().filter(QString::fromUtf8("✅ 对冲下单已提交")).size(), 3);
        QVERIFY(!lock->is_locked());
        // One entry for BTC and one for ETH: a lock stays in the map after its hedges are done.
        QCOMPARE(f.window->swap_positions().hedge_locks().size(), std::size_t(2));
    }

    // The window goes while one hedge is out and another waits for the lock: both end, in the log only.
    void hedge_waiting_when_the_window_goes()
    {
        TradingFixture f;
        f.connect();
        f.apply_swap(with_positions(0.1, 0.0));
        f.rest.fake.stall_next_until_released("POST", order_path);
        const auto first = start(f.window->_execute_hedge_async(QStringLiteral("long"), 50));
        QTRY_COMPARE_WITH_TIMEOUT(f.rest.fake.stalled_now(), 1, 10000);
        const auto second = start(f.window->_execute_hedge_async(QStringLiteral("long"), 50));
        // Also drops the first hedge's request, which has already arrived. The zero bodies at the
        // end therefore say that the second hedge was not sent.
        f.clear_records();
        // Destroys the window with one hedge waiting for a reply and one for the lock. Both tasks
        // must come to an end without touching it.
        f.window.reset();
        QVERIFY(wait_for(first) && wait_for(second));
        f.rest.fake.release_stalls();
        // The first was out, so it ends with the doubt. The second had sent nothing and says so
        // without it. The order of the lines shows that the lock passed on just after the first
        // had failed.
        QCOMPARE(f.logs(spdlog::level::err).filter(QString::fromUtf8("对冲执行异常: ")),
            QStringList({ QString::fromUtf8("对冲执行异常: the HTTP session is closed") + unknown,
                QString::fromUtf8("对冲执行异常: 连接已断开，请求未发送") }));
        QVERIFY(f.statuses().isEmpty());
        QCOMPARE(f.bodies(order_path).size(), 0);
    }

    // The ratio close: the first position of the side and the selected margin mode with something to close,
    // its share cut to whole contracts.
    void close_by_ratio_data()
    {
        QTest::addColumn<QStringList>("positions"); // side/margin mode/availPos
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QString>("pos_side");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QString>("body"); // empty: nothing sent
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        // The status names the side in Chinese, while the log line uses the code of the side as it
        // was passed in.
        const QString no_long = QString::fromUtf8("⚠️ 没有多方向持仓|3000");
        const QString no_long_line = QString::fromUtf8("❌ 预判失败：没有long方向持仓");
        // The first record has pos 5 but nothing available, so it is passed over. Of the second,
        // 50 % of 5 is 2.5, cut to 2.
        QTest::newRow("first with something to close")
            << texts({ "long/cross/0/5", "long/cross/5" }) << "cross"
            << "long" << 50 << order_body("sell", "long", QStringLiteral("2"))
            << QString::fromUtf8("✅ 多方向平仓50%成功|3000") << QString::fromUtf8("✅ 比例平仓成功: long");
        QTest::newRow("cut, not rounded") << texts({ "long/cross/3" }) << "cross"
                                          << "long" << 50 << order_body("sell", "long", QStringLiteral("1"))
                                          << QString::fromUtf8("✅ 多方向平仓50%成功|3000") << "";
        // In double precision 100 * 0.29 is 28.999999999999996, and the cut makes it 28. The row
        // fixes this result, so a change to rounding or to integer arithmetic would show here.
        QTest::newRow("100 at 29 %") << texts({ "long/cross/100" }) << "cross"
                                     << "long" << 29 << order_body("sell", "long", QStringLiteral("28"))
                                     << QString::fromUtf8("✅ 多方向平仓29%成功|3000") << "";
        // The same effect: 100 * 0.57 comes out just under 57 and is cut to 56.
        QTest::newRow("100 at 57 %") << texts({ "long/cross/100" }) << "cross"
                                     << "long" << 57 << order_body("sell", "long", QStringLiteral("56"))
                                     << QString::fromUtf8("✅ 多方向平仓57%成功|3000") << "";
        QTest::newRow("100 at 58 %") << texts({ "long/cross/100" }) << "cross"
                                     << "long" << 58 << order_body("sell", "long", QStringLiteral("57"))
                                     << QString::fromUtf8("✅ 多方向平仓58%成功|3000") << "";
        // Closing a short buys but keeps posSide "short". With "long" the same order would open a
        // new position instead.
        QTest::newRow("a short, isolated")
            << texts({ "short/isolated/4" }) << "isolated"
            << "short" << 50 << order_body("buy", "short", QStringLiteral("2"), "isolated")
            << QString::fromUtf8("✅ 空方向平仓50%成功|3000") << QString::fromUtf8("✅ 比例平仓成功: short");
        // The position exists, but under the other margin mode it counts as none.
        QTest::newRow("other margin mode") << texts({ "long/isolated/5" }) << "cross"
                                           << "long" << 50 << "" << no_long << no_long_line;
        QTest::newRow("net is never a target") << texts({ "net/cross/5" }) << "cross"
                                               << "long" << 50 << "" << no_long << no_long_line;
        // Half of one contract is cut to 0. The position was found, so the message differs from
        // the one for no position.
        QTest::newRow("nothing left after the cut")
            << texts({ "long/cross/1" }) << "cross"
            << "long" << 50 << "" << QString::fromUtf8("⚠️ 平仓数量为0|3000")
            << QString::fromUtf8("❌ 计算后平仓数量为0");
    }

    void close_by_ratio()
    {
        QFETCH(QStringList, positions);
        QFETCH(QString, margin_mode);
        QFETCH(QString, pos_side);
        QFETCH(int, ratio);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, line);
        TradingFixture f;
        f.connect();
        f.rest.fake.set_positions(positions_of(positions));
        f.window->state->set_user_selected_margin_mode(margin_mode.toStdString());
        f.clear_records();

        QVERIFY(finish(f.window->close_position_by_ratio(pos_side, ratio)));
        // The query names just the instrument, so the choice by side and margin mode is made on
        // the reply. It is sent in the refused rows too, because they can be decided only after
        // the listing.
        QCOMPARE(f.queries(positions_path), QStringList { QStringLiteral("instId=BTC-USDT-SWAP") });
        QCOMPARE(f.bodies(order_path), body.isEmpty() ? QStringList {} : QStringList { body });
        QCOMPARE(f.statuses(), QStringList { status });
        QVERIFY(f.boxes().isEmpty());
        QVERIFY(f.logs().contains(QString::fromUtf8("📊 获取持仓信息: BTC-USDT-SWAP")));
        if (!line.isEmpty())
            QVERIFY2(f.logs().contains(line), qPrintable(f.logs().join(QLatin1Char('\n'))));
    }

    // The close panel's ratio decides: 100 closes the whole side without asking for the positions, 99 asks.
    void close_from_the_panel()
    {
        TradingFixture f;
        f.connect();
        f.rest.fake.set_positions(positions_of({ QStringLiteral("long/cross/10") }));
        f.apply_swap(market());
        // The full close looks at this value before sending. It is set after the snapshot, which
        // holds no positions. The short side needs no such value below, since a close by ratio
        // asks the exchange.
        f.window->state->long_pos_value = 5000.0;
        f.window->close_position_panel->set_enabled(true);
        f.clear_records();

        f.window->close_position_panel->set_ratio(100);
        f.window->close_position_panel->close_long_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses(), QStringList { QString::fromUtf8("✅ 多方向全平成功|3000") }, 10000);
        // The full close has its own path and its body carries no size, so there is nothing to
        // compute or to cut.
        QCOMPARE(f.bodies(close_path),
            QStringList { QStringLiteral(R"({"instId":"BTC-USDT-SWAP","posSide":"long","mgnMode":"cross"})") });
        QCOMPARE(f.queries(positions_path).size(), 0);
        QVERIFY(f.logs().contains(QString::fromUtf8("🔻🔺市价全平: long BTC-USDT-SWAP")));

        f.clear_records();
        f.rest.fake.set_positions(positions_of({ QStringLiteral("short/cross/10") }));
        f.window->close_position_panel->set_ratio(99);
        f.window->close_position_panel->close_short_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.statuses(), QStringList { QString::fromUtf8("✅ 空方向平仓99%成功|3000") }, 10000);
        QCOMPARE(f.queries(positions_path).size(), 1);
        // 99 % of 10 is 9.9, cut to 9, so one contract stays open.
        QCOMPARE(f.bodies(order_path), QStringList { order_body("buy", "short", QStringLiteral("9")) });
    }

    // The full close trusts the refreshed notional value of the side and sends the selected margin mode.
    void close_all_data()
    {
        QTest::addColumn<QString>("pos_side");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("box");
        QTest::newRow("long") << "long" << 500.0 << "cross"
                              << R"({"instId":"BTC-USDT-SWAP","posSide":"long","mgnMode":"cross"})"
                              << QString::fromUtf8("✅ 多方向全平成功|3000") << "";
        // The fake does hold a long of 10 in this row. The refusal shows that the value in the
        // state decides and that the exchange is not asked.
        QTest::newRow("no long refreshed yet") << "long" << 0.0 << "cross"
                                               << "" << QString::fromUtf8("⚠️ 没有多方向持仓|3000") << "";
        QTest::newRow("no short") << "short" << 0.0 << "cross"
                                  << "" << QString::fromUtf8("⚠️ 没有空方向持仓|3000") << "";
        // The cross position's value counts, the isolated mode is sent, and the exchange finds no such position.
        QTest::newRow("the selected margin mode is sent")
            << "long" << 500.0 << "isolated"
            << R"({"instId":"BTC-USDT-SWAP","posSide":"long","mgnMode":"isolated"})"
            << "" << QString::fromUtf8("critical|错误|OKX API Error [51023]: Position does not exist");
    }

    void close_all()
    {
        QFETCH(QString, pos_side);
        QFETCH(double, value);
        QFETCH(QString, margin_mode);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, box);
        TradingFixture f;
        f.connect();
        f.rest.fake.set_positions(positions_of({ QStringLiteral("long/cross/10") }));
        // Gives the value to the side under test and zero to the other, so a check of the wrong
        // side would be noticed.
        f.window->state->long_pos_value = pos_side == QLatin1String("long") ? value : 0.0;
        f.window->state->short_pos_value = pos_side == QLatin1String("short") ? value : 0.0;
        f.window->state->set_user_selected_margin_mode(margin_mode.toStdString());
        f.clear_records();

        QVERIFY(finish(f.window->close_all_positions(pos_side)));
        QCOMPARE(f.bodies(close_path), body.isEmpty() ? QStringList {} : QStringList { body });
        QCOMPARE(f.statuses(), status.isEmpty() ? QStringList {} : QStringList { status });
        QCOMPARE(f.boxes(), box.isEmpty() ? QStringList {} : QStringList { box });
        if (body.isEmpty()) {
            // The refusal comes before any request, unlike the close by ratio, which lists the
            // positions first.
            QCOMPARE(f.request_count(), 0);
            QVERIFY(f.logs().contains(QStringLiteral("❌ 预判失败：没有%1方向持仓").arg(pos_side)));
        }
        if (!box.isEmpty())
            QVERIFY(f.logs(spdlog::level::err)
                        .contains(QString::fromUtf8("❌ 市价全平异常: OKX API Error [51023]: Position does not exist")));
    }

    // The closes' error paths: the box "错误"; a close the exchange may have carried out says so.
    void close_errors_data()
    {
        // The action picks the close, "ratio" or "all". The two share the box title but have
        // different log prefixes, hence the separate prefix column.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("positions refused")
            << "ratio"
            << "positions"
            << "OKX API Error [50001]: Service temporarily unavailable" << QString::fromUtf8("❌ 比例平仓异常: ");
        // The text begins with a digit, so a lenient parser would read 3 and close that many. The
        // whole text must be a number, and as the order is not sent there is no doubt to add.
        QTest::newRow("availPos not a number")
            << "ratio"
            << "bad size" << QString::fromUtf8("availPos 不是数字: 3x") << QString::fromUtf8("❌ 比例平仓异常: ");
        // The listing went through and the order was out when the time ended, so this failure
        // carries the doubt, unlike a refused listing, which just reads.
        QTest::newRow("order timed out") << "ratio"
                                         << "order" << QStringLiteral("timed out after 300 ms") + unknown
                                         << QString::fromUtf8("❌ 比例平仓异常: ");
        QTest::newRow("full close timed out")
            << "all"
            << "close" << QStringLiteral("timed out after 300 ms") + unknown << QString::fromUtf8("❌ 市价全平异常: ");
    }

    void close_errors()
    {
        QFETCH(QString, action);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        TradingFixture f;
        f.connect();
        Json positions = positions_of({ QStringLiteral("long/cross/10") });
        if (fault == QLatin1String("bad size"))
            positions[0]["availPos"] = "3x";
        f.rest.fake.set_positions(positions);
        // Lets the full close past its own check so that it reaches the time-out. The close by
        // ratio works from the fake's positions.
        f.window->state->long_pos_value = 5000.0;
        if (fault == QLatin1String("positions"))
            f.rest.fake.error_next("GET", positions_path, "50001", "Service temporarily unavailable");
        else if (fault == QLatin1String("order"))
            f.rest.stall_next("POST", order_path);
        else if (fault == QLatin1String("close"))
            f.rest.stall_next("POST", close_path);
        f.clear_records();

        QVERIFY(finish(action == QLatin1String("ratio") ? f.window->close_position_by_ratio(QStringLiteral("long"), 50)
                                                        : f.window->close_all_positions(QStringLiteral("long"))));
        QCOMPARE(f.boxes(), QStringList { QString::fromUtf8("critical|错误|") + text });
        QVERIFY(f.logs(spdlog::level::err).contains(prefix + text));
        QVERIFY(f.statuses().isEmpty());
    }

    // Without a client the closes say so and send nothing; nothing is logged.
    void closes_not_connected()
    {
        TradingFixture f;
        f.clear_records();
        QVERIFY(finish(f.window->close_position_by_ratio(QStringLiteral("long"), 50)));
        // No position value has been set for the short side, yet the status is about the
        // connection: the client is checked before the position.
        QVERIFY(finish(f.window->close_all_positions(QStringLiteral("short"))));
        QCOMPARE(f.statuses(),
            QStringList({ QString::fromUtf8("请先连接 API|3000"), QString::fromUtf8("请先连接 API|3000") }));
        QVERIFY(f.logs().isEmpty());
        QCOMPARE(f.request_count(), 0);
    }
};

// Supplies the program's main function with the application object that widgets need. The moc
// output has to be included after it because the class with Q_OBJECT is declared in this source
// and not in a header.
QTEST_MAIN(TestSwapPositionActions)
#include "test_swap_position_actions.moc"
