/*
 * Checks how a configuration is built from a JSON map, written back, validated and matched to a
 * saved key. Most tests go through from_map or set the fields directly and then compare the result
 * with literal texts. The REST address also depends on an environment variable that the whole
 * process shares, so it is cleared before the first test and after each one.
 */
#include <QTest>

#include "utils/config.h"

using namespace corvane;

namespace {

// Takes the texts of the data tables, which arrive as QString; the overload below takes literals.
// Both throw on malformed JSON, so a bad row fails as a parse error and not as a validation error.
Json parse(const QString& text)
{
    return Json::parse(text.toStdString());
}

Json parse(const char* text)
{
    return Json::parse(text);
}

// The type also serves as the name, so a test states only what matters for matching. No broker
// code is given, so the key gets the default one.
OKXAPIKey key(const char* type, const char* api, const char* secret, const char* pass)
{
    return OKXAPIKey::from_map({ { "name", type }, { "api_key", api }, { "secret_key", secret }, { "passphrase", pass },
        { "key_type", type } });
}

} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    // Removes a value inherited from the shell that started the tests; cleanup then removes what a
    // row of endpoints has set. Without both, the default address in the other tests would depend
    // on the machine or on the order of the tests.
    void initTestCase() { qunsetenv("CORVANE_REST_URL"); }
    void cleanup() { qunsetenv("CORVANE_REST_URL"); }

    void endpoints_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("ws_public");
        QTest::addColumn<QString>("ws_private");
        const QString prod = QStringLiteral("https://www.okx.com");
        const QString demo_pub = QStringLiteral("wss://wspap.okx.com:8443/ws/v5/public?brokerId=9999");
        const QString demo_priv = QStringLiteral("wss://wspap.okx.com:8443/ws/v5/private?brokerId=9999");
        const QString live_pub = QStringLiteral("wss://ws.okx.com:8443/ws/v5/public");
        const QString live_priv = QStringLiteral("wss://ws.okx.com:8443/ws/v5/private");
        QTest::newRow("no fields") << "{}"
                                   << "" << prod << demo_pub << demo_priv;
        QTest::newRow("live") << R"({"simulated": false})"
                              << "" << prod << live_pub << live_priv;
        // The demo addresses keep brokerId=9999 although the record says abc: the code is stored
        // in the configuration but not put into the derived address.
        QTest::newRow("broker code does not reach the query") << R"({"broker_id": "abc"})"
                                                              << "" << prod << demo_pub << demo_priv;
        QTest::newRow("given url, demo") << R"({"rest_url": "http://h:1"})"
                                         << ""
                                         << "http://h:1" << demo_pub << demo_priv;
        QTest::newRow("given url, live") << R"({"rest_url": "http://h:1", "simulated": false})"
                                         << ""
                                         << "http://h:1" << live_pub << live_priv;
        // An empty text counts as a given value and is kept, while null in the next row counts as
        // absent and the address is derived. Only the private address is derived here, because it
        // is the one the record does not name.
        QTest::newRow("empty text stays empty") << R"({"rest_url": "", "ws_public_url": ""})"
                                                << ""
                                                << ""
                                                << "" << demo_priv;
        QTest::newRow("null is derived") << R"({"rest_url": null, "ws_private_url": null, "simulated": false})"
                                         << "" << prod << live_pub << live_priv;
        QTest::newRow("env replaces the default") << "{}"
                                                  << "http://127.0.0.1:18080"
                                                  << "http://127.0.0.1:18080" << demo_pub << demo_priv;
        QTest::newRow("env, live") << R"({"simulated": false})"
                                   << "http://127.0.0.1:18080"
                                   << "http://127.0.0.1:18080" << live_pub << live_priv;
        // The order of precedence is the record's address, then the variable, then the built-in
        // one.
        QTest::newRow("given url beats env") << R"({"rest_url": "http://h:1"})"
                                             << "http://127.0.0.1:18080"
                                             << "http://h:1" << demo_pub << demo_priv;
    }
    void endpoints()
    {
        QFETCH(QString, fields);
        QFETCH(QString, env);
        QFETCH(QString, rest);
        QFETCH(QString, ws_public);
        QFETCH(QString, ws_private);
        // An empty variable counts as not set.
        qputenv("CORVANE_REST_URL", env.toUtf8());
        // The variable has to be set before this call, since the addresses are worked out while
        // the configuration is built.
        const OKXConfig config = OKXConfig::from_map(parse(fields));
        QCOMPARE(QString::fromStdString(config.rest_url), rest);
        QCOMPARE(QString::fromStdString(config.ws_public_url), ws_public);
        QCOMPARE(QString::fromStdString(config.ws_private_url), ws_private);
        QCOMPARE(
            QString::fromStdString(default_rest_url()), env.isEmpty() ? QStringLiteral("https://www.okx.com") : env);
    }

    void defaults()
    {
        const OKXConfig config;
        // A configuration built in code and one read from an empty map must be equal, derived
        // addresses included, so a default cannot be changed in one place only.
        QCOMPARE(config, OKXConfig::from_map(Json::object()));
        QVERIFY(config.api_keys.empty());
        QVERIFY(config.api_key.empty() && config.secret_key.empty() && config.passphrase.empty());
        QVERIFY(config.simulated);
        QCOMPARE(config.broker_id, std::optional<std::string>("9999"));
        QVERIFY(!config.is_configured());
        // With no credentials set there is no current key to match, so the answer is false even
        // though no saved key contradicts the mode.
        QVERIFY(!config.current_key_matches_mode());

        const OKXAPIKey saved;
        QCOMPARE(saved.name, std::string("默认密钥"));
        QCOMPARE(saved.key_type, std::string("demo"));
        QCOMPARE(saved.broker_id, std::optional<std::string>("9999"));

        // A null broker code stays null: the clients then send no broker header.
        QCOMPARE(OKXConfig::from_map(parse(R"({"broker_id": null})")).broker_id, std::nullopt);
    }

    // Members that from_map does not know, at the top or inside a key, are accepted and dropped:
    // neither unknown nor extra comes back from to_map.
    void map_form()
    {
        const Json fields = parse(R"({"simulated": false, "unknown": 1,
            "api_keys": [{"name": "实盘", "key_type": "live", "broker_id": null, "extra": true}]})");
        const OKXConfig config = OKXConfig::from_map(fields);
        const Json map = config.to_map();
        std::vector<std::string> names;
        for (const auto& item : map.items())
            names.push_back(item.key());
        // The order is part of the check. It is not alphabetical, so the test passes only while
        // to_map fills the members in this order and the JSON type keeps it.
        QCOMPARE(names,
            (std::vector<std::string> { "api_keys", "api_key", "secret_key", "passphrase", "simulated", "broker_id",
                "rest_url", "ws_public_url", "ws_private_url" }));
        // Missing credentials are written out as empty texts, but a null broker code stays null
        // and is not replaced by the default.
        QCOMPARE(map["api_keys"][0].dump(),
            std::string(
                R"({"name":"实盘","api_key":"","secret_key":"","passphrase":"","key_type":"live","broker_id":null})"));
        // Reading the written map back gives an equal configuration, so saving and loading loses
        // nothing that the type holds.
        QCOMPARE(OKXConfig::from_map(map), config);
    }

    void validation_names_the_field_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("field");
        QTest::newRow("credential not text") << R"({"secret_key": 12345})"
                                             << "secret_key";
        QTest::newRow("simulated not boolean") << R"({"simulated": "false"})"
                                               << "simulated";
        QTest::newRow("broker code a number") << R"({"broker_id": 9999})"
                                              << "broker_id";
        QTest::newRow("url not text") << R"({"rest_url": 1})"
                                      << "rest_url";
        QTest::newRow("key list not a list") << R"({"api_keys": {}})"
                                             << "api_keys";
        QTest::newRow("key not a map") << R"({"api_keys": [{}, "k"]})"
                                       << "api_keys.1";
        // The path joins the member names and the list index with dots, and the index counts from
        // zero: the empty first key is valid, so the fault lies in api_keys.1.passphrase. Null is
        // refused here, unlike for a broker code.
        QTest::newRow("field of a key") << R"({"api_keys": [{}, {"passphrase": null}]})"
                                        << "api_keys.1.passphrase";
        // When the record itself has the wrong type there is no member to name, so the path is
        // empty.
        QTest::newRow("record not a map") << "[]"
                                          << "";
    }
    void validation_names_the_field()
    {
        QFETCH(QString, fields);
        QFETCH(QString, field);
        try {
            OKXConfig::from_map(parse(fields));
            QFAIL("no validation error");
        } catch (const ValidationError& error) {
            QCOMPARE(QString::fromStdString(error.field()), field);
            // The value itself never reaches the message.
            QVERIFY(!QString::fromUtf8(error.what()).contains(QLatin1String("12345")));
        }
    }

    void find_matching_key()
    {
        OKXConfig config;
        QCOMPARE(config.find_matching_key(true), std::nullopt);
        QCOMPARE(config.find_matching_key(false), std::nullopt);

        // For demo the search skips "Demo", since the type is compared with its case, then the
        // second key, whose secret is empty, then the live one, and lands on "c". For live both
        // "b" and "d" would do, and the first in the list wins.
        config.api_keys = { key("Demo", "a", "s", "p"), key("demo", "a", "", "p"), key("live", "b", "s", "p"),
            key("demo", "c", "s", "p"), key("live", "d", "s", "p") };
        QCOMPARE(config.find_matching_key(true)->api_key, std::string("c"));
        QCOMPARE(config.find_matching_key(false)->api_key, std::string("b"));
        QVERIFY(!config.api_keys[0].is_demo() && !config.api_keys[0].is_live());
    }

    // The current key is looked up among the saved ones by its api_key, and the type found there
    // is compared with the mode. "odd" is saved with the type LIVE in capitals, which fits neither
    // mode. A key that is not saved has no type to contradict the mode and passes.
    void current_key_matches_mode_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<bool>("matches");
        QTest::newRow("demo key, demo") << "demo" << true << true;
        QTest::newRow("demo key, live") << "demo" << false << false;
        QTest::newRow("live key, live") << "live" << false << true;
        QTest::newRow("live key, demo") << "live" << true << false;
        QTest::newRow("odd case type, demo") << "odd" << true << false;
        QTest::newRow("odd case type, live") << "odd" << false << false;
        QTest::newRow("first of two equal keys decides") << "twice" << true << true;
        QTest::newRow("no saved key") << "unsaved" << false << true;
        QTest::newRow("not configured") << "" << true << false;
    }
    void current_key_matches_mode()
    {
        QFETCH(QString, current);
        QFETCH(bool, simulated);
        QFETCH(bool, matches);
        OKXConfig config;
        // The second argument is the api_key that the rows refer to. "twice" is saved first as
        // demo and then as live, so the demo row passes only if the first entry decides.
        config.api_keys = { key("demo", "demo", "s", "p"), key("live", "live", "s", "p"), key("LIVE", "odd", "s", "p"),
            key("demo", "twice", "s", "p"), key("live", "twice", "s", "p") };
        config.api_key = current.toStdString();
        // The secret and passphrase are set for each row, so only the row with an empty api_key
        // leaves the configuration incomplete.
        config.secret_key = "s";
        config.passphrase = "p";
        config.simulated = simulated;
        QCOMPARE(config.current_key_matches_mode(), matches);
    }

    void load_key()
    {
        OKXConfig config;
        config.api_keys = { key("demo", "a", "s", "p") };
        OKXAPIKey live = key("live", "b", "s2", "p2");
        live.broker_id = std::nullopt;
        config.load_key(live);
        QCOMPARE(config.api_key, std::string("b"));
        QCOMPARE(config.secret_key, std::string("s2"));
        QCOMPARE(config.passphrase, std::string("p2"));
        // Loading a key also switches the mode to the key's type and takes over its broker code,
        // so the null replaces the default 9999 set at construction.
        QVERIFY(!config.simulated);
        QCOMPARE(config.broker_id, std::nullopt);
        // The loaded key becomes the current one but is not added to the saved list.
        QCOMPARE(config.api_keys.size(), std::size_t(1));
        // The endpoints were derived at construction and stay.
        QCOMPARE(config.ws_public_url, default_ws_public_url(true));
        // "b" is not among the saved keys, so this passes by the rule for unsaved keys and not by
        // comparing types.
        QVERIFY(config.current_key_matches_mode());
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
