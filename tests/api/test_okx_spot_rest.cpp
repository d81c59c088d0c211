/*
 * Runs the spot client against the fake exchange of RestFixture and checks three sides of each
 * call: the request that arrives, the outcome the caller gets and the lines logged. Simple
 * operations share one table and one checker; retries, balances, lot fitting, mass cancellation
 * and closing have tests of their own. Calls return coroutine tasks, which the helpers run to
 * their end on the event loop. Several tests set up the swap client, or its orders, beside the
 * spot client to show that the two stay apart.
 */
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <cmath>
#include <functional>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "rest_operation_check.h"
#include "support/rest_fixture.h"
#include "utils/number_text.h"

using namespace corvane;
using namespace corvane::api;
using namespace corvane::test;
using namespace std::chrono_literals;
using namespace std::string_literals;

using Strings = std::vector<std::string>;
using SpotCall = std::function<QCoro::Task<Json>(OKXSpotRestClient&)>;
// Lets a table row hold the call itself. The client is a parameter of the call, so a row can be
// written before any client exists.
Q_DECLARE_METATYPE(SpotCall)

namespace {

// One reply record serves every row of the operations table. Its ids return in the expected log
// lines: 12345 for a placed order, 678 for an algo order.
const Json order_record = { { "ordId", "12345" }, { "algoId", "678" }, { "sCode", "0" }, { "sMsg", "" } };

// An empty error means success. After a failure the balance keeps its starting values, which the
// table expects to be 0.
struct BalanceOutcome {
    SpotBalance balance;
    std::string error;
};

// Errors are caught inside the task: QCoro::waitFor does not pass them on.
QCoro::Task<BalanceOutcome> spot_balance_of(OKXSpotRestClient* client, std::string ccy)
{
    // The currency is taken by value, so the coroutine owns it across the suspension. The client
    // is only borrowed and must live until the task has finished.
    BalanceOutcome outcome;
    try {
        outcome.balance = co_await client->get_spot_balance(std::move(ccy));
    } catch (const ReplyFormatError&) {
        // A short tag lets a row name the failure it expects. Other exceptions keep their message,
        // so a failed comparison shows what really happened.
        outcome.error = "form";
    } catch (const std::exception& e) {
        outcome.error = std::string("other: ") + e.what();
    }
    co_return outcome;
}

} // namespace

class TestOkxSpotRest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the call, method, path, then the query of a GET or the body of a POST,
    // whether it is signed, and log lines as level|text. The log list is not complete:
    // operations() demands one request line per call even for rows whose list is empty. Bodies are
    // compared as text, so the order of the fields matters.
    void operations_data()
    {
        add_operation_columns<SpotCall>();

        // The size of a market buy counts in the quote currency by default: 100 means 100 USDT,
        // not 100 BTC.
        QTest::newRow("place_market_buy: quote currency by default")
            << SpotCall([](OKXSpotRestClient& c) { return c.place_market_buy("BTC-USDT", "100"); }) << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"100","tgtCcy":"quote_ccy"})"s
            << true << Strings { "info|现货下单 | BTC-USDT buy market 100", "info|现货下单成功 | 订单ID: 12345" };
        // A market sell defaults the other way: 0.5 is an amount of BTC.
        QTest::newRow("place_market_sell: base currency by default")
            << SpotCall([](OKXSpotRestClient& c) { return c.place_market_sell("BTC-USDT", "0.5"); }) << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"market","sz":"0.5","tgtCcy":"base_ccy"})"s
            << true << Strings { "info|现货下单 | BTC-USDT sell market 0.5" };
        // An empty unit is not the same as leaving the argument out. It switches the default off,
        // and the field disappears from the body instead of being sent empty.
        QTest::newRow("place_market_sell: empty unit left out")
            << SpotCall([](OKXSpotRestClient& c) { return c.place_market_sell("BTC-USDT", "0.5", ""); }) << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"market","sz":"0.5"})"s << true
            << Strings {};
        // The limit wrapper has no argument for the unit, so it travels in the further fields
        // under place_order's parameter name. It must arrive as tgtCcy in its usual place after
        // px, not as a raw tgt_ccy field.
        QTest::newRow("place_limit_sell: tgt_ccy is place_order's own")
            << SpotCall([](OKXSpotRestClient& c) {
                   return c.place_limit_sell("BTC-USDT", "0.01", "70000", "", Json { { "tgt_ccy", "base_ccy" } });
               })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"limit","sz":"0.01","px":"70000","tgtCcy":"base_ccy"})"s
            << true << Strings { "info|现货下单 | BTC-USDT sell limit 0.01" };
        // A field that is no parameter of place_order goes out under its own name, after the
        // regular ones. Nested values are passed on whole.
        QTest::newRow("place_limit_buy: attachment last, no unit")
            << SpotCall([](OKXSpotRestClient& c) {
                   // Json::array makes the outer level a list for certain; with plain braces the
                   // library decides between list and object from the contents.
                   Json attach = Json::array({ { { "tpTriggerPx", "72000" }, { "tpOrdPx", "-1" } } });
                   return c.place_limit_buy("BTC-USDT", "0.01", "65000", "", Json { { "attachAlgoOrds", attach } });
               })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"0.01","px":"65000","attachAlgoOrds":[{"tpTriggerPx":"72000","tpOrdPx":"-1"}]})"s
            << true << Strings {};
        // The new value takes over the existing key, so tdMode keeps its second position and
        // appears once. The empty unit is dropped, and the client's id c1 comes last.
        QTest::newRow("place_order: a further tdMode replaces cash in place")
            << SpotCall([](OKXSpotRestClient& c) {
                   return c.place_order("BTC-USDT", "buy", "limit", "1", "2", "", "c1", Json { { "tdMode", "cross" } });
               })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT","tdMode":"cross","side":"buy","ordType":"limit","sz":"1","px":"2","clOrdId":"c1"})"s
            << true << Strings {};
        // Only the id that was given is sent; clOrdId does not appear.
        QTest::newRow("cancel_order") << SpotCall([](OKXSpotRestClient& c) {
            return c.cancel_order("BTC-USDT", "777");
        }) << "POST"s
                                      << "/api/v5/trade/cancel-order"s
                                      << R"({"instId":"BTC-USDT","ordId":"777"})"s << true
                                      << Strings { "info|现货撤单 | BTC-USDT 777", "info|现货撤单成功" };
        // The empty order id is left out of the query and the client's own id is used instead, in
        // the log line too.
        QTest::newRow("get_order_detail")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_order_detail("BTC-USDT", "", "c1"); }) << "GET"s
            << "/api/v5/trade/order"s
            << "instId=BTC-USDT&clOrdId=c1"s << true << Strings { "debug|查询现货订单详情 | BTC-USDT c1" };
        // Without a pair the query still names the instrument type, which keeps other products out
        // of the answer.
        QTest::newRow("get_pending_orders, all")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_pending_orders(); }) << "GET"s
            << "/api/v5/trade/orders-pending"s
            << "instType=SPOT"s << true << Strings { "debug|查询现货未完成订单 | 全部" };
        QTest::newRow("get_pending_orders, one pair")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_pending_orders("BTC-USDT"); }) << "GET"s
            << "/api/v5/trade/orders-pending"s
            << "instType=SPOT&instId=BTC-USDT"s << true << Strings { "debug|查询现货未完成订单 | BTC-USDT" };
        // No currency means no parameter at all, not an empty ccy.
        QTest::newRow("get_account_balance, all: no query")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_account_balance(); }) << "GET"s
            << "/api/v5/account/balance"s
            << ""s << true << Strings { "debug|查询账户余额 | 全部" };
        QTest::newRow("get_account_balance, one currency")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_account_balance("USDT"); }) << "GET"s
            << "/api/v5/account/balance"s
            << "ccy=USDT"s << true << Strings { "debug|查询账户余额 | USDT" };
        // Public market data goes out unsigned. The logged path carries the query, so the line
        // shows the full request.
        QTest::newRow("get_ticker, unsigned")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_ticker("BTC-USDT"); }) << "GET"s
            << "/api/v5/market/ticker"s
            << "instId=BTC-USDT"s << false
            << Strings { "debug|现货API请求 | GET /api/v5/market/ticker?instId=BTC-USDT" };
        QTest::newRow("get_tickers, unsigned")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_tickers(); }) << "GET"s
            << "/api/v5/market/tickers"s
            << "instType=SPOT"s << false << Strings {};
        QTest::newRow("get_instruments, unsigned")
            << SpotCall([](OKXSpotRestClient& c) { return c.get_instruments(); }) << "GET"s
            << "/api/v5/public/instruments"s
            << "instType=SPOT"s << false << Strings {};
        // The two empty arguments after the size leave no trace in the body. The success line
        // takes its id from algoId, not from ordId.
        QTest::newRow("place_algo_order")
            << SpotCall([](OKXSpotRestClient& c) {
                   return c.place_algo_order("BTC-USDT", "sell", "oco", "0.1", "", "", "72000", "-1", "60000", "-1");
               })
            << "POST"s
            << "/api/v5/trade/order-algo"s
            << R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"oco","sz":"0.1","tpTriggerPx":"72000","tpOrdPx":"-1","slTriggerPx":"60000","slOrdPx":"-1"})"s
            << true << Strings { "info|现货策略单 | BTC-USDT sell oco 0.1", "info|现货策略单成功 | 策略ID: 678" };
        // An empty list still leads to a request and to both log lines. Its body is empty because
        // an empty array is turned into no text.
        QTest::newRow("cancel_algo_order, empty list: no body")
            << SpotCall([](OKXSpotRestClient& c) { return c.cancel_algo_order({}); }) << "POST"s
            << "/api/v5/trade/cancel-algos"s
            << ""s << true << Strings { "info|撤销现货策略单 | 数量: 0", "info|现货策略单撤销成功" };
        // The order type comes before the instrument type here, and the query is compared as text.
        QTest::newRow("get_algo_orders") << SpotCall([](OKXSpotRestClient& c) { return c.get_algo_orders("oco"); })
                                         << "GET"s
                                         << "/api/v5/trade/orders-algo-pending"s
                                         << "ordType=oco&instType=SPOT"s << true
                                         << Strings { "debug|查询现货策略单 | 全部" };
    }
    // The shared checker compares the columns; the lambda adds what holds for the spot client
    // alone. A failing check inside the lambda leaves only the lambda, not the test function.
    void operations()
    {
        check_operation<OKXSpotRestClient, SpotCall>(
            order_record, [](const RecordedRequest& seen, const LogLines& log) {
                // A request without a signature must not reveal the broker, and a GET without a
                // body needs no content type.
                if (!seen.signed_request)
                    QVERIFY(!seen.has_header("x-broker-id") && !seen.has_header("Content-Type"));
                // Every log text is the spot client's own.
                QCOMPARE(log.count_starting("API请求 | "), 0);
                // The count goes by how a line starts, so the swap client's prefix does not match
                // the longer spot prefix. Exactly one line also shows that the call was not
                // repeated.
                QCOMPARE(log.count_starting("现货API请求 | "), 1);
            });
    }

    // The wrapper sets the side itself, so a second value for it is refused as an argument error.
    // This must happen before anything is logged or sent: otherwise a buy could go out as a sell.
    void limit_wrapper_refuses_a_name_it_passes_itself()
    {
        RestFixture fx;
        LogLines log;
        OKXSpotRestClient client(fx.config, fx.options());
        // The constructor logs a line of its own. Without clearing it, the check for an empty log
        // at the end would fail.
        log.clear();
        Outcome outcome = finish(client.place_limit_buy("BTC-USDT", "1", "2", "", Json { { "side", "sell" } }));
        QCOMPARE(outcome.error, std::string("argument"));
        QVERIFY(fx.fake.requests().empty());
        QVERIFY(log.lines().empty());
    }

    void errors_are_the_spot_clients_own()
    {
        RestFixture fx;
        // The reply has neither code nor msg, so the client has to fill in both: UNKNOWN and
        // "Unknown error".
        fx.fake.set_handler("POST", "/api/v5/trade/cancel-order", [](const RecordedRequest&) {
            return FakeReply::json(Json { { "data", Json::array() } });
        });
        LogLines log;
        OKXSpotRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.cancel_order("BTC-USDT", "1"));
        QCOMPARE(outcome.error, std::string("spot_api"));
        QCOMPARE(outcome.code, std::string("UNKNOWN"));
        QCOMPARE(outcome.msg, std::string("Unknown error"));
        QCOMPARE(outcome.what, std::string("OKX Spot API Error [UNKNOWN]: Unknown error"));
        QCOMPARE(log.at(spdlog::level::err), Strings { "现货API错误 | UNKNOWN: Unknown error" });
        QCOMPARE(log.count_starting("现货撤单成功"), 0);
        // One request only: an answer that reports an error is final, unlike a time-out, which is
        // tried again.
        QCOMPARE(fx.fake.requests().size(), std::size_t(1));

        // Neither client's handler catches the other's error.
        bool swap_caught_spot = false;
        bool spot_caught_swap = false;
        // The specific handler stands first, as the first match wins. The general one then takes
        // what the first let pass, so the exception does not leave the test.
        try {
            throw OKXSpotAPIException("1", "x");
        } catch (const OKXAPIException&) {
            swap_caught_spot = true;
        } catch (const std::runtime_error&) {
        }
        try {
            throw OKXAPIException("1", "x");
        } catch (const OKXSpotAPIException&) {
            spot_caught_swap = true;
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!swap_caught_spot && !spot_caught_swap);
    }

    void three_time_outs_in_a_row()
    {
        RestFixture fx;
        // Three stalls use up all three attempts, so the caller sees the time-out.
        fx.stall_next("GET", "/api/v5/trade/orders-pending", 3);
        LogLines log;
        OKXSpotRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.get_pending_orders("BTC-USDT"));
        QCOMPARE(outcome.error, std::string("timeout"));
        QCOMPARE(log.at(spdlog::level::warn),
            (Strings { "现货API请求超时 | 尝试 1/3", "现货API请求超时 | 尝试 2/3", "现货API请求超时 | 尝试 3/3" }));
        QCOMPARE(log.at(spdlog::level::err), Strings { "现货API请求超时且重试失败" });
        // Pauses lie between attempts only: 1 s after the first, 2 s after the second, none after
        // the last.
        QCOMPARE(fx.pauses, (std::vector<std::chrono::milliseconds> { 1000ms, 2000ms }));
        // The client counts calls, not attempts: one call here, although the fake exchange saw
        // three requests.
        QCOMPARE(client.request_count(), 1LL);
        QCOMPARE(fx.fake.request_count("GET", "/api/v5/trade/orders-pending"), std::size_t(3));
    }

    // The data column holds just the record list; the test wraps it in a reply. The last three
    // columns are the expected numbers, 0 where the currency is not found.
    void spot_balance_data()
    {
        QTest::addColumn<std::string>("ccy");
        QTest::addColumn<std::string>("data");
        QTest::addColumn<std::string>("error");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("frozen");
        QTest::addColumn<double>("total");
        // BTC is listed twice with different amounts, so a lookup that took the last entry or
        // added them up would be noticed. The raw strings join into one JSON text.
        const std::string usdt_btc = R"([{"details":[{"ccy":"USDT","availBal":"10","frozenBal":"1","cashBal":"11"},)"
                                     R"({"ccy":"BTC","availBal":"0.5","frozenBal":"0.1","cashBal":"0.6"},)"
                                     R"({"ccy":"BTC","availBal":"9","frozenBal":"9","cashBal":"9"}]}])";
        // The fields map as availBal to available, frozenBal to frozen and cashBal to total. The
        // total is read, not added up.
        QTest::newRow("the first entry of the currency") << "BTC"s << usdt_btc << ""s << 0.5 << 0.1 << 0.6;
        // A currency in the wrong case is not an error: the caller gets zeros, just as for a
        // currency that is not held.
        QTest::newRow("compared exactly") << "btc"s << usdt_btc << ""s << 0.0 << 0.0 << 0.0;
        // Amounts may come as JSON numbers or as text: 1.25 and "2" are both read, and the absent
        // frozenBal becomes 0.
        QTest::newRow("missing field counts 0, numbers as they are")
            << "BTC"s
            << R"([{"details":[{"ccy":"BTC","availBal":1.25,"cashBal":"2"}]}])"s
            << ""s << 1.25 << 0.0 << 2.0;
        QTest::newRow("empty data") << "BTC"s
                                    << "[]"s
                                    << ""s << 0.0 << 0.0 << 0.0;
        QTest::newRow("no details") << "BTC"s
                                    << "[{}]"s
                                    << ""s << 0.0 << 0.0 << 0.0;
        // A field that is present but empty is treated differently from a missing one: it raises
        // ReplyFormatError instead of counting as 0.
        QTest::newRow("a balance that is not a number") << "BTC"s
                                                        << R"([{"details":[{"ccy":"BTC","availBal":""}]}])"s
                                                        << "form"s << 0.0 << 0.0 << 0.0;
    }
    void spot_balance()
    {
        QFETCH(std::string, ccy);
        QFETCH(std::string, data);
        QFETCH(std::string, error);
        QFETCH(double, available);
        QFETCH(double, frozen);
        QFETCH(double, total);
        RestFixture fx;
        const Json records = Json::parse(data);
        // The records are captured by value, so the handler has its own copy for as long as it is
        // installed.
        fx.fake.set_handler("GET", "/api/v5/account/balance",
            [records](const RecordedRequest&) { return FakeReply::envelope(records); });
        LogLines log;
        OKXSpotRestClient client(fx.config, fx.options());
        // waitFor runs the event loop until the task ends, so the client on the stack outlives the
        // coroutine that points to it.
        const auto [balance, caught] = QCoro::waitFor(spot_balance_of(&client, ccy));
        QCOMPARE(caught, error);
        QCOMPARE(balance.available, available);
        QCOMPARE(balance.frozen, frozen);
        QCOMPARE(balance.total, total);
        const auto seen = fx.fake.requests();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].query, std::string()); // the currency is not sent
        // The log line is that of a balance query for the whole account; the currency is picked
        // out of the reply afterwards.
        QVERIFY(log.contains(spdlog::level::debug, "查询账户余额 | 全部"));
    }

    // This shortcut returns a bare number instead of a SpotBalance. The amount is set as text and
    // must come back as a double.
    void usdt_balance()
    {
        RestFixture fx;
        fx.fake.set_balance("USDT", "1234.56");
        OKXSpotRestClient client(fx.config, fx.options());
        QCOMPARE(settle(client.get_usdt_balance()), 1234.56);
    }

    // An unknown instrument gives an empty optional, not an exception. The handler answers by
    // instId, so the test also fails if the client doesn't send it.
    void instrument_or_absent()
    {
        RestFixture fx;
        OKXSpotRestClient client(fx.config, fx.options());
        fx.fake.set_handler("GET", "/api/v5/public/instruments", [](const RecordedRequest& request) {
            if (request.param("instId") == "BTC-USDT")
                return FakeReply::envelope(Json::array({ { { "instId", "BTC-USDT" }, { "lotSz", "0.00000001" } } }));
            return FakeReply::envelope(Json::array());
        });
        std::optional<Json> found = settle(client.get_instrument("BTC-USDT"));
        // The lot size stays the text the exchange sent; no conversion to a double may touch its
        // digits.
        QVERIFY(found && (*found)["lotSz"] == Json("0.00000001"));
        QVERIFY(!settle(client.get_instrument("NOPE-USDT")));
        const auto seen = fx.fake.requests();
        QCOMPARE(seen[0].query, std::string("instType=SPOT&instId=BTC-USDT"));
        QVERIFY(!seen[0].signed_request);
    }

    // The rows agree on these steps: divide by the lot, cut toward zero, multiply back, round to
    // the given number of decimals. For example 0.123456789 / 0.0001 is about 1234.57, cut to
    // 1234, which gives 0.1234.
    void lot_size_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("lot");
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("fitted");
        QTest::newRow("cut to whole lots") << 0.123456789 << 0.0001 << 4 << 0.1234;
        QTest::newRow("less than a lot") << 0.00009 << 0.0001 << 4 << 0.0;
        // Cutting with floor would give -1235 lots and -0.1235, a larger amount than was asked
        // for.
        QTest::newRow("negative: toward zero") << -0.123456789 << 0.0001 << 4 << -0.1234;
        // In doubles 0.3 / 0.1 is 2.9999999999999996, so the cut leaves 2 lots, not 3.
        QTest::newRow("binary quotient below a whole") << 0.3 << 0.1 << 1 << 0.2;
        // 2.5 is exactly 5 lots, so the cut changes nothing. Rounding to 0 decimals then meets a
        // tie and goes to the even 2, not to 3.
        QTest::newRow("tie rounds to even") << 2.5 << 0.5 << 0 << 2.0;
        QTest::newRow("product noise rounded away") << 0.35 << 0.1 << 1 << 0.3; // 3 x 0.1 is 0.30000000000000004
    }
    void lot_size()
    {
        QFETCH(double, amount);
        QFETCH(double, lot);
        QFETCH(int, precision);
        QFETCH(double, fitted);
        // Exactly, not within QCOMPARE's tolerance for doubles: the point is which double comes out.
        QCOMPARE(num::shortest_text(OKXSpotRestClient::_adjust_to_lot_size(amount, lot, precision)),
            num::shortest_text(fitted));
    }

    // A lot of zero and an infinite amount each raise their own exception type, so a caller never
    // gets an infinity or a NaN as an order size in these cases.
    void lot_size_refuses_what_cannot_be_fitted()
    {
        QVERIFY_THROWS_EXCEPTION(std::domain_error, OKXSpotRestClient::_adjust_to_lot_size(1.0, 0.0, 2));
        QVERIFY_THROWS_EXCEPTION(
            std::range_error, OKXSpotRestClient::_adjust_to_lot_size(std::numeric_limits<double>::infinity(), 1.0, 2));
    }

    // Every pending spot order, found through one read, is cancelled by the batch endpoint; swap orders stay.
    void cancel_all_orders_finds_the_spot_orders()
    {
        RestFixture fx;
        const std::string btc = fx.fake.add_order(Json { { "instId", "BTC-USDT" }, { "tdMode", "cash" },
            { "side", "buy" }, { "ordType", "limit" }, { "px", "1" }, { "sz", "1" } });
        const std::string eth = fx.fake.add_order(Json { { "instId", "ETH-USDT" }, { "tdMode", "cash" },
            { "side", "sell" }, { "ordType", "limit" }, { "px", "9" }, { "sz", "1" } });
        // This order differs in its instrument type and must survive. It shares the beginning of
        // its name with the BTC pair, so a match on the prefix would hit it by mistake.
        const std::string swap = fx.fake.add_order(Json { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" },
            { "side", "buy" }, { "ordType", "limit" }, { "px", "1" }, { "sz", "1" } });
        LogLines log;
        OKXSpotRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.cancel_all_orders());
        QCOMPARE(outcome.error, std::string());
        QVERIFY(log.contains(spdlog::level::info, "现货批量撤单 | 全部"));
        const auto pending = fx.fake.requests_to("GET", "/api/v5/trade/orders-pending");
        QCOMPARE(pending.size(), std::size_t(1));
        // The query limits the search to spot, and no pair is named because the call was made
        // without one.
        QCOMPARE(pending[0].query, std::string("instType=SPOT"));
        // One result per cancelled order: two out of the three that were added. The states below
        // are read from the fake exchange itself, so they don't rest on the reply.
        QCOMPARE(outcome.reply["data"].size(), std::size_t(2));
        QVERIFY(fx.fake.order(btc)->at("state") == Json("canceled"));
        QVERIFY(fx.fake.order(eth)->at("state") == Json("canceled"));
        QVERIFY(fx.fake.order(swap)->at("state") == Json("live"));
    }

    // Closed by disconnect, then given up while the loop runs: closed again without harm, and logged again.
    // Given up while no loop runs: nothing happens.
    void closing_and_giving_up()
    {
        RestFixture fx;
        LogLines log;
        // Held by a unique_ptr so that the test decides when the client dies and can hand it over
        // to drop_on_loop.
        auto client = std::make_unique<OKXSpotRestClient>(fx.config, fx.options());
        QVERIFY(log.contains(spdlog::level::info, "OKX 现货 REST客户端初始化 | 模式: 模拟盘"));
        QCoro::waitFor(client->close());
        QCoro::waitFor(drop_on_loop(std::move(client)));
        // One line comes from close(), the second from giving up the client that was already
        // closed.
        QCOMPARE(log.count_starting("OKX 现货 REST客户端已关闭"), 2);

        log.clear();
        auto idle = std::make_unique<OKXSpotRestClient>(fx.config, fx.options());
        idle.reset();
        // Gives anything the destructor might have queued a chance to run, so the count of 0 is
        // not just a matter of timing.
        QCoreApplication::processEvents();
        QCOMPARE(log.count_starting("OKX 现货 REST客户端已关闭"), 0);
    }

    // One settings record, two clients, two pools: closing one leaves the other working.
    void separate_pools_and_texts()
    {
        RestFixture fx;
        // Has to be set before the clients are built, as the constructor logs the mode. The other
        // test sees 模拟盘 in this place, this one 实盘.
        fx.config->simulated = false;
        LogLines log;
        OKXRestClient swap(fx.config, fx.options());
        OKXSpotRestClient spot(fx.config, fx.options());
        QVERIFY(log.contains(spdlog::level::info, "OKX 现货 REST客户端初始化 | 模式: 实盘"));
        QCoro::waitFor(swap.close());
        // The spot client must still get its answer after the swap client is closed, while the
        // swap client's own next call ends as "closed".
        QCOMPARE(finish(spot.get_tickers()).error, std::string());
        QCOMPARE(finish(swap.get_tickers("SWAP")).error, std::string("closed"));
        QCoro::waitFor(spot.close());
        QVERIFY(log.contains(spdlog::level::info, "OKX 现货 REST客户端已关闭"));
        QVERIFY(log.contains(spdlog::level::info, "OKX REST客户端已关闭"));
    }
};

// Makes a main with a QCoreApplication, which the event loop needs, and without a display. The moc
// file after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOkxSpotRest)
#include "test_okx_spot_rest.moc"
