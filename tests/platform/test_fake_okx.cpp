// The fake exchange's state and scripting, driven through the blocking session as every client test drives it.
#include <QtTest>

#include <future>
#include <set>

#include <httplib.h>

#include "api/okx_signing.h"
#include "platform/blocking_http_session.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"

using namespace corvane;
using Json = nlohmann::ordered_json;

// Runs an in-process fake exchange over real HTTP on the local machine and checks that its replies
// agree with its internal state. A test usually scripts the fake directly, sends signed requests
// through the blocking session, then compares the JSON replies with what the fake has stored or
// recorded. Each test function and each data row gets a newly started fake and a new session, so
// exact counts of orders, positions and requests can be asserted. Slots ending in _data supply the
// rows for the slot of the same name. Two tests hold an order request open on a second thread
// while the main thread inspects the fake.
class TestFakeOkx : public QObject {
    Q_OBJECT
private:
    // Rebuilt for every test function and data row, so no order, balance or recorded request
    // carries over from one to the next.
    std::unique_ptr<test::FakeOkx> _fake;
    std::unique_ptr<platform::BlockingHttpSession> _session;

    // Signs and sends one request and returns only the parsed reply body; the HTTP status is
    // dropped, so tests judge the outcome by the "code" field. An empty secret means the fake's
    // own key; passing another one produces a request with a bad signature. A reply that is not
    // JSON throws from parse.
    Json call(const std::string& method, const std::string& path, const api::QueryParams& params = {},
        const Json& body = {}, const std::string& secret = {})
    {
        const auto& c = _fake->credentials();
        // The path with its query is built once and used both for the signature and for the URL.
        // Building it twice could let the two differ in order or escaping, and the signature would
        // no longer match.
        const std::string request_path = api::request_path_with_query(path, params);
        // The same text is signed and sent, since serialising the body again could change the
        // bytes the signature covers.
        const std::string text = api::body_text(body);
        // The "9999" given here is the value the last test expects in the recorded x-broker-id
        // header, so the two must change together.
        const auto headers
            = api::signed_headers({ c.api_key, secret.empty() ? c.secret_key : secret, c.passphrase, true, "9999" },
                method, request_path, text);
        return Json::parse(_session->request(method, _fake->base_url() + request_path, headers, text).body);
    }

    // A command to the fake's own control endpoints: the HTTP status and the reply.
    std::pair<int, Json> command(const std::string& method, const std::string& path, const std::string& body = {})
    {
        // Control commands go unsigned and through a client of their own, so they still work while
        // the session is blocked in a stalled request. Any method other than GET is sent as a
        // POST.
        httplib::Client client("127.0.0.1", _fake->port());
        const auto reply
            = method == "GET" ? client.Get(path.c_str()) : client.Post(path.c_str(), body, "application/json");
        // Without a reply there is no status to read, so 0 stands for a failed connection and
        // makes the caller's status comparison fail.
        if (!reply)
            return { 0, nullptr };
        return { reply->status, Json::parse(reply->body) };
    }

    // Builds a cross-margin order for one contract. Size and price are strings, like the other
    // amounts in these requests, so no digits change through floating point.
    static Json limit_order(const std::string& side, const std::string& pos_side, const std::string& px)
    {
        return { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", side }, { "posSide", pos_side },
            { "ordType", "limit" }, { "sz", "1" }, { "px", px } };
    }

private slots:
    // Qt Test runs this once before the first test, so libcurl's global setup is done before a
    // session exists or a second thread sends a request.
    void initTestCase() { platform::ensure_curl_global_init(); }
    // Qt Test calls this before each test function and again before each data row. The fake is
    // started before a test reads its port or base URL.
    void init()
    {
        _fake = std::make_unique<test::FakeOkx>();
        _fake->start();
        _session = std::make_unique<platform::BlockingHttpSession>();
    }
    // Runs after failed tests too. The session goes first, so the client side is gone before the
    // server it talks to.
    void cleanup()
    {
        _session.reset();
        _fake.reset();
    }

    // Follows one order from live to partially filled to cancelled, and checks at each stage that
    // the single-order query and the lists tell the same story.
    void order_lifecycle()
    {
        const Json placed = call("POST", "/api/v5/trade/order", {},
            { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "sell" }, { "ordType", "limit" },
                { "sz", "1" }, { "px", "51000" }, { "posSide", "short" } });
        QCOMPARE(placed["code"], "0");
        const std::string id = placed["data"][0]["ordId"];
        QCOMPARE(placed["data"][0]["sCode"], "0");

        // Asks the exchange afresh on each call. The return type is a plain value, so the state is
        // copied out of the temporary reply before that reply is destroyed.
        auto state_of = [&] {
            return call(
                "GET", "/api/v5/trade/order", { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } })["data"][0]["state"];
        };
        QCOMPARE(state_of(), "live");
        QCOMPARE(call("GET", "/api/v5/trade/orders-pending", { { "instType", "SWAP" } })["data"].size(), size_t(1));

        // Fills 0.4 of the 1 contract, which leaves the order open and therefore still possible to
        // cancel.
        QVERIFY(_fake->set_order_state(id, "partially_filled", "0.4"));
        QCOMPARE(state_of(), "partially_filled");
        const Json cancelled
            = call("POST", "/api/v5/trade/cancel-order", {}, { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } });
        QCOMPARE(cancelled["code"], "0");
        QCOMPARE(state_of(), "canceled");
        // Cancelling moves the order between lists: pending drops from 1 to 0 while history holds
        // 1.
        QCOMPARE(call("GET", "/api/v5/trade/orders-pending", { { "instType", "SWAP" } })["data"].size(), size_t(0));
        QCOMPARE(call("GET", "/api/v5/trade/orders-history", { { "instType", "SWAP" } })["data"].size(), size_t(1));

        // A second cancel is refused per order, as the exchange does.
        const Json again
            = call("POST", "/api/v5/trade/cancel-order", {}, { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } });
        // A refused operation gives outer code "1" with the reason in the record's sCode. The
        // query for an unknown order below differs: its reason is the outer code itself.
        QCOMPARE(again["code"], "1");
        QCOMPARE(again["data"][0]["sCode"], "51401");
        const Json unknown = call("GET", "/api/v5/trade/order", { { "instId", "BTC-USDT-SWAP" }, { "ordId", "42" } });
        QCOMPARE(unknown["code"], "51603");
    }

    // Orders are indexed 0 to 149 from oldest to newest, so a page counts downwards. The cursor is
    // exclusive: after index 100 with a limit of 30, the page holds 99 down to 70.
    void pending_orders_paging_data()
    {
        QTest::addColumn<QString>("limit"); // empty: not sent
        QTest::addColumn<int>("after"); // index of the cursor order, -1: not sent
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("first"); // index of the first record listed
        // With no limit sent, a page holds 100 records, here 149 down to 50. The next row uses 50
        // as its cursor and gets the remaining 50, from 49 down to 0.
        QTest::newRow("first page") << "" << -1 << 100 << 149;
        QTest::newRow("after the page's last") << "" << 50 << 50 << 49;
        QTest::newRow("smaller page") << "30" << 100 << 30 << 99;
        // Too large a limit is cut to 100 and not refused, unlike the zero and non-numeric limits
        // in pending_orders_bad_limit.
        QTest::newRow("limit above the maximum") << "500" << -1 << 100 << 149;
        // Nothing is older than index 0, so the page is empty and the -1 is never used as an
        // index.
        QTest::newRow("after the oldest") << "" << 0 << 0 << -1;
    }
    // Creation times fall as orders are added, so sorting by cTime would give the reverse of the
    // expected page. This pins the listing to the order in which the orders were added.
    void pending_orders_paging()
    {
        QFETCH(QString, limit);
        QFETCH(int, after);
        QFETCH(int, count);
        QFETCH(int, first);
        // 150 live orders whose creation times run backwards, and one of another instrument among them.
        std::vector<std::string> ids;
        // The ETH order is added between indices 120 and 121, inside the range of the first page,
        // and is left out of ids. If the instrument filter ran after the page was cut, that page
        // would hold 99 records and not 100.
        for (int i = 0; i < 150; ++i) {
            ids.push_back(_fake->add_order({ { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "buy" },
                { "ordType", "limit" }, { "sz", "1" }, { "px", "40000" }, { "posSide", "long" },
                { "cTime", std::to_string(1766000000000LL - i) } }));
            if (i == 120)
                _fake->add_order({ { "instId", "ETH-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "buy" },
                    { "ordType", "limit" }, { "sz", "1" }, { "px", "2000" }, { "posSide", "long" } });
        }
        api::QueryParams params { { "instId", "BTC-USDT-SWAP" }, { "instType", "SWAP" } };
        // An empty limit leaves the parameter out altogether, which exercises the default page
        // size; an empty value sent to the exchange would be a different case.
        if (!limit.isEmpty())
            params.emplace_back("limit", limit.toStdString());
        if (after >= 0)
            params.emplace_back("after", ids[after]);
        const Json page = call("GET", "/api/v5/trade/orders-pending", params);
        QCOMPARE(page["code"], "0");
        QCOMPARE(page["data"].size(), size_t(count));
        for (int k = 0; k < count; ++k) {
            // Newest order first, each with the creation time it was given.
            QCOMPARE(page["data"][k]["ordId"], ids[first - k]);
            QCOMPARE(page["data"][k]["cTime"], std::to_string(1766000000000LL - (first - k)));
        }
    }

    // A limit of zero and one that is not a number are both refused for the whole request, so the
    // code stands at the top level and no record has to be read.
    void pending_orders_bad_limit()
    {
        QCOMPARE(
            call("GET", "/api/v5/trade/orders-pending", { { "instType", "SWAP" }, { "limit", "0" } })["code"], "51000");
        QCOMPARE(call("GET", "/api/v5/trade/orders-pending", { { "limit", "ten" } })["code"], "51000");
    }

    // Covers two kinds of refusal: a limit order without a price, which must leave nothing stored,
    // and a batch in which one entry fails and the other succeeds.
    void rejected_order_and_batches()
    {
        const Json no_price = call("POST", "/api/v5/trade/order", {},
            { { "instId", "BTC-USDT" }, { "tdMode", "cash" }, { "side", "buy" }, { "ordType", "limit" },
                { "sz", "1" } });
        QCOMPARE(no_price["code"], "1");
        QCOMPARE(no_price["data"][0]["sCode"], "51000");
        QVERIFY(_fake->orders().empty());

        const std::string a = _fake->add_order({ { "instId", "ETH-USDT" }, { "tdMode", "cash" }, { "side", "buy" },
            { "ordType", "limit" }, { "sz", "1" }, { "px", "2000" } });
        // No filled size is given, so the state "filled" implies the full size, and accFillSz
        // becomes "1".
        QVERIFY(_fake->set_order_state(a, "filled"));
        QCOMPARE(_fake->order(a).value()["accFillSz"], "1");
        const std::string b = _fake->add_order({ { "instId", "ETH-USDT" }, { "tdMode", "cash" }, { "side", "sell" },
            { "ordType", "limit" }, { "sz", "1" }, { "px", "4000" } });
        const Json batch = call("POST", "/api/v5/trade/cancel-batch-orders", {},
            Json::array(
                { { { "instId", "ETH-USDT" }, { "ordId", a } }, { { "instId", "ETH-USDT" }, { "ordId", b } } }));
        // Outer code "2" marks a batch with mixed results, where a single failed operation gives
        // "1". The records keep the order of the request, so index 0 is the filled order that
        // cannot be cancelled and index 1 the live one.
        QCOMPARE(batch["code"], "2");
        QCOMPARE(batch["data"][0]["sCode"], "51400");
        QCOMPARE(batch["data"][1]["sCode"], "0");
    }

    // Algo orders have their own ids and their own pending and history lists, apart from ordinary
    // orders. Cancelling takes an array even for one order, and the order must then turn up in the
    // history under the state "canceled".
    void algo_orders()
    {
        const Json placed = call("POST", "/api/v5/trade/order-algo", {},
            { { "instId", "BTC-USDT" }, { "tdMode", "cash" }, { "side", "sell" }, { "ordType", "conditional" },
                { "sz", "0.1" }, { "tpTriggerPx", "60000" }, { "tpOrdPx", "-1" } });
        const std::string id = placed["data"][0]["algoId"];
        QCOMPARE(call("GET", "/api/v5/trade/orders-algo-pending", { { "ordType", "conditional" } })["data"].size(),
            size_t(1));
        QCOMPARE(call("POST", "/api/v5/trade/cancel-algos", {},
                     Json::array({ { { "algoId", id }, { "instId", "BTC-USDT" } } }))["code"],
            "0");
        QCOMPARE(call("GET", "/api/v5/trade/orders-algo-history",
                     { { "ordType", "conditional" }, { "state", "canceled" } })["data"]
                     .size(),
            size_t(1));
    }

    void swap_market_fills_data()
    {
        // Steps "last side posSide sz", run in order; BTC-USDT-SWAP is worth 0.01 BTC a contract at 10x in cross.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("s_code"); // of the last step
        QTest::addColumn<QString>("pos"); // empty: no position left
        QTest::addColumn<QString>("avg_px");
        QTest::addColumn<QString>("notional");
        QTest::addColumn<QString>("avail"); // USDT
        // Worked through: 2 contracts x 0.01 BTC x 50000 = 1000 notional, a tenth of which is 100
        // margin, so 10000 falls to 9900.
        QTest::newRow("open long") << "50000 buy long 2"
                                   << "0"
                                   << "2"
                                   << "50000"
                                   << "1000"
                                   << "9900";
        // Average entry is (2 x 50000 + 2 x 60000) / 4 = 55000. Notional uses the latest price,
        // 0.04 x 60000 = 2400, but margin uses the entry price, 0.04 x 55000 / 10 = 220, which
        // leaves 9780.
        QTest::newRow("add at a new price") << "50000 buy long 2; 60000 buy long 2"
                                            << "0"
                                            << "4"
                                            << "55000"
                                            << "2400"
                                            << "9780";
        // Selling 1 of 4 books 0.01 x (60000 - 50000) = 100 profit. The other 3 keep their entry
        // price and tie up 0.03 x 50000 / 10 = 150, so 10000 + 100 - 150 = 9950.
        QTest::newRow("reduce books the profit") << "50000 buy long 4; 60000 sell long 1"
                                                 << "0"
                                                 << "3"
                                                 << "50000"
                                                 << "1800"
                                                 << "9950";
        // A short gains when the price falls: 0.02 x (50000 - 40000) = 200. With the position
        // gone, all of its margin is available again, giving 10200.
        QTest::newRow("close a short") << "50000 sell short 2; 40000 buy short 2"
                                       << "0"
                                       << ""
                                       << ""
                                       << ""
                                       << "10200";
        // In net mode one signed position serves both directions: 2 - 5 = -3. The sell closes the
        // long at no profit and opens a short of 3 at 50000. Notional stays positive at 1500, and
        // 150 margin leaves 9850.
        QTest::newRow("net mode turns round") << "50000 buy net 2; 50000 sell net 5"
                                              << "0"
                                              << "-3"
                                              << "50000"
                                              << "1500"
                                              << "9850";
        // Selling on the long side can only reduce a long. With none open the order is refused and
        // does not open a short.
        QTest::newRow("close without a position") << "50000 sell long 1"
                                                  << "51169"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "10000";
        // 30000 contracts are 300 BTC, or 15000000 USDT, which needs 1500000 margin against a
        // balance of 10000.
        QTest::newRow("margin beyond the balance") << "50000 buy long 30000"
                                                   << "51008"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "10000";
    }
    void swap_market_fills()
    {
        QFETCH(QString, steps);
        QFETCH(QString, s_code);
        QFETCH(QString, pos);
        QFETCH(QString, avg_px);
        QFETCH(QString, notional);
        QFETCH(QString, avail);
        Json placed;
        std::string last;
        // The ticker is set before each order because a market order fills at the last price. Only
        // the reply to the final step is kept, so an earlier step that failed would show up
        // through the position and balance checks.
        for (const QString& step : steps.split(QStringLiteral("; "))) {
            const QStringList f = step.split(QLatin1Char(' '));
            last = f[0].toStdString();
            _fake->set_ticker("BTC-USDT-SWAP", last);
            placed = call("POST", "/api/v5/trade/order", {},
                { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", f[1].toStdString() },
                    { "posSide", f[2].toStdString() }, { "ordType", "market" }, { "sz", f[3].toStdString() } });
        }
        QCOMPARE(placed["data"][0]["sCode"], s_code.toStdString());
        // An accepted market order is already filled when its reply arrives. A refused one is not
        // stored at all, so looking it up yields nothing.
        if (s_code == QLatin1String("0")) {
            const Json order = _fake->order(placed["data"][0]["ordId"]).value();
            QCOMPARE(order["state"], "filled");
            QCOMPARE(order["avgPx"], last);
        } else {
            QVERIFY(_fake->order(placed["data"][0]["ordId"]) == std::nullopt);
        }
        const Json positions = call("GET", "/api/v5/account/positions", { { "instId", "BTC-USDT-SWAP" } })["data"];
        // A fully closed position disappears from the list and does not remain with size zero.
        QCOMPARE(positions.size(), size_t(pos.isEmpty() ? 0 : 1));
        if (!pos.isEmpty()) {
            QCOMPARE(positions[0]["pos"], pos.toStdString());
            QCOMPARE(positions[0]["availPos"], pos.toStdString());
            QCOMPARE(positions[0]["avgPx"], avg_px.toStdString());
            QCOMPARE(positions[0]["notionalUsd"], notional.toStdString());
            QCOMPARE(positions[0]["mgnMode"], "cross");
        }
        const Json usdt = call("GET", "/api/v5/account/balance", { { "ccy", "USDT" } })["data"][0]["details"][0];
        QCOMPARE(usdt["availBal"], avail.toStdString());
    }

    void spot_market_fills_data()
    {
        // The account holds 10000 USDT and 0.5 BTC; BTC-USDT is at 50000.
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("sz");
        QTest::addColumn<QString>("tgt_ccy");
        QTest::addColumn<QString>("s_code");
        QTest::addColumn<QString>("acc_fill_sz");
        QTest::addColumn<QString>("btc");
        QTest::addColumn<QString>("usdt");
        // With quote_ccy the size is an amount of USDT: 1000 / 50000 = 0.02 BTC bought, so 0.5
        // grows to 0.52 and 10000 falls to 9000.
        QTest::newRow("buy for an amount of USDT") << "buy"
                                                   << "1000"
                                                   << "quote_ccy"
                                                   << "0"
                                                   << "0.02"
                                                   << "0.52"
                                                   << "9000";
        // With base_ccy the size is BTC: 0.1 x 50000 = 5000 USDT spent. No fee is taken in this
        // row or the others.
        QTest::newRow("buy a quantity of BTC") << "buy"
                                               << "0.1"
                                               << "base_ccy"
                                               << "0"
                                               << "0.1"
                                               << "0.6"
                                               << "5000";
        QTest::newRow("sell a quantity of BTC") << "sell"
                                                << "0.1"
                                                << "base_ccy"
                                                << "0"
                                                << "0.1"
                                                << "0.4"
                                                << "15000";
        // One USDT more than the balance is enough for a refusal, and both balances must stay
        // exactly as they were.
        QTest::newRow("buy beyond the USDT") << "buy"
                                             << "10001"
                                             << "quote_ccy"
                                             << "51008"
                                             << ""
                                             << "0.5"
                                             << "10000";
        QTest::newRow("sell beyond the BTC") << "sell"
                                             << "0.6"
                                             << "base_ccy"
                                             << "51008"
                                             << ""
                                             << "0.5"
                                             << "10000";
    }
    void spot_market_fills()
    {
        QFETCH(QString, side);
        QFETCH(QString, sz);
        QFETCH(QString, tgt_ccy);
        QFETCH(QString, s_code);
        QFETCH(QString, acc_fill_sz);
        QFETCH(QString, btc);
        QFETCH(QString, usdt);
        const Json placed = call("POST", "/api/v5/trade/order", {},
            { { "instId", "BTC-USDT" }, { "tdMode", "cash" }, { "side", side.toStdString() }, { "ordType", "market" },
                { "sz", sz.toStdString() }, { "tgtCcy", tgt_ccy.toStdString() } });
        QCOMPARE(placed["data"][0]["sCode"], s_code.toStdString());
        // The filled size is in BTC whichever currency the order's size was given in. Refused rows
        // skip this block because they have no stored order, but their balances are still checked
        // below.
        if (s_code == QLatin1String("0")) {
            const Json order = _fake->order(placed["data"][0]["ordId"]).value();
            QCOMPARE(order["state"], "filled");
            QCOMPARE(order["accFillSz"], acc_fill_sz.toStdString());
            QCOMPARE(order["avgPx"], "50000");
        }
        // The details are read by position: BTC at index 0 and USDT at index 1, the order in which
        // the query names them.
        const Json details = call("GET", "/api/v5/account/balance", { { "ccy", "BTC,USDT" } })["data"][0]["details"];
        QCOMPARE(details[0]["ccy"], "BTC");
        QCOMPARE(details[0]["availBal"], btc.toStdString());
        QCOMPARE(details[1]["availBal"], usdt.toStdString());
    }

    // A limit order rests until the test fills it through fill_order, so partial and full fills
    // happen at known points.
    void limit_orders_wait_for_a_fill()
    {
        const Json placed = call("POST", "/api/v5/trade/order", {},
            { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "isolated" }, { "side", "sell" }, { "posSide", "short" },
                { "ordType", "limit" }, { "sz", "3" }, { "px", "52000" } });
        const std::string id = placed["data"][0]["ordId"];
        QCOMPARE(_fake->order(id).value()["state"], "live");
        // A resting order opens no position; that happens only as it fills.
        QVERIFY(_fake->positions().empty());

        QVERIFY(_fake->fill_order(id, "1"));
        QCOMPARE(_fake->order(id).value()["state"], "partially_filled");
        // Without a size the rest is filled: 3 - 1 = 2 contracts. Both fills take place at the
        // order's own price, so the average stays 52000.
        QVERIFY(_fake->fill_order(id));
        const Json order = _fake->order(id).value();
        QCOMPARE(order["state"], "filled");
        QCOMPARE(order["accFillSz"], "3");
        QCOMPARE(order["avgPx"], "52000");
        const Json position = _fake->positions().at(0);
        QCOMPARE(position["posSide"], "short");
        QCOMPARE(position["mgnMode"], "isolated");
        // With posSide "short" the size is positive and the side gives the direction, unlike net
        // mode, where a short is negative.
        QCOMPARE(position["pos"], "3");
        QCOMPARE(position["avgPx"], "52000");
        // A finished order fills no further.
        QVERIFY(!_fake->fill_order(id));
        QVERIFY(!_fake->fill_order("42"));
    }

    // Loads a prepared exchange state and checks that its parts fit together: instruments,
    // tickers, positions, leverage and balances. It then trades on that state to show that margins
    // are worked out from it.
    void run_state()
    {
        _fake->load_state("exchange_run.json");
        const Json swaps = call("GET", "/api/v5/public/instruments", { { "instType", "SWAP" } })["data"];
        const Json spots = call("GET", "/api/v5/public/instruments", { { "instType", "SPOT" } })["data"];
        // Swap and spot ids are merged into one set, so the ticker loop below covers both kinds.
        std::set<std::string> ids;
        for (const Json* list : { &swaps, &spots })
            for (const Json& record : *list)
                ids.insert(record["instId"].get<std::string>());
        for (const char* id : { "BTC-USDT-SWAP", "ETH-USDT-SWAP", "SOL-USDT-SWAP", "BTC-USD-SWAP", "BTC-USDT",
                 "ETH-USDT", "SOL-USDT", "BTC-USDC" })
            QVERIFY2(ids.count(id), id);
        // Every instrument listed has its market, so a client can size an order on any of them.
        for (const std::string& id : ids) {
            const Json ticker = call("GET", "/api/v5/market/ticker", { { "instId", id } });
            QVERIFY2(ticker["code"] == "0", id.c_str());
            QVERIFY(ticker["data"][0]["bidPx"] < ticker["data"][0]["askPx"] || id == "USDT-USDC");
        }
        const Json position = call("GET", "/api/v5/account/positions", { { "instId", "BTC-USDT-SWAP" } })["data"];
        QCOMPARE(position.size(), size_t(1));
        QCOMPARE(position[0]["mgnMode"], "cross");
        QCOMPARE(position[0]["posSide"], "long");
        const Json isolated = call(
            "GET", "/api/v5/account/leverage-info", { { "instId", "BTC-USDT-SWAP" }, { "mgnMode", "isolated" } });
        // Isolated leverage is kept per side, so one instrument returns two entries that can
        // differ.
        QCOMPARE(isolated["data"][0]["lever"], "20");
        QCOMPARE(isolated["data"][1]["lever"], "15");
        const Json details = call("GET", "/api/v5/account/balance")["data"][0]["details"];
        QCOMPARE(details.size(), size_t(3));

        // A coin-margined contract is worth its face value in USD and puts its margin aside in the coin.
        QCOMPARE(call("POST", "/api/v5/trade/order", {},
                     { { "instId", "BTC-USD-SWAP" }, { "tdMode", "cross" }, { "side", "buy" }, { "posSide", "long" },
                         { "ordType", "market" }, { "sz", "100" } })["code"],
            "0");
        const Json inverse = call("GET", "/api/v5/account/positions", { { "instId", "BTC-USD-SWAP" } })["data"][0];
        // 100 contracts x 100 USD = 10000, a figure that does not depend on the price of the coin.
        QCOMPARE(inverse["notionalUsd"], "10000");
        QCOMPARE(inverse["ccy"], "BTC");
        const Json btc = call("GET", "/api/v5/account/balance", { { "ccy", "BTC" } })["data"][0]["details"][0];
        QCOMPARE(btc["frozenBal"], "0.0102815"); // 100 x 100 USD / 97262.1 / 10
        // Frozen and available add up to the whole holding: 0.0102815 + 0.3397185 = 0.35 BTC.
        QCOMPARE(btc["availBal"], "0.3397185");

        // Closing the fixture's position returns its margin to the balance.
        QCOMPARE(call("POST", "/api/v5/trade/close-position", {},
                     { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "mgnMode", "cross" } })["code"],
            "0");
        QVERIFY(call("GET", "/api/v5/account/positions", { { "instId", "BTC-USDT-SWAP" } })["data"].empty());
        const Json usdt = call("GET", "/api/v5/account/balance", { { "ccy", "USDT" } })["data"][0]["details"][0];
        // The BTC-USD-SWAP position is still open here, but its margin is held in BTC, so the
        // frozen USDT can drop to zero.
        QCOMPARE(usdt["frozenBal"], "0");
        QVERIFY(std::stod(usdt["availBal"].get<std::string>()) > 25000);
    }

    // Checks the request log written to disk: when a line is written, what it contains and which
    // requests count. Recording is switched on before the first request, so the line counts below
    // are exact.
    void record_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.jsonl"));
        _fake->record_to(path.toStdString());
        // Reads the whole file again on each call, because the fake keeps appending to it. The
        // text after the final newline is an empty piece, which has to be skipped as it is not
        // JSON.
        auto lines = [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            std::vector<Json> out;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out.push_back(Json::parse(line.toStdString()));
            return out;
        };

        // The line is on disk while the request is still held, unanswered.
        const Json order = limit_order("buy", "long", "49000");
        const auto before = std::chrono::system_clock::now();
        // The stall is set up before the order is sent; the other way round, the order could be
        // answered before the hold took effect.
        _fake->stall_next_until_released("POST", "/api/v5/trade/order");
        // The call blocks until the stall is released, so it needs a thread of its own.
        // std::launch::async guarantees one; a deferred task would send nothing until get() and
        // the wait below would time out.
        auto placed = std::async(std::launch::async, [&] { return call("POST", "/api/v5/trade/order", {}, order); });
        // Polls until the fake reports the held request, which is the proof that it has arrived
        // and that the file can be read.
        QTRY_COMPARE(_fake->stalled_now(), 1);
        QCOMPARE(lines().size(), size_t(1));
        const Json line = lines().at(0);
        // The release has to come before get(), which would otherwise wait for a reply that is
        // being held back.
        _fake->release_stalls();
        QCOMPARE(placed.get()["code"], "0");
        QCOMPARE(line["method"], "POST");
        QCOMPARE(line["path"], "/api/v5/trade/order");
        QCOMPARE(line["query"], "");
        QCOMPARE(line["body"], api::body_text(order));
        QCOMPARE(line["signed"], true);
        QCOMPARE(line["signature_valid"], true);
        const long long ms = line["time_ms"];
        const long long before_ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
        // Both times are cut to whole milliseconds, so a request within the same millisecond still
        // passes the lower bound. The upper bound of one minute leaves room for slow machines.
        QVERIFY(ms >= before_ms && ms < before_ms + 60000);
        // Both fields must describe the same instant: dividing microseconds by 1000 drops the
        // fraction and has to give exactly the millisecond value.
        QCOMPARE(line["time_us"].get<long long>() / 1000, ms);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        QCOMPARE(QString::fromStdString(line["time"]), at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));

        // Public, badly signed and control requests: the control one is not an exchange request.
        QCOMPARE(_session->get(_fake->base_url() + "/api/v5/market/tickers?instType=SPOT&x=%2F").status, 200L);
        // A wrong key still counts as signed, since the signature headers are present, but not as
        // valid. The refused request is recorded all the same.
        QCOMPARE(call("GET", "/api/v5/account/balance", { { "ccy", "USDT" } }, {}, "wrong-secret")["code"], "50113");
        QCOMPARE(command("GET", "/__fake/state").first, 200);
        const auto all = lines();
        QCOMPARE(all.size(), size_t(3));
        // The query is logged as it was sent, with %2F still escaped, because the signature covers
        // that exact text.
        QCOMPARE(all[1]["query"], "instType=SPOT&x=%2F");
        QCOMPARE(all[1]["signed"], false);
        QCOMPARE(all[1]["signature_valid"], false);
        QCOMPARE(all[2]["query"], "ccy=USDT");
        QCOMPARE(all[2]["signed"], true);
        QCOMPARE(all[2]["signature_valid"], false);
        QCOMPARE(_fake->requests().size(), size_t(3));
    }

    // Drives the fake through its HTTP control endpoints, as another process would, and checks
    // that they change the same state that the in-process methods read.
    void control_endpoints()
    {
        // One leg of a pair fills; the order query shows it as the order-status poller reads it.
        const std::string sell = _fake->add_order(limit_order("sell", "short", "51000"));
        const std::string buy = _fake->add_order(limit_order("buy", "long", "49000"));
        const auto [status, filled] = command("POST", "/__fake/fill", Json { { "ordId", buy } }.dump());
        QCOMPARE(status, 200);
        QCOMPARE(filled["ok"], true);
        QCOMPARE(filled["order"]["state"], "filled");
        QCOMPARE(
            call("GET", "/api/v5/trade/order", { { "instId", "BTC-USDT-SWAP" }, { "ordId", buy } })["data"][0]["state"],
            "filled");
        QCOMPARE(_fake->order(sell).value()["state"], "live");
        QCOMPARE(_fake->positions().at(0)["posSide"], "long");

        // One order held after reading until released.
        QCOMPARE(command("POST", "/__fake/stall",
                     Json { { "method", "POST" }, { "path", "/api/v5/trade/order" }, { "count", 1 } }.dump())
                     .first,
            200);
        auto placed = std::async(std::launch::async,
            [&] { return call("POST", "/api/v5/trade/order", {}, limit_order("buy", "long", "48000")); });
        QTRY_COMPARE(_fake->stalled_now(), 1);
        const Json state = command("GET", "/__fake/state").second;
        QCOMPARE(state["stalled"], 1);
        // The held order has been read but not carried out, so only the two earlier orders exist.
        // The one position comes from the filled buy.
        QCOMPARE(state["orders"].size(), size_t(2));
        QCOMPARE(state["positions"].size(), size_t(1));
        QCOMPARE(command("POST", "/__fake/release").second["released"], 1);
        QCOMPARE(placed.get()["code"], "0");

        // Refusals name what is wrong; none of these reached the exchange's record.
        QCOMPARE(command("POST", "/__fake/fill", Json { { "ordId", buy } }.dump()).first, 409);
        // A body without an order id, a body that is not an object and a stall without a path are
        // all malformed, hence 400. An unknown command gives 404, while the repeated fill above
        // gives 409 because the order is already finished.
        QCOMPARE(command("POST", "/__fake/fill", "{}").first, 400);
        QCOMPARE(command("POST", "/__fake/fill", "[1]").first, 400);
        QCOMPARE(command("POST", "/__fake/stall", Json { { "method", "POST" } }.dump()).first, 400);
        QCOMPARE(command("POST", "/__fake/nothing").first, 404);
        for (const auto& request : _fake->requests())
            QVERIFY(!request.path.starts_with("/__fake/"));
        // The two recorded requests are the order query and the order that was held; the control
        // commands add nothing.
        QCOMPARE(_fake->requests().size(), size_t(2));
    }

    void account_state()
    {
        _fake->set_balance("USDT", "1234.5");
        const Json balance = call("GET", "/api/v5/account/balance", { { "ccy", "USDT" } });
        QCOMPARE(balance["data"][0]["details"].size(), size_t(1));
        QCOMPARE(balance["data"][0]["details"][0]["availBal"], "1234.5");

        QCOMPARE(call("POST", "/api/v5/account/set-leverage", {},
                     { { "lever", "20" }, { "mgnMode", "isolated" }, { "instId", "BTC-USDT-SWAP" },
                         { "posSide", "long" } })["code"],
            "0");
        const Json levers = call(
            "GET", "/api/v5/account/leverage-info", { { "instId", "BTC-USDT-SWAP" }, { "mgnMode", "isolated" } });
        QCOMPARE(levers["data"][0]["posSide"], "long");
        QCOMPARE(levers["data"][0]["lever"], "20");
        // Only the long side was changed, so the other side keeps its 10.
        QCOMPARE(levers["data"][1]["lever"], "10");

        // Puts a position in place without any order, so that closing can be tested by itself.
        _fake->set_positions(Json::array({ { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "pos", "3" },
            { "availPos", "3" }, { "mgnMode", "cross" }, { "notionalUsd", "1500" } } }));
        QCOMPARE(call("GET", "/api/v5/account/positions", { { "instId", "BTC-USDT-SWAP" } })["data"].size(), size_t(1));
        QCOMPARE(call("POST", "/api/v5/trade/close-position", {},
                     { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "mgnMode", "cross" } })["code"],
            "0");
        QVERIFY(_fake->positions().empty());
        // The second close finds no position and is refused, which shows that the first one really
        // removed it.
        QCOMPARE(call("POST", "/api/v5/trade/close-position", {},
                     { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "mgnMode", "cross" } })["code"],
            "51023");
    }

    void market_data_endpoints()
    {
        _fake->set_ticker("BTC-USDT-SWAP", "65000.5");
        QCOMPARE(call("GET", "/api/v5/market/ticker", { { "instId", "BTC-USDT-SWAP" } })["data"][0]["last"], "65000.5");
        const Json swaps = call("GET", "/api/v5/public/instruments", { { "instType", "SWAP" } });
        // A lower bound, so the default list can grow without breaking this test.
        QVERIFY(swaps["data"].size() >= 5);
        const Json one
            = call("GET", "/api/v5/public/instruments", { { "instType", "SPOT" }, { "instId", "BTC-USDT" } });
        // The lot size must arrive as plain decimal text; printed from a floating-point number it
        // could become 1e-08.
        QCOMPARE(one["data"][0]["lotSz"], "0.00000001");
        // Replaces the spot list with 700 generated records, which must all come back in one
        // reply, without paging.
        _fake->set_instruments("SPOT", test::FakeOkx::generate_spot_instruments(700));
        const Json spots = call("GET", "/api/v5/public/instruments", { { "instType", "SPOT" } });
        QCOMPARE(spots["data"].size(), size_t(700));
        std::set<std::string> ids;
        for (const auto& record : spots["data"])
            ids.insert(record["instId"].get<std::string>());
        // A set drops duplicates, so a size of 700 proves that every generated id is different.
        QCOMPARE(ids.size(), size_t(700));
        // Public data needs no signature.
        QCOMPARE(_session->get(_fake->base_url() + "/api/v5/market/tickers?instType=SPOT").status, 200L);
    }

    // An empty encoding means that the reply carries no Content-Encoding header. The last row
    // offers several encodings to show that switching compression off outweighs whatever the
    // client accepts.
    void reply_compression_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("default gzip") << true << "gzip"
                                      << "gzip";
        QTest::newRow("default brotli") << true << "br"
                                        << "br";
        QTest::newRow("off gzip") << false << "gzip"
                                  << "";
        QTest::newRow("off any") << false << "gzip, deflate, br, zstd"
                                 << "";
    }
    void reply_compression()
    {
        QFETCH(bool, compress);
        QFETCH(QString, accept);
        QFETCH(QString, encoding);
        // Compression is on by default, so it is only ever switched off here and the other rows
        // test the untouched setting.
        if (!compress)
            _fake->set_compress_replies(false);
        httplib::Client client("127.0.0.1", _fake->port());
        // The client must not unpack the body, so the test sees the reply as it was sent. That is
        // also why the body is parsed only in the uncompressed rows.
        client.set_decompress(false);
        const auto reply
            = client.Get("/api/v5/public/instruments?instType=SWAP", { { "Accept-Encoding", accept.toStdString() } });
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(QString::fromStdString(reply->get_header_value("Content-Encoding")), encoding);
        QCOMPARE(reply->get_header_value("Content-Type"), std::string("application/json"));
        if (!compress)
            QVERIFY(Json::parse(reply->body)["data"].size() >= 5);
    }

    // Covers the two ways to override the built-in answers: a scripted error for the next matching
    // request and a handler that takes over an endpoint.
    void scripted_error_then_normal_and_custom_handler()
    {
        _fake->error_next("POST", "/api/v5/trade/cancel-order", "1", "All operations failed", 1, "51400", "gone");
        const Json body { { "instId", "BTC-USDT-SWAP" }, { "ordId", "7" } };
        const Json first = call("POST", "/api/v5/trade/cancel-order", {}, body);
        QCOMPARE(first["data"][0]["sCode"], "51400");
        // Order 7 was never placed, so the scripted reply must have taken the id from the request
        // body.
        QCOMPARE(first["data"][0]["ordId"], "7");
        // Only the next matching request: the one after gets the built-in answer.
        QCOMPARE(call("POST", "/api/v5/trade/cancel-order", {}, body)["data"][0]["sMsg"],
            "Order cancellation failed as the order has been filled, canceled or does not exist.");

        _fake->set_handler("GET", "/api/v5/account/balance", [](const test::RecordedRequest&) {
            return test::FakeReply::envelope(Json::array(), "50001", "Service temporarily unavailable");
        });
        QCOMPARE(call("GET", "/api/v5/account/balance")["code"], "50001");
        // Both cancels count, whether the answer was scripted or built in. The balance request
        // below is recorded as well, although a handler answered it.
        QCOMPARE(_fake->request_count("POST", "/api/v5/trade/cancel-order"), size_t(2));
        QCOMPARE(_fake->requests().back().header("x-broker-id").value_or(""), std::string("9999"));
    }
};

// Runs the suite with a core application and no display. The moc include must follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFakeOkx)
#include "test_fake_okx.moc"
