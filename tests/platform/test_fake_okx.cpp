// The fake exchange's state and scripting, driven through the blocking session as every client test drives it.
#include <QtTest>

#include <set>

#include <httplib.h>

#include "api/okx_signing.h"
#include "platform/blocking_http_session.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"

using namespace corvane;
using Json = nlohmann::ordered_json;

class TestFakeOkx : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::FakeOkx> _fake;
    std::unique_ptr<platform::BlockingHttpSession> _session;

    Json call(
        const std::string& method, const std::string& path, const api::QueryParams& params = {}, const Json& body = {})
    {
        const auto& c = _fake->credentials();
        const std::string request_path = api::request_path_with_query(path, params);
        const std::string text = api::body_text(body);
        const auto headers
            = api::signed_headers({ c.api_key, c.secret_key, c.passphrase, true, "9999" }, method, request_path, text);
        return Json::parse(_session->request(method, _fake->base_url() + request_path, headers, text).body);
    }

private slots:
    void initTestCase() { platform::ensure_curl_global_init(); }
    void init()
    {
        _fake = std::make_unique<test::FakeOkx>();
        _fake->start();
        _session = std::make_unique<platform::BlockingHttpSession>();
    }
    void cleanup()
    {
        _session.reset();
        _fake.reset();
    }

    void order_lifecycle()
    {
        const Json placed = call("POST", "/api/v5/trade/order", {},
            { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "sell" }, { "ordType", "limit" },
                { "sz", "1" }, { "px", "51000" }, { "posSide", "short" } });
        QCOMPARE(placed["code"], "0");
        const std::string id = placed["data"][0]["ordId"];
        QCOMPARE(placed["data"][0]["sCode"], "0");

        auto state_of = [&] {
            return call(
                "GET", "/api/v5/trade/order", { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } })["data"][0]["state"];
        };
        QCOMPARE(state_of(), "live");
        QCOMPARE(call("GET", "/api/v5/trade/orders-pending", { { "instType", "SWAP" } })["data"].size(), size_t(1));

        QVERIFY(_fake->set_order_state(id, "partially_filled", "0.4"));
        QCOMPARE(state_of(), "partially_filled");
        const Json cancelled
            = call("POST", "/api/v5/trade/cancel-order", {}, { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } });
        QCOMPARE(cancelled["code"], "0");
        QCOMPARE(state_of(), "canceled");
        QCOMPARE(call("GET", "/api/v5/trade/orders-pending", { { "instType", "SWAP" } })["data"].size(), size_t(0));
        QCOMPARE(call("GET", "/api/v5/trade/orders-history", { { "instType", "SWAP" } })["data"].size(), size_t(1));

        // A second cancel is refused per order, as the exchange does.
        const Json again
            = call("POST", "/api/v5/trade/cancel-order", {}, { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } });
        QCOMPARE(again["code"], "1");
        QCOMPARE(again["data"][0]["sCode"], "51401");
        const Json unknown = call("GET", "/api/v5/trade/order", { { "instId", "BTC-USDT-SWAP" }, { "ordId", "42" } });
        QCOMPARE(unknown["code"], "51603");
    }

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
        QVERIFY(_fake->set_order_state(a, "filled"));
        QCOMPARE(_fake->order(a).value()["accFillSz"], "1");
        const std::string b = _fake->add_order({ { "instId", "ETH-USDT" }, { "tdMode", "cash" }, { "side", "sell" },
            { "ordType", "limit" }, { "sz", "1" }, { "px", "4000" } });
        const Json batch = call("POST", "/api/v5/trade/cancel-batch-orders", {},
            Json::array(
                { { { "instId", "ETH-USDT" }, { "ordId", a } }, { { "instId", "ETH-USDT" }, { "ordId", b } } }));
        QCOMPARE(batch["code"], "2");
        QCOMPARE(batch["data"][0]["sCode"], "51400");
        QCOMPARE(batch["data"][1]["sCode"], "0");
    }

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
        QCOMPARE(levers["data"][1]["lever"], "10");

        _fake->set_positions(Json::array({ { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "pos", "3" },
            { "availPos", "3" }, { "mgnMode", "cross" }, { "notionalUsd", "1500" } } }));
        QCOMPARE(call("GET", "/api/v5/account/positions", { { "instId", "BTC-USDT-SWAP" } })["data"].size(), size_t(1));
        QCOMPARE(call("POST", "/api/v5/trade/close-position", {},
                     { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "mgnMode", "cross" } })["code"],
            "0");
        QVERIFY(_fake->positions().empty());
        QCOMPARE(call("POST", "/api/v5/trade/close-position", {},
                     { { "instId", "BTC-USDT-SWAP" }, { "posSide", "long" }, { "mgnMode", "cross" } })["code"],
            "51023");
    }

    void market_data()
    {
        _fake->set_ticker("BTC-USDT-SWAP", "65000.5");
        QCOMPARE(call("GET", "/api/v5/market/ticker", { { "instId", "BTC-USDT-SWAP" } })["data"][0]["last"], "65000.5");
        const Json swaps = call("GET", "/api/v5/public/instruments", { { "instType", "SWAP" } });
        QVERIFY(swaps["data"].size() >= 5);
        const Json one
            = call("GET", "/api/v5/public/instruments", { { "instType", "SPOT" }, { "instId", "BTC-USDT" } });
        QCOMPARE(one["data"][0]["lotSz"], "0.00000001");
        _fake->set_instruments("SPOT", test::FakeOkx::generate_spot_instruments(700));
        const Json spots = call("GET", "/api/v5/public/instruments", { { "instType", "SPOT" } });
        QCOMPARE(spots["data"].size(), size_t(700));
        std::set<std::string> ids;
        for (const auto& record : spots["data"])
            ids.insert(record["instId"].get<std::string>());
        QCOMPARE(ids.size(), size_t(700));
        // Public data needs no signature.
        QCOMPARE(_session->get(_fake->base_url() + "/api/v5/market/tickers?instType=SPOT").status, 200L);
    }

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
        if (!compress)
            _fake->set_compress_replies(false);
        httplib::Client client("127.0.0.1", _fake->port());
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

    void scripted_error_then_normal_and_custom_handler()
    {
        _fake->error_next("POST", "/api/v5/trade/cancel-order", "1", "All operations failed", 1, "51400", "gone");
        const Json body { { "instId", "BTC-USDT-SWAP" }, { "ordId", "7" } };
        const Json first = call("POST", "/api/v5/trade/cancel-order", {}, body);
        QCOMPARE(first["data"][0]["sCode"], "51400");
        QCOMPARE(first["data"][0]["ordId"], "7");
        // Only the next matching request: the one after gets the built-in answer.
        QCOMPARE(call("POST", "/api/v5/trade/cancel-order", {}, body)["data"][0]["sMsg"],
            "Order cancellation failed as the order has been filled, canceled or does not exist.");

        _fake->set_handler("GET", "/api/v5/account/balance", [](const test::RecordedRequest&) {
            return test::FakeReply::envelope(Json::array(), "50001", "Service temporarily unavailable");
        });
        QCOMPARE(call("GET", "/api/v5/account/balance")["code"], "50001");
        QCOMPARE(_fake->request_count("POST", "/api/v5/trade/cancel-order"), size_t(2));
        QCOMPARE(_fake->requests().back().header("x-broker-id").value_or(""), std::string("9999"));
    }
};

QTEST_GUILESS_MAIN(TestFakeOkx)
#include "test_fake_okx.moc"
