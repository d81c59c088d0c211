/*
 * Checks the synchronous OKX client against a local fake exchange, through the headers it builds
 * and through the requests that actually arrive. One fixture serves all the tests, and its request
 * log is emptied before each of them. A test primes the fake, calls the client, then reads the
 * last recorded request or expects an exception. Exchange error codes come back as JSON, while
 * transport faults, non-JSON bodies and overly nested replies raise.
 */
#include <QtTest>

#include "api/okx_transport.h"
#include "core/sync_okx_client.h"
#include "platform/curl_global.h"
#include "platform/http_errors.h"
#include "support/rest_fixture.h"

using namespace corvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Keeps order and duplicates, so comparing the result with a list also catches a header that is
// repeated or out of place.
QStringList names_of(const api::HeaderList& headers)
{
    QStringList names;
    for (const auto& header : headers)
        names.append(QString::fromStdString(header.first));
    return names;
}

} // namespace

class TestSyncOkxClient : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::RestFixture> _fx;
    // Points into _fx, so it is valid only between initTestCase() and cleanupTestCase().
    test::FakeOkx* _fake = nullptr;

    // Hands out a fresh copy of the fixture's settings, so a test can change a field, as
    // failures_raise() does with rest_url, without affecting the next test. With broker_id filled
    // in, the check for a missing x-broker-id header has something to prove.
    std::shared_ptr<OKXConfig> config(bool simulated = true) const
    {
        auto config = std::make_shared<OKXConfig>(*_fx->config);
        config->simulated = simulated;
        config->broker_id = "9999";
        return config;
    }

private slots:
    void initTestCase()
    {
        platform::ensure_curl_global_init();
        _fx = std::make_unique<test::RestFixture>();
        _fake = &_fx->fake;
    }
    void init() { _fake->clear_requests(); }
    void cleanupTestCase() { _fx.reset(); }

    void headers_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::newRow("demo") << true;
        QTest::newRow("live") << false;
    }

    void headers()
    {
        QFETCH(bool, simulated);
        // 999.9 ms into a second: the timestamp keeps the second and cuts the milliseconds.
        const auto moment = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 1 } + 12h + 999900us;
        // The fixed clock makes the timestamp, and with it the signature, repeatable.
        SyncOKXClient client(config(simulated), { .clock = [moment] { return moment; } });
        const auto headers = client._get_headers("POST", "/api/v5/trade/cancel-order", "{\"a\":1}");

        QStringList expected { u"Content-Type"_s, u"OK-ACCESS-KEY"_s, u"OK-ACCESS-SIGN"_s, u"OK-ACCESS-TIMESTAMP"_s,
            u"OK-ACCESS-PASSPHRASE"_s };
        if (simulated)
            expected.append(u"x-simulated-trading"_s);
        QCOMPARE(names_of(headers), expected); // never a broker header, whatever the settings hold
        // A failed QCOMPARE returns from the test, so the fixed indexes from here on are used only
        // once the list is known to have the expected length and order.
        QCOMPARE(headers[3].second, std::string("2026-03-01T12:00:00.999Z"));
        QCOMPARE(headers[2].second,
            client._generate_signature("2026-03-01T12:00:00.999Z", "POST", "/api/v5/trade/cancel-order", "{\"a\":1}"));
        // An HMAC with SHA-256 is 32 bytes long, which Base64 turns into 44 characters including
        // one padding sign.
        QCOMPARE(headers[2].second.size(), size_t(44));
        if (simulated)
            QCOMPARE(headers[5].second, std::string("1"));

        // What the exchange sees: a valid signature and the same header set.
        client.get_order_detail("BTC-USDT-SWAP", "1");
        const auto sent = _fake->requests().back();
        QVERIFY(sent.signature_valid);
        QCOMPARE(sent.has_header("x-simulated-trading"), simulated);
        QVERIFY(!sent.has_header("x-broker-id"));
        QCOMPARE(sent.header("Content-Type").value_or(""), std::string("application/json"));
    }

    void order_detail_is_signed_over_its_query_and_returned_unchanged()
    {
        const std::string ord_id = _fake->add_order({ { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" },
            { "side", "sell" }, { "ordType", "limit" }, { "sz", "2" }, { "px", "70000" } });
        SyncOKXClient client(config());
        const Json reply = client.get_order_detail("BTC-USDT-SWAP", ord_id);
        QCOMPARE(reply["code"], Json("0"));
        QCOMPARE(reply["data"][0]["state"], Json("live"));

        const auto sent = _fake->requests().back();
        QCOMPARE(sent.method, std::string("GET"));
        QCOMPARE(sent.path, std::string("/api/v5/trade/order"));
        QCOMPARE(sent.query, "instId=BTC-USDT-SWAP&ordId=" + ord_id);
        QVERIFY(sent.body.empty());
        QVERIFY(sent.signature_valid); // the fake signs timestamp + "GET" + path with query + ""

        // An exchange error is a reply like any other.
        const Json missing = client.get_order_detail("BTC-USDT-SWAP", "404404");
        QCOMPARE(missing["code"], Json("51603"));
    }

    void cancel_body_is_compact_and_exactly_what_was_signed()
    {
        SyncOKXClient client(config());
        // The reply carries two codes, "1" for the request as a whole and "51400" for the single
        // order. Both must reach the caller, and no exception is raised.
        _fake->error_next("POST", "/api/v5/trade/cancel-order", "1", "All operations failed", 1, "51400", "filled");
        const Json reply = client.cancel_order("BTC-USDT-SWAP", "777");
        QCOMPARE(reply["code"], Json("1"));
        QCOMPARE(reply["data"][0]["sCode"], Json("51400"));

        const auto sent = _fake->requests().back();
        QCOMPARE(sent.method, std::string("POST"));
        QCOMPARE(sent.path, std::string("/api/v5/trade/cancel-order"));
        // Compared as text rather than as parsed JSON, so an added space or swapped keys would
        // fail the test.
        QCOMPARE(sent.body, std::string(R"({"instId":"BTC-USDT-SWAP","ordId":"777"})"));
        QVERIFY(sent.signature_valid);
    }

    void failures_raise_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("html 502") << "html";
        QTest::newRow("stalled reply") << "stall";
        QTest::newRow("refused connection") << "refused";
        QTest::newRow("dropped connection") << "drop";
    }

    void failures_raise()
    {
        QFETCH(QString, fault);
        auto settings = config();
        if (fault == u"html"_s)
            _fake->html_502_next("GET", "/api/v5/trade/order");
        else if (fault == u"stall"_s)
            _fake->stall_next_until_released("GET", "/api/v5/trade/order");
        else if (fault == u"drop"_s)
            _fake->drop_next("GET", "/api/v5/trade/order");
        else
            settings->rest_url = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
        // Only the stalled request is meant to run out of time; the others get seconds.
        SyncOKXClient client(settings, { .timeout = fault == u"stall"_s ? 300ms : 10000ms });
        if (fault == u"html"_s) {
            // The 502 status is not what raises here: the HTML body fails to parse as JSON.
            QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, client.get_order_detail("BTC-USDT-SWAP", "1"));
        } else if (fault == u"stall"_s) {
            QVERIFY_THROWS_EXCEPTION(platform::HttpTimeoutError, client.get_order_detail("BTC-USDT-SWAP", "1"));
            // The fake holds the request until it is released, so this comes after the timeout has
            // been observed. Released earlier, the reply could arrive within the 300 ms.
            _fake->release_stalls();
        } else {
            QVERIFY_THROWS_EXCEPTION(platform::HttpTransportError, client.get_order_detail("BTC-USDT-SWAP", "1"));
        }
    }

    // A reply nested far too deep is refused as a reply of the wrong form before anything recurses over it.
    void deep_replies_are_refused()
    {
        // The 200000 opening brackets are matched by as many closing ones, so the text is
        // well-formed JSON and a syntax error cannot explain the refusal.
        const std::string deep
            = R"({"code":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"msg":"x","data":[]})";
        const auto answer = [deep](const test::RecordedRequest&) {
            test::FakeReply reply;
            reply.body = deep;
            return reply;
        };
        _fake->set_handler("GET", "/api/v5/trade/order", answer);
        _fake->set_handler("POST", "/api/v5/trade/cancel-order", answer);
        SyncOKXClient client(config());
        QVERIFY_THROWS_EXCEPTION(api::ReplyFormatError, client.get_order_detail("BTC-USDT-SWAP", "1"));
        QVERIFY_THROWS_EXCEPTION(api::ReplyFormatError, client.cancel_order("BTC-USDT-SWAP", "1"));
        // The fake is shared by all the tests and init() clears only the request log, so handlers
        // left in place could go on answering in later tests.
        _fake->remove_handler("GET", "/api/v5/trade/order");
        _fake->remove_handler("POST", "/api/v5/trade/cancel-order");
    }
};

QTEST_GUILESS_MAIN(TestSyncOkxClient)
#include "test_sync_okx_client.moc"
