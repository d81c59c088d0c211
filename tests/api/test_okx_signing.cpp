/*
 * Checks the text a signed exchange request is made of: signature, timestamp, query, body and
 * header list. The checks build on each other: the signature test pins the result against a fixed
 * vector, and the header test then compares with okx_signature itself, so it means little if the
 * first one fails. Expected values are literal texts wherever possible, because one changed byte
 * in a path or body changes the signature.
 */
#include <QtTest>

#include "api/okx_signing.h"

using namespace corvane::api;
using namespace std::chrono;

// Needed for addColumn and QFETCH to carry these types in a QVariant. The macro has to stand at
// global scope, before the first use.
Q_DECLARE_METATYPE(corvane::api::QueryParams)
Q_DECLARE_METATYPE(std::string)

namespace {

// The microseconds are added as a duration, so 999999 stays within the given second and 1000000
// would carry into the next.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long long us)
{
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + microseconds(us);
}

// Keeps order and duplicates, so comparing the result checks the sequence and the number of
// headers too, not only their presence.
QStringList names_of(const HeaderList& headers)
{
    QStringList names;
    for (const auto& header : headers)
        names << QString::fromStdString(header.first);
    return names;
}

} // namespace

// Qt Test finds the slots by name: one ending in _data fills the table for the slot named without
// that ending, which then runs once per row. Rename both together or the rows are lost.
class TestOkxSigning : public QObject {
    Q_OBJECT
private slots:
    // The query string belongs to the signed path. Leaving it out would give another signature
    // than the expected one.
    void signature_matches_the_exchange_vector()
    {
        QCOMPARE(okx_signature("22582BD0CFF14C41EDBF1AB98506286D", "2020-12-08T09:08:57.715Z", "GET",
                     "/api/v5/account/balance?ccy=BTC"),
            std::string("HiZhvSfMtWJA3uUIVXV3a/bSXNPCWvYFXoGCVS8V4zY="));
        // The body is part of the signed text.
        QVERIFY(okx_signature("s", "t", "POST", "/p", "{}") != okx_signature("s", "t", "POST", "/p"));
    }

    // All rows share the second 09:08:57 and differ only in the microseconds. 715123 gives .715;
    // the last 123 are dropped.
    void timestamp_data()
    {
        QTest::addColumn<long long>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exchange example") << 715123LL << "2020-12-08T09:08:57.715Z";
        // Rounding 999.999 ms would give 09:08:58.000, a time that has not been reached yet.
        QTest::newRow("truncated, not rounded into the next second") << 999999LL << "2020-12-08T09:08:57.999Z";
        QTest::newRow("whole second") << 0LL << "2020-12-08T09:08:57.000Z";
        QTest::newRow("leading zeros") << 7000LL << "2020-12-08T09:08:57.007Z";
    }
    void timestamp()
    {
        QFETCH(long long, micros);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(okx_timestamp(utc(2020, 12, 8, 9, 8, 57, micros))), expected);
    }

    // The expected text has no leading question mark; the test adds it when it checks the whole
    // path.
    void query_text_data()
    {
        QTest::addColumn<QueryParams>("params");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QueryParams {} << "";
        QTest::newRow("insertion order, not sorted") << QueryParams { { "instId", "BTC-USDT-SWAP" },
            { "instType", "SWAP" } } << "instId=BTC-USDT-SWAP&instType=SWAP";
        QTest::newRow("unreserved kept") << QueryParams { { "a-b_c.d~e", "Az09-_.~" } } << "a-b_c.d~e=Az09-_.~";
        // A raw & would end the value and start a second parameter, ordId. Escaped as %26 and %3D,
        // it all stays inside instId.
        QTest::newRow("separators cannot inject a parameter")
            << QueryParams { { "instId", "BTC&ordId=1" } } << "instId=BTC%26ordId%3D1";
        // A space becomes %20, not +, and a real plus becomes %2B, so the two can't be confused.
        QTest::newRow("space plus slash") << QueryParams { { "k", "a b+c/d" } } << "k=a%20b%2Bc%2Fd";
        QTest::newRow("UTF-8 bytes upper-case hex") << QueryParams { { "k", "\xC3\xA9" } } << "k=%C3%A9";
        // Parameters are a list, not a map: both entries for a survive, and an empty value keeps
        // its equals sign.
        QTest::newRow("empty value and duplicate key") << QueryParams { { "a", "" }, { "a", "1" } } << "a=&a=1";
    }
    void query_text()
    {
        QFETCH(QueryParams, params);
        QFETCH(QString, expected);
        // The qualified name is required: inside the class, plain query_text means this slot.
        QCOMPARE(QString::fromStdString(corvane::api::query_text(params)), expected);
        const std::string path = request_path_with_query("/api/v5/trade/orders-pending", params);
        // With no parameters the path stays bare, without a trailing question mark.
        QCOMPARE(QString::fromStdString(path),
            expected.isEmpty() ? QStringLiteral("/api/v5/trade/orders-pending")
                               : QStringLiteral("/api/v5/trade/orders-pending?") + expected);
    }

    void body_text_data()
    {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<QString>("expected");
        // Sorted keys would give instId, side, sz. The insertion order must survive along with the
        // removal of the spaces.
        QTest::newRow("compact, insertion order")
            << std::string("{\"sz\": \"3\", \"instId\": \"BTC-USDT-SWAP\", \"side\": \"buy\"}")
            << "{\"sz\":\"3\",\"instId\":\"BTC-USDT-SWAP\",\"side\":\"buy\"}";
        QTest::newRow("non-ASCII as lower-case \\u")
            << std::string("{\"msg\": \"\xE4\xB8\xAD\xC3\xA9\"}") << "{\"msg\":\"\\u4e2d\\u00e9\"}";
        // The four bytes are U+1F600. Less 0x10000 that leaves 0xF600, split into 0xD800 + 0x3D
        // and 0xDC00 + 0x200.
        QTest::newRow("beyond the basic plane as a surrogate pair")
            << std::string("{\"m\": \"\xF0\x9F\x98\x80\"}") << "{\"m\":\"\\ud83d\\ude00\"}";
        QTest::newRow("quote, backslash, control characters")
            << std::string("{\"m\": \"a\\\"b\\\\c\\nd\\u0001\"}") << "{\"m\":\"a\\\"b\\\\c\\nd\\u0001\"}";
        QTest::newRow("nested list and literals")
            << std::string("{\"attachAlgoOrds\": [{\"tpTriggerPx\": \"1.5\", \"tpOrdPx\": \"-1\"}], \"n\": 1, \"b\": "
                           "true, \"z\": null}")
            << "{\"attachAlgoOrds\":[{\"tpTriggerPx\":\"1.5\",\"tpOrdPx\":\"-1\"}],\"n\":1,\"b\":true,\"z\":null}";
        QTest::newRow("array body") << std::string("[{\"algoId\": \"1\", \"instId\": \"BTC-USDT\"}]")
                                    << "[{\"algoId\":\"1\",\"instId\":\"BTC-USDT\"}]";
        // An empty object, an empty array and null all give an empty text, not "{}", "[]" or
        // "null".
        QTest::newRow("empty object: no body") << std::string("{}") << "";
        QTest::newRow("empty array: no body") << std::string("[]") << "";
        QTest::newRow("null: no body") << std::string("null") << "";
    }
    void body_text()
    {
        QFETCH(std::string, json);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(corvane::api::body_text(nlohmann::ordered_json::parse(json))), expected);
    }

    // The value is built directly because parse would reject the byte 0xFF before body_text saw
    // it.
    void body_text_refuses_invalid_utf8()
    {
        nlohmann::ordered_json body { { "m", std::string("\xFF") } };
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::type_error, corvane::api::body_text(body));
    }

    // The five fixed names come first; the broker and simulated headers follow in that order when
    // they apply.
    void signed_headers_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("broker");
        QTest::addColumn<bool>("with_broker");
        QTest::addColumn<QStringList>("names");
        const QStringList five = QStringLiteral("Content-Type OK-ACCESS-KEY OK-ACCESS-SIGN OK-ACCESS-TIMESTAMP "
                                                "OK-ACCESS-PASSPHRASE")
                                     .split(u' ');
        QTest::newRow("demo with broker")
            << true << "9999" << true
            << (five + QStringList { QStringLiteral("x-broker-id"), QStringLiteral("x-simulated-trading") });
        QTest::newRow("live, empty broker: exactly five") << false << "" << true << five;
        QTest::newRow("live with broker")
            << false << "9999" << true << (five + QStringList { QStringLiteral("x-broker-id") });
        // The option wins over the keys: a broker is set here, yet no header is made for it.
        QTest::newRow("blocking clients: never a broker")
            << true << "9999" << false << (five + QStringList { QStringLiteral("x-simulated-trading") });
    }
    void signed_headers()
    {
        QFETCH(bool, simulated);
        QFETCH(QString, broker);
        QFETCH(bool, with_broker);
        QFETCH(QStringList, names);
        const SigningKeys keys { "key-1", "secret-1", "pass-1", simulated, broker.toStdString() };
        // The extra 999 microseconds show that the header cuts to .123 as well. Passing the clock
        // in makes the time repeatable.
        const auto fixed = utc(2024, 5, 1, 8, 30, 5, 123999);
        const std::string body = "{\"instId\":\"BTC-USDT-SWAP\"}";
        const HeaderList headers = corvane::api::signed_headers(
            keys, "POST", "/api/v5/trade/order", body, [fixed] { return fixed; }, { with_broker });
        QCOMPARE(names_of(headers), names);
        // A header that is absent yields a marker text, so the comparison fails and shows it.
        auto value = [&](const std::string& name) {
            for (const auto& [n, v] : headers)
                if (n == name)
                    return v;
            return std::string("<missing>");
        };
        QCOMPARE(value("Content-Type"), std::string("application/json"));
        QCOMPARE(value("OK-ACCESS-KEY"), std::string("key-1"));
        QCOMPARE(value("OK-ACCESS-PASSPHRASE"), std::string("pass-1"));
        QCOMPARE(value("OK-ACCESS-TIMESTAMP"), std::string("2024-05-01T08:30:05.123Z"));
        // The signature must cover the same timestamp text that is sent in its own header.
        QCOMPARE(value("OK-ACCESS-SIGN"),
            okx_signature("secret-1", "2024-05-01T08:30:05.123Z", "POST", "/api/v5/trade/order", body));
        if (simulated)
            QCOMPARE(value("x-simulated-trading"), std::string("1"));
    }

    // Without a body there is no header at all; with one, only the content type, and nothing from
    // the keys.
    void unsigned_headers()
    {
        QVERIFY(corvane::api::unsigned_headers("").empty());
        const HeaderList with_body = corvane::api::unsigned_headers("{\"a\":1}");
        QCOMPARE(with_body.size(), size_t(1));
        QCOMPARE(with_body[0].first, std::string("Content-Type"));
        QCOMPARE(with_body[0].second, std::string("application/json"));
    }
};

QTEST_GUILESS_MAIN(TestOkxSigning)
#include "test_okx_signing.moc"
