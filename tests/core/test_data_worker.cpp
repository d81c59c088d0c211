// The data-refresh worker against the fake exchange: what each pass asks, what it makes of the replies, which
// snapshots reach the window, and how the loop starts, pauses and stops.
#include <QtTest>

#include <algorithm>
#include <memory>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/data_worker.h"
#include "core/trade_state.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"
#include "utils/logger.h"

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using test::FakeOkx;
using test::FakeReply;

namespace {

// Listed in the order in which a swap pass asks for them. The ticker and the instruments are
// public, while the three account paths need signed requests.
constexpr const char* ticker_path = "/api/v5/market/ticker";
constexpr const char* balance_path = "/api/v5/account/balance";
constexpr const char* leverage_path = "/api/v5/account/leverage-info";
constexpr const char* positions_path = "/api/v5/account/positions";
constexpr const char* instruments_path = "/api/v5/public/instruments";

// Passing a null Json leaves the `simulated` key out altogether, which is not the same as false: a
// worker without the key must behave as a demo account.
Json api_config(const Json& simulated = true)
{
    Json config { { "api_key", "test-api-key" }, { "secret_key", "test-secret-key" },
        { "passphrase", "test-passphrase" } };
    if (!simulated.is_null())
        config["simulated"] = simulated;
    return config;
}

// Timings for tests that end quickly. Tests of the loop take this set and stretch single values,
// so that a wait which is not cut short would make them fail.
DataRefreshTiming fast_timing()
{
    DataRefreshTiming timing;
    timing.request_timeout = std::chrono::milliseconds(5000);
    // One millisecond keeps the loop's passes close together, so a test can wait for a second
    // pass. Tests that must see a single pass raise it to a second.
    timing.pause_slice = std::chrono::milliseconds(1);
    timing.idle_pause = std::chrono::milliseconds(1000);
    timing.stop_wait = std::chrono::milliseconds(3000);
    return timing;
}

} // namespace

// Qt Test uses one object for all tests, so the members are refilled by init() for each row. Most
// tests build a worker, call trigger_refresh() and read the collected snapshots at once; the loop
// tests call start() and need the event loop before a snapshot arrives.
class TestDataWorker : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeOkx> _fake;
    // Keeps the latest log lines in memory. It is shared with the program's logger from init() to
    // cleanup().
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> _log;
    std::vector<SwapSnapshot> _swaps;
    std::vector<SpotSnapshot> _spots;
    QStringList _errors;
    // The thread on which each snapshot arrived, in order of delivery, to show that receivers run
    // on the test's thread even when the worker's thread emitted.
    std::vector<QThread*> _delivery_threads;

    // Builds a worker whose signals fill the members above. The settings can be left out, and so
    // can the trade state: a null one is valid. Tests hold the worker in a local variable, so it
    // is destroyed before cleanup() drops the fake exchange.
    std::unique_ptr<DataRefreshWorker> make_worker(const Json& config = api_config(),
        std::shared_ptr<const TradeState> state = nullptr, DataRefreshTiming timing = fast_timing())
    {
        auto worker = std::make_unique<DataRefreshWorker>(config, std::move(state), nullptr, timing);
        // Automatic connections, as the main window makes them: queued from the worker thread, direct from here.
        connect(worker.get(), &DataRefreshWorker::data_updated, this, [this](const SwapSnapshot& snapshot) {
            // Stored as a copy, because the reference is good only for the duration of the call.
            _swaps.push_back(snapshot);
            _delivery_threads.push_back(QThread::currentThread());
        });
        connect(worker.get(), &DataRefreshWorker::spot_data_updated, this, [this](const SpotSnapshot& snapshot) {
            _spots.push_back(snapshot);
            _delivery_threads.push_back(QThread::currentThread());
        });
        connect(worker.get(), &DataRefreshWorker::error_occurred, this,
            [this](const QString& message) { _errors.push_back(message); });
        return worker;
    }

    // Each line reads "level message", the pattern set in init(), so a search for "info ..."
    // checks the level as well.
    std::vector<std::string> log_lines() const { return _log->last_formatted(); }
    // Counts the lines that contain the text; two matches within one line count once.
    int log_count(const std::string& needle) const
    {
        const auto lines = log_lines();
        return int(std::count_if(lines.begin(), lines.end(),
            [&](const std::string& line) { return line.find(needle) != std::string::npos; }));
    }
    int log_count(const QString& text) const { return log_count(text.toStdString()); }
    // A string literal converts to both std::string and QString, so without this overload
    // logged("...") would be ambiguous.
    bool logged(const char* text) const { return log_count(std::string(text)) > 0; }
    bool logged(const QString& text) const { return log_count(text) > 0; }

    // The queries as "path?query", in the order they arrived.
    QStringList queries() const
    {
        QStringList list;
        // A request without a query is listed as its bare path, such as /api/v5/account/balance,
        // with no question mark at the end.
        for (const auto& request : _fake->requests())
            list << QString::fromStdString(request.query.empty() ? request.path : request.path + "?" + request.query);
        return list;
    }

    // A body served from now on; "401 {...}" serves it with that status.
    void serve(const std::string& path, const std::string& body)
    {
        // The marker is four characters long, blank included, and substr(4) cuts it off. A JSON
        // object starts with a brace, so a plain body cannot be taken for a refusal.
        const bool refused = body.starts_with("401 ");
        // The handler stays in place for later requests too, while the fault helpers used by
        // script() apply to the next request on the path.
        _fake->set_handler(
            "GET", path, [body = refused ? body.substr(4) : body, refused](const test::RecordedRequest&) {
                FakeReply reply;
                reply.status = refused ? 401 : 200;
                reply.body = body;
                return reply;
            });
    }

    // "error" (an error envelope), "drop" (no reply; on a fresh connection only: libcurl resends a request whose
    // reused connection died), "html" (an HTML 502 page) or a reply body served from now on.
    void script(const std::string& path, const std::string& reply)
    {
        // The three fault words spoil one request; a second request to the same path within the
        // pass is answered normally. This matters for the instruments path, which a spot pass asks
        // more than once.
        if (reply == "error")
            _fake->error_next("GET", path, "50001", "Service temporarily unavailable");
        else if (reply == "drop")
            _fake->drop_next("GET", path);
        else if (reply == "html")
            _fake->html_502_next("GET", path);
        else
            serve(path, reply);
    }

    // Looks for the values of the secret and the passphrase and for the name of the signing
    // headers. QVERIFY2 in a helper leaves just the helper, but the test is still marked as
    // failed.
    void check_no_secret_logged() const
    {
        for (const auto& line : log_lines()) {
            QVERIFY2(line.find("test-secret-key") == std::string::npos, line.c_str());
            QVERIFY2(line.find("test-passphrase") == std::string::npos, line.c_str());
            QVERIFY2(line.find("OK-ACCESS") == std::string::npos, line.c_str());
        }
    }

private slots:
    void initTestCase()
    {
        platform::ensure_curl_global_init();
        // A queued signal stores a copy of its argument until the receiver's thread picks it up,
        // so Qt has to know the type at run time.
        qRegisterMetaType<SwapSnapshot>();
    }

    void init()
    {
        _fake = std::make_unique<FakeOkx>();
        // Has to run before base_url() is read, because the address is needed for the environment
        // variable on the next line.
        _fake->start();
        // Points the REST client at the fake exchange. It is set here so that it is in place
        // before a test builds its worker.
        qputenv("CORVANE_REST_URL", QByteArray::fromStdString(_fake->base_url()));
        // Holds up to 4000 lines; beyond that the oldest are dropped, and a test that searches for
        // an early line would miss it.
        _log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4000);
        _log->set_pattern("%l %v");
        // spdlog does not lock its list of sinks, so it is changed here and in cleanup(), while no
        // worker of a test is running.
        corvane::logger().sinks().push_back(_log);
        _swaps.clear();
        _spots.clear();
        _errors.clear();
        _delivery_threads.clear();
    }

    void cleanup()
    {
        auto& sinks = corvane::logger().sinks();
        // Removes this test's own sink by comparing pointers and leaves the logger's other sinks
        // alone. Without it, each row would add one more sink to the shared logger.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), _log), sinks.end());
        _fake.reset();
        // The variable belongs to the whole process, so it is taken back rather than left pointing
        // at a server that is gone.
        qunsetenv("CORVANE_REST_URL");
    }

    // ---- the swap pass ------------------------------------------------------------------------------------------

    void swap_pass_queries_and_fields_data()
    {
        QTest::addColumn<QString>("margin_mode");
        // A QVariant can be true, false or invalid, which gives the three cases the settings can
        // be in.
        QTest::addColumn<QVariant>("simulated"); // invalid: absent from the settings
        QTest::addColumn<bool>("demo_header");
        QTest::newRow("cross, demo") << "cross" << QVariant(true) << true;
        QTest::newRow("isolated, live") << "isolated" << QVariant(false) << false;
        // A missing setting counts as demo, so the header is expected although nothing asked for
        // it.
        QTest::newRow("isolated, simulated absent") << "isolated" << QVariant() << true;
    }
    void swap_pass_queries_and_fields()
    {
        QFETCH(QString, margin_mode);
        QFETCH(QVariant, simulated);
        QFETCH(bool, demo_header);
        // The values differ by mode and side, 7 for cross, 20 and 5 for isolated, so a value taken
        // from the wrong record cannot pass unnoticed.
        _fake->set_leverage("BTC-USDT-SWAP", "cross", "long", "7");
        _fake->set_leverage("BTC-USDT-SWAP", "cross", "short", "7");
        _fake->set_leverage("BTC-USDT-SWAP", "isolated", "long", "20");
        _fake->set_leverage("BTC-USDT-SWAP", "isolated", "short", "5");
        _fake->set_positions(FakeOkx::load_fixture("positions_swap.json").at("data"));
        const auto state = std::make_shared<TradeState>();
        state->set_user_selected_margin_mode(margin_mode.toStdString());
        // An invalid QVariant becomes a null Json here, and api_config() then omits the key.
        auto worker = make_worker(api_config(simulated.isValid() ? Json(simulated.toBool()) : Json()), state);

        worker->trigger_refresh();

        // Delivered on this thread before trigger_refresh returned.
        QCOMPARE(_swaps.size(), size_t(1));
        QCOMPARE(_delivery_threads.at(0), QThread::currentThread());
        const QString mode = margin_mode;
        // Checks the order of the five requests as well as their parameters. The margin mode
        // appears in the leverage query, so each pass asks for the selected mode alone.
        QCOMPARE(queries(),
            QStringList({ u"/api/v5/market/ticker?instId=BTC-USDT-SWAP"_s, u"/api/v5/account/balance"_s,
                u"/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode="_s + mode,
                u"/api/v5/account/positions?instId=BTC-USDT-SWAP"_s,
                u"/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP"_s }));
        const auto requests = _fake->requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            // Indexes 1 to 3 are balance, leverage and positions. The ticker at 0 and the
            // instruments at 4 are public and must carry neither a signature nor the key.
            const bool is_private = i >= 1 && i <= 3;
            QCOMPARE(requests[i].method, std::string("GET"));
            QCOMPARE(requests[i].signed_request, is_private);
            QCOMPARE(requests[i].has_header("OK-ACCESS-KEY"), is_private);
            if (is_private) {
                QVERIFY(requests[i].signature_valid);
                // The demo header is expected on signed requests when the account is a demo one,
                // and must be missing for a live account.
                QCOMPARE(requests[i].has_header("x-simulated-trading"), demo_header);
                if (demo_header)
                    QCOMPARE(*requests[i].header("x-simulated-trading"), std::string("1"));
            }
            QVERIFY(!requests[i].has_header("x-broker-id"));
        }

        const SwapSnapshot& s = _swaps.at(0);
        QVERIFY(s.success);
        QCOMPARE(s.inst_id, std::string("BTC-USDT-SWAP"));
        QCOMPARE(s.price, 50000.0);
        QCOMPARE(s.balance, 10000.0);
        QCOMPARE(s.margin_mode, margin_mode.toStdString());
        if (margin_mode == u"cross") {
            // Only the selected mode was asked for. In cross mode lever_cross and leverage are 7,
            // while the two isolated values stay at 10.
            QCOMPARE(std::tuple(s.lever_cross, s.leverage, s.lever_long, s.lever_short), std::tuple(7, 7, 10, 10));
        } else {
            // In isolated mode `leverage` follows the long side, 20, and lever_cross stays at 10.
            QCOMPARE(std::tuple(s.lever_long, s.lever_short, s.leverage, s.lever_cross), std::tuple(20, 5, 20, 10));
        }
        QVERIFY(s.has_position);
        QCOMPARE(s.long_pos_value, 3000.0);
        QCOMPARE(s.short_pos_value, 2000.0);
        // The quantity is the position's value divided by the price: 3000 / 50000 = 0.06 here and
        // 2000 / 50000 = 0.04 for the short side.
        QCOMPARE(s.long_pos_qty.value_or(-1), 0.06);
        QCOMPARE(s.short_pos_qty.value_or(-1), 0.04);
        QCOMPARE(s.ct_val, 0.01);
        QVERIFY(_errors.isEmpty());
        check_no_secret_logged();
    }

    // Each row spoils one reply of a swap pass and states how far the pass gets. Some replies end
    // it quietly, some raise the error signal, and some are replaced by a default while the pass
    // goes on.
    void swap_replies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reply");
        // Shows where the pass stopped: 1 means at the ticker, 2 at the balance, and 5 that all
        // requests went out.
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<bool>("error");
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("log");
        const auto usdt = [](const char* details) {
            return QString::fromUtf8(std::string(R"({"code":"0","msg":"","data":[{"details":[)") + details + "]}]}");
        };
        // The exchange's text contains braces, which a formatting library would read as
        // placeholders. It has to reach the log unchanged, as data.
        QTest::newRow("ticker error code, message with braces")
            << ticker_path << R"({"code":"51001","msg":"bad {} {:x} id","data":[]})" << 1 << false << false << 0.0
            << "合约价格获取失败: BTC-USDT-SWAP | bad {} {:x} id";
        // The ticker is the first request of a new worker, so its connection is fresh and libcurl
        // does not send the dropped request again.
        QTest::newRow("no ticker reply") << ticker_path << "drop" << 1 << false << false << 0.0
                                         << "合约价格获取失败: BTC-USDT-SWAP | 无响应";
        QTest::newRow("ticker answers an HTML page")
            << ticker_path << "html" << 1 << false << false << 0.0 << "公共API请求失败: ";
        // The reply is accepted as a success and then lacks the price. This raises the error
        // signal, while a refused ticker just writes a log line.
        QTest::newRow("ticker without last") << ticker_path << R"({"code":"0","msg":"","data":[{"instId":"x"}]})" << 1
                                             << false << true << 0.0 << "合约数据获取异常: ";
        // The record is found by its currency and not by its position, so the balance is 1234.5
        // and not the 1 of the first record.
        QTest::newRow("USDT after another currency")
            << balance_path << usdt(R"({"ccy":"BTC","availBal":"1"},{"ccy":"USDT","availBal":"1234.5"})") << 5 << true
            << false << 1234.5 << "";
        QTest::newRow("no USDT record") << balance_path << usdt(R"({"ccy":"BTC","availBal":"1"})") << 5 << true << false
                                        << 0.0 << "";
        // A balance that cannot be fetched does not end the pass: it counts as 0 and the other
        // four requests are still made.
        QTest::newRow("balance error code") << balance_path << "error" << 5 << true << false << 0.0 << "";
        QTest::newRow("balance refused with an error status")
            << balance_path << R"(401 {"code":"50113","msg":"Invalid Sign"})" << 5 << true << false << 0.0 << "";
        // Unlike a refused balance, a value that is present but unreadable ends the pass at its
        // second request and raises the error signal.
        QTest::newRow("availBal not a number") << balance_path << usdt(R"({"ccy":"USDT","availBal":"abc"})") << 2
                                               << false << true << 0.0 << "合约数据获取异常: ";
        // The body also holds a price and a position size, so it would look like a usable reply if
        // the nesting were not refused. The same text serves the ticker row and the positions row.
        const QString deep
            = QString::fromStdString(R"({"code":"0","msg":"","data":[{"deep":)" + std::string(200000, '[')
                + std::string(200000, ']') + R"(,"instId":"BTC-USDT-SWAP","last":"50000","pos":"1"}]})");
        QTest::newRow("ticker nested 200,000 levels") << ticker_path << deep << 1 << false << false << 0.0
                                                      << "公共API请求失败: JSON nested deeper than 256 levels";
        // Positions are not needed for a snapshot: the pass makes all five requests and delivers
        // the normal balance of 10000.
        QTest::newRow("positions nested 200,000 levels") << positions_path << deep << 5 << true << false << 10000.0
                                                         << "私有API请求失败: JSON nested deeper than 256 levels";
        // The contract value is asked for last, so five requests have gone out by the time it ends
        // the pass without a snapshot.
        QTest::newRow("ctVal not a number") << instruments_path << R"({"code":"0","msg":"","data":[{"ctVal":"abc"}]})"
                                            << 5 << false << true << 0.0 << "合约数据获取异常: ";
    }
    void swap_replies()
    {
        QFETCH(QString, path);
        QFETCH(QString, reply);
        QFETCH(int, calls);
        QFETCH(bool, emitted);
        QFETCH(bool, error);
        QFETCH(double, balance);
        QFETCH(QString, log);
        script(path.toStdString(), reply.toStdString());
        auto worker = make_worker();

        worker->trigger_refresh();

        QCOMPARE(int(_fake->requests().size()), calls);
        QCOMPARE(_swaps.size(), size_t(emitted ? 1 : 0));
        QCOMPARE(_errors.size(), error ? 1 : 0);
        // The balance column has a meaning only for rows that deliver a snapshot; the others hold
        // 0.0 as filler.
        if (emitted)
            QCOMPARE(_swaps.at(0).balance, balance);
        if (!log.isEmpty())
            QVERIFY2(logged(log), qPrintable(log));
    }

    // Describes how leverage records become the four leverage fields. The values of the mode that
    // was not asked for stay at 10, and in the rows without a snapshot the zeros are filler.
    void leverage_rules_data()
    {
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<int>("lever_long");
        QTest::addColumn<int>("lever_short");
        QTest::addColumn<int>("lever_cross");
        QTest::addColumn<int>("leverage");
        const QString long20_short5 = uR"({"posSide":"long","lever":"20"},{"posSide":"short","lever":"5"})"_s;
        // In cross mode the account has a single leverage: from the records 20 and 5 the result is
        // 20 in both lever_cross and leverage.
        QTest::newRow("cross, long and short") << "cross" << long20_short5 << true << 10 << 10 << 20 << 20;
        QTest::newRow("isolated, long and short") << "isolated" << long20_short5 << true << 20 << 5 << 10 << 20;
        // A net record stands for both sides, so 3 fills the long and the short field alike.
        QTest::newRow("isolated, net") << "isolated"
                                       << R"({"posSide":"net","lever":"3"})" << true << 3 << 3 << 10 << 3;
        // A cross record needs no posSide to be used.
        QTest::newRow("cross, no side") << "cross"
                                        << R"({"lever":"3"})" << true << 10 << 10 << 3 << 3;
        // Records are applied in order: long is first 20, then 25, and `leverage` follows the long
        // side to 25. The short side keeps its 5.
        QTest::newRow("a later record overrides")
            << "isolated" << long20_short5 + uR"(,{"posSide":"long","lever":"25"})"_s << true << 25 << 5 << 10 << 25;
        // Leverage is a whole number here, so 2.5 becomes 2. Rounding down does not claim more
        // leverage than the exchange reported.
        QTest::newRow("lever 2.5 is floored") << "cross"
                                              << R"({"posSide":"long","lever":"2.5"})" << true << 10 << 10 << 2 << 2;
        QTest::newRow("lever not a number") << "cross"
                                            << R"({"posSide":"long","lever":"x"})" << false << 0 << 0 << 0 << 0;
        // The readable long side does not rescue the pass: isolated mode needs both sides, and no
        // earlier pass has left a value to fall back on.
        QTest::newRow("empty lever of a side the mode needs")
            << "isolated"
            << R"({"posSide":"long","lever":"20"},{"posSide":"short","lever":""})" << false << 0 << 0 << 0 << 0;
        // A missing side counts the same as an empty one. In cross mode a single long record is
        // enough, as the floored row shows.
        QTest::newRow("isolated, short side missing")
            << "isolated"
            << R"({"posSide":"long","lever":"20"})" << false << 0 << 0 << 0 << 0;
    }
    void leverage_rules()
    {
        QFETCH(QString, margin_mode);
        QFETCH(QString, records);
        QFETCH(bool, emitted);
        serve(leverage_path, R"({"code":"0","msg":"","data":[)" + records.toStdString() + "]}");
        const auto state = std::make_shared<TradeState>();
        state->set_user_selected_margin_mode(margin_mode.toStdString());
        auto worker = make_worker(api_config(), state);

        worker->trigger_refresh();

        QCOMPARE(_swaps.size(), size_t(emitted ? 1 : 0));
        // Nothing was delivered, so there is no snapshot to compare with the remaining columns.
        if (!emitted)
            return;
        const SwapSnapshot& s = _swaps.at(0);
        // QTEST compares with the column of that name in the current row, so these columns need no
        // QFETCH.
        QTEST(s.lever_long, "lever_long");
        QTEST(s.lever_short, "lever_short");
        QTEST(s.lever_cross, "lever_cross");
        QTEST(s.leverage, "leverage");
    }

    // Whole records as the exchange sends them (leverages written "3.0" and "10.0", dozens of position fields,
    // many of them empty), with the leverage texts replaced by other forms of a number.
    void leverage_in_exchange_records_data()
    {
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QString>("leverage_fixture");
        QTest::addColumn<QString>("positions_fixture");
        QTest::addColumn<QStringList>("levers"); // written into the leverage records in order; empty: as shipped
        QTest::addColumn<int>("lever_long");
        QTest::addColumn<int>("lever_short");
        QTest::addColumn<int>("lever_cross");
        QTest::addColumn<double>("long_value");
        QTest::addColumn<double>("short_value");
        const QString isolated = u"leverage_info_isolated.json"_s, cross = u"leverage_info_cross_net.json"_s;
        const QString hedged = u"positions_swap.json"_s, net = u"positions_swap_net.json"_s;
        // The positions in this fixture have a long and a short side, worth 3000 and 2000.
        QTest::newRow("isolated 3.0 and 10.0")
            << "isolated" << isolated << hedged << QStringList {} << 3 << 10 << 10 << 3000.0 << 2000.0;
        QTest::newRow("isolated 3 and 10.00") << "isolated" << isolated << hedged << QStringList { u"3"_s, u"10.00"_s }
                                              << 3 << 10 << 10 << 3000.0 << 2000.0;
        QTest::newRow("isolated 2.5 floored") << "isolated" << isolated << hedged << QStringList { u"2.5"_s, u"10"_s }
                                              << 2 << 10 << 10 << 3000.0 << 2000.0;
        // The net fixture holds one position on the short side, so its 1000.01 appears as the
        // short value and the long value is 0.
        QTest::newRow("cross net 3.0") << "cross" << cross << net << QStringList {} << 10 << 10 << 3 << 0.0 << 1000.01;
        QTest::newRow("cross net 125.00")
            << "cross" << cross << net << QStringList { u"125.00"_s } << 10 << 10 << 125 << 0.0 << 1000.01;
    }
    void leverage_in_exchange_records()
    {
        QFETCH(QString, margin_mode);
        QFETCH(QString, leverage_fixture);
        QFETCH(QString, positions_fixture);
        QFETCH(QStringList, levers);
        Json leverage = FakeOkx::load_fixture(leverage_fixture.toStdString());
        // Text i goes into record i, and records beyond the list keep their own text. at() throws
        // if a row lists more texts than the fixture has records.
        for (qsizetype i = 0; i < levers.size(); ++i)
            leverage["data"].at(static_cast<size_t>(i))["lever"] = levers[i].toStdString();
        serve(leverage_path, leverage.dump());
        _fake->set_positions(FakeOkx::load_fixture(positions_fixture.toStdString()).at("data"));
        const auto state = std::make_shared<TradeState>();
        state->set_user_selected_margin_mode(margin_mode.toStdString());
        auto worker = make_worker(api_config(), state);

        worker->trigger_refresh();

        QCOMPARE(_swaps.size(), size_t(1));
        QVERIFY(_errors.isEmpty());
        // Without these two lines in the log, the leverages came from the records themselves and
        // not from a fallback.
        QVERIFY(!logged("杠杆未知"));
        QVERIFY(!logged("查询杠杆配置失败"));
        const SwapSnapshot& s = _swaps.at(0);
        QTEST(s.lever_long, "lever_long");
        QTEST(s.lever_short, "lever_short");
        QTEST(s.lever_cross, "lever_cross");
        QCOMPARE(s.leverage, margin_mode == u"cross"_s ? s.lever_cross : s.lever_long);
        QVERIFY(s.has_position);
        QTEST(s.long_pos_value, "long_value");
        QTEST(s.short_pos_value, "short_value");
    }

    // Each row gives the positions reply and what the snapshot makes of it. The price is 50000
    // throughout, so a value of 500 gives a quantity of 0.01.
    void position_rules_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("has_position");
        QTest::addColumn<double>("long_value");
        // Absent and 0.0 mean different things: 0.0 says that there is no position, absent says
        // that the size could not be read.
        QTest::addColumn<QVariant>("long_qty"); // invalid: absent
        QTest::addColumn<double>("short_value");
        QTest::addColumn<QVariant>("short_qty");
        const auto ok = [](const char* records) {
            return QString::fromUtf8(std::string(R"({"code":"0","msg":"","data":[)") + records + "]}");
        };
        QTest::newRow("long and short") << ok(R"({"posSide":"long","pos":"3","notionalUsd":"3000"},)"
                                              R"({"posSide":"short","pos":"2","notionalUsd":"2000"})")
                                        << true << 3000.0 << QVariant(0.06) << 2000.0 << QVariant(0.04);
        // The sign of a net position gives its side: -2 is a short, worth 1000, so its quantity is
        // 1000 / 50000 = 0.02 and the long side is 0.
        QTest::newRow("net, negative size") << ok(R"({"posSide":"net","pos":"-2","notionalUsd":"1000"})") << true << 0.0
                                            << QVariant(0.0) << 1000.0 << QVariant(0.02);
        QTest::newRow("net, positive size") << ok(R"({"posSide":"net","pos":"3","notionalUsd":"3000"})") << true
                                            << 3000.0 << QVariant(0.06) << 0.0 << QVariant(0.0);
        QTest::newRow("no side reads as net") << ok(R"({"posSide":"","pos":"-1","notionalUsd":"500"})") << true << 0.0
                                              << QVariant(0.0) << 500.0 << QVariant(0.01);
        // A size of 0 is sorted out before the value is read, so the empty notionalUsd of the
        // first record does no harm.
        QTest::newRow("size 0 is skipped")
            << ok(R"({"posSide":"long","pos":"0","notionalUsd":""},{"posSide":"short","pos":"0"})") << false << 0.0
            << QVariant(0.0) << 0.0 << QVariant(0.0);
        // Without a value there is nothing to divide by the price. The size 2 is then reported as
        // the quantity, and the value stays 0.
        QTest::newRow("no notional: the size stands in")
            << ok(R"({"posSide":"net","pos":"2"})") << true << 0.0 << QVariant(2.0) << 0.0 << QVariant(0.0);
        // A refused query yields quantities of 0.0, the same as an account without positions.
        QTest::newRow("positions error code") << "error" << false << 0.0 << QVariant(0.0) << 0.0 << QVariant(0.0);
        // An unreadable size leaves both quantities absent, and the snapshot is still delivered.
        QTest::newRow("size not a number") << ok(R"({"posSide":"long","pos":"abc","notionalUsd":"1"})") << false << 0.0
                                           << QVariant() << 0.0 << QVariant();
    }
    void position_rules()
    {
        QFETCH(QString, reply);
        QFETCH(QVariant, long_qty);
        QFETCH(QVariant, short_qty);
        script(positions_path, reply.toStdString());
        // Gives the leverages values other than the default of 10, so the check at the end can
        // tell that they were read and kept.
        _fake->set_leverage("BTC-USDT-SWAP", "isolated", "long", "20");
        _fake->set_leverage("BTC-USDT-SWAP", "isolated", "short", "5");
        const auto state = std::make_shared<TradeState>();
        state->set_user_selected_margin_mode("isolated");
        auto worker = make_worker(api_config(), state);

        worker->trigger_refresh();

        QCOMPARE(_swaps.size(), size_t(1));
        const SwapSnapshot& s = _swaps.at(0);
        QTEST(s.has_position, "has_position");
        QTEST(s.long_pos_value, "long_value");
        QTEST(s.short_pos_value, "short_value");
        QCOMPARE(s.long_pos_qty.has_value(), long_qty.isValid());
        QCOMPARE(s.short_pos_qty.has_value(), short_qty.isValid());
        // In each row the two quantities are either both present or both absent, and the two
        // checks above have confirmed this for the snapshot, so one condition covers both
        // dereferences.
        if (long_qty.isValid()) {
            QCOMPARE(*s.long_pos_qty, long_qty.toDouble());
            QCOMPARE(*s.short_pos_qty, short_qty.toDouble());
        }
        // A positions failure never touches the leverages read before it.
        QCOMPARE(s.margin_mode, std::string("isolated"));
        QCOMPARE(std::tuple(s.lever_long, s.lever_short, s.leverage), std::tuple(20, 5, 20));
    }

    // ---- the spot pass ------------------------------------------------------------------------------------------

    void spot_pass_queries_and_fields()
    {
        auto worker = make_worker();
        // The mode decides which pass trigger_refresh() runs, so it has to be set first; a new
        // worker starts in swap mode.
        worker->set_mode("SPOT");

        worker->trigger_refresh();

        QCOMPARE(_spots.size(), size_t(1));
        QVERIFY(_swaps.empty());
        // The last two queries look for the step size of the quote currency: first in the reverse
        // pair USDT-BTC, and as the fixture does not list that pair, in the full list of spot
        // pairs.
        QCOMPARE(queries(),
            QStringList({ u"/api/v5/market/ticker?instId=BTC-USDT"_s, u"/api/v5/account/balance"_s,
                u"/api/v5/public/instruments?instType=SPOT&instId=BTC-USDT"_s,
                u"/api/v5/public/instruments?instType=SPOT&instId=USDT-BTC"_s,
                u"/api/v5/public/instruments?instType=SPOT"_s }));
        const auto requests = _fake->requests();
        QVERIFY(requests.at(1).signature_valid);
        QCOMPARE(requests.at(1).header("x-simulated-trading").value_or(""), std::string("1"));
        // The balance at index 1 is the one signed request of a spot pass; the other four are
        // public.
        for (size_t i : { 0, 2, 3, 4 })
            QVERIFY(!requests.at(i).signed_request && !requests.at(i).has_header("OK-ACCESS-KEY"));
        const SpotSnapshot& s = _spots.at(0);
        QVERIFY(s.success);
        QCOMPARE(s.inst_id, std::string("BTC-USDT"));
        QCOMPARE(s.price, 50000.0);
        // One balance reply supplies both currencies of the pair: 0.5 BTC as the base and 10000
        // USDT as the quote.
        QCOMPARE(s.base_ccy_available, 0.5);
        QCOMPARE(s.quote_ccy_available, 10000.0);
        QCOMPARE(s.lot_sz, 0.00000001);
        QCOMPARE(s.min_sz, 0.00001);
        QCOMPARE(s.tick_sz, 0.1);
        QCOMPARE(s.quote_lot_sz, 0.0001); // USDT-USDC, the first USDT pair of the list
        check_no_secret_logged();
    }

    // The quote currency's step comes from the reverse pair, else from the first listed pair that
    // has the currency as its base, else it is 0.01. Ticker, balance and the pair's own rules make
    // three requests; the lookup adds one or two.
    void spot_quote_lot_size_data()
    {
        QTest::addColumn<QStringList>("remove"); // pairs taken out of the fixture list
        QTest::addColumn<QString>("add"); // records appended to it
        QTest::addColumn<int>("calls");
        QTest::addColumn<double>("quote_lot_sz");
        QTest::addColumn<QString>("log");
        // Requests of a second pass: a step once found (or known to be listed nowhere) is not looked up again,
        // while a lookup that failed is.
        QTest::addColumn<int>("calls_again");
        // The reverse pair answers, so the full list is not needed: 3 + 1 = 4 requests, and 3 in
        // the second pass, as the step is remembered.
        QTest::newRow("reverse pair listed")
            << QStringList() << R"([{"instId":"USDT-BTC","lotSz":"0.001"}])" << 4 << 0.001
            << "从反向交易对 USDT-BTC 获取计价货币 USDT 的 lot_sz: 0.001" << 3;
        // The added pair goes to the end of the list, so USDT-USDC with 0.0001 comes first and
        // wins over 0.5.
        QTest::newRow("first USDT pair of the full list")
            << QStringList() << R"([{"instId":"USDT-EUR","lotSz":"0.5"}])" << 5 << 0.0001
            << "从交易对 USDT-USDC 获取计价货币 USDT 的 lot_sz: 0.0001" << 3;
        // The full list was read and holds no such pair. That is a definite answer, so 0.01 is
        // kept and the second pass makes 3 requests.
        QTest::newRow("no USDT pair listed") << QStringList { u"USDT-USDC"_s } << "[]" << 5 << 0.01 << "" << 3;
        // The reverse pair exists but cannot be read. The lookup stops there without trying the
        // full list and is repeated in the next pass, 4 requests each time.
        QTest::newRow("bad lotSz in the reverse pair")
            << QStringList() << R"([{"instId":"USDT-BTC","lotSz":"abc"}])" << 4 << 0.01
            << "获取计价货币 USDT 的 lot_sz 失败，使用默认值 0.01: " << 4;
        // The failure comes one step later than in the row above, so both passes make 5 requests.
        QTest::newRow("bad lotSz in the full list")
            << QStringList { u"USDT-USDC"_s } << R"([{"instId":"USDT-USDC","lotSz":"abc"}])" << 5 << 0.01
            << "获取计价货币 USDT 的 lot_sz 失败，使用默认值 0.01: " << 5;
    }
    void spot_quote_lot_size()
    {
        QFETCH(QStringList, remove);
        QFETCH(QString, add);
        QFETCH(QString, log);
        const Json fixture = FakeOkx::load_fixture("instruments_spot.json");
        Json list = Json::array();
        // Copies the fixture without the removed pairs and keeps its order, since the first
        // matching pair decides the result.
        for (const Json& record : fixture.at("data")) {
            if (!remove.contains(QString::fromStdString(record.at("instId").get<std::string>())))
                list.push_back(record);
        }
        for (const Json& record : Json::parse(add.toStdString()))
            list.push_back(record);
        _fake->set_instruments("SPOT", list);
        auto worker = make_worker();
        worker->set_mode("SPOT");

        worker->trigger_refresh();

        QTEST(int(_fake->requests().size()), "calls");
        QCOMPARE(_spots.size(), size_t(1));
        QTEST(_spots.at(0).quote_lot_sz, "quote_lot_sz");
        if (!log.isEmpty())
            QVERIFY2(logged(log), qPrintable(log));

        // Empties the record so that the second pass is counted on its own.
        _fake->clear_requests();
        worker->trigger_refresh();
        QTEST(int(_fake->requests().size()), "calls_again");
        QCOMPARE(_spots.size(), size_t(2));
        // The second pass must deliver the same step whether it was remembered or looked up again.
        QTEST(_spots.at(1).quote_lot_sz, "quote_lot_sz");
    }

    void spot_replies_data()
    {
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<bool>("error");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("quote");
        const auto usdt = [](const char* details) {
            return QString::fromUtf8(std::string(R"({"code":"0","msg":"","data":[{"details":[)") + details + "]}]}");
        };
        // Differs from a swap pass, which ends when the ticker is refused: here the other four
        // requests are made and the snapshot carries a price of 0.
        QTest::newRow("ticker error code: the pass goes on")
            << "BTC-USDT" << ticker_path << "error" << 5 << true << false << 0.0 << 0.5 << 10000.0;
        QTest::newRow("ticker without last")
            << "BTC-USDT" << ticker_path << R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT"}]})" << 1 << false
            << true << 0.0 << 0.0 << 0.0;
        // An empty balance text is not read as zero: it ends the pass after the second request and
        // raises the error signal.
        QTest::newRow("empty availBal") << "BTC-USDT" << balance_path << usdt(R"({"ccy":"USDT","availBal":""})") << 2
                                        << false << true << 0.0 << 0.0 << 0.0;
        // The base currency has no record, which means that none is held: ETH is 0 and USDT 250.5.
        QTest::newRow("only the quote currency held")
            << "ETH-USDT" << balance_path << usdt(R"({"ccy":"USDT","availBal":"250.5"})") << 5 << true << false
            << 3000.0 << 0.0 << 250.5;
        // The last BTC record sets the base balance to 2.0. The reply has no USDT record, so the
        // quote balance is 0.
        QTest::newRow("a later record of a currency wins")
            << "BTC-USDT" << balance_path
            << usdt(R"({"ccy":"BTC","availBal":"1"},{"ccy":"btc","availBal":"7"},{"ccy":"BTC","availBal":"2"})") << 5
            << true << false << 50000.0 << 2.0 << 0.0;
        // A balance that cannot be fetched counts as 0 for both currencies, and the pass goes on.
        QTest::newRow("balance answers an HTML page")
            << "BTC-USDT" << balance_path << "html" << 5 << true << false << 50000.0 << 0.0 << 0.0;
    }
    void spot_replies()
    {
        QFETCH(QString, pair);
        QFETCH(QString, path);
        QFETCH(QString, reply);
        QFETCH(bool, emitted);
        QFETCH(bool, error);
        script(path.toStdString(), reply.toStdString());
        auto worker = make_worker();
        worker->set_mode("SPOT");
        // Selected after the mode and before the refresh; a pass uses the pair that is set when it
        // begins.
        worker->set_spot_inst_id(pair.toStdString());

        worker->trigger_refresh();

        QTEST(int(_fake->requests().size()), "calls");
        QCOMPARE(_spots.size(), size_t(emitted ? 1 : 0));
        QCOMPARE(_errors.size(), error ? 1 : 0);
        if (error)
            QVERIFY(logged("现货数据获取异常: "));
        if (!emitted)
            return;
        QTEST(_spots.at(0).price, "price");
        QTEST(_spots.at(0).base_ccy_available, "base");
        QTEST(_spots.at(0).quote_ccy_available, "quote");
    }

    // ---- what is never emitted, and the memory of sizing values ---------------------------------------------------

    void gates_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("inst_id");
        QTest::addColumn<QString>("api_key");
        QTest::addColumn<QString>("warning");
        // No warning is expected, so the test checks instead that the log has no line about
        // fetching data.
        QTest::newRow("no API key, swap") << "SWAP"
                                          << "BTC-USDT-SWAP"
                                          << ""
                                          << "";
        QTest::newRow("no API key, spot") << "SPOT"
                                          << "BTC-USDT"
                                          << ""
                                          << "";
        // A spot pair is refused in swap mode, where it would otherwise be asked for as if it were
        // a contract.
        QTest::newRow("spot id in swap mode") << "SWAP"
                                              << "BTC-USDT"
                                              << "k"
                                              << "inst_id无效: BTC-USDT | 模式: SWAP";
        QTest::newRow("empty swap instrument") << "SWAP"
                                               << ""
                                               << "k"
                                               << "inst_id无效:  | 模式: SWAP";
        // The pair has to be split into its base and quote currency, which needs the hyphen.
        QTest::newRow("pair without hyphen") << "SPOT"
                                             << "BTCUSDT"
                                             << "k"
                                             << "spot_inst_id无效: BTCUSDT | 模式: SPOT";
        QTest::newRow("empty pair") << "SPOT"
                                    << ""
                                    << "k"
                                    << "spot_inst_id无效:  | 模式: SPOT";
    }
    void gates()
    {
        QFETCH(QString, mode);
        QFETCH(QString, inst_id);
        QFETCH(QString, api_key);
        QFETCH(QString, warning);
        // Built with a key; the settings replaced afterwards are the ones that count.
        auto worker = make_worker();
        Json config = api_config();
        config["api_key"] = api_key.toStdString();
        worker->set_config(config);
        worker->set_mode(mode.toStdString());
        if (mode == u"SPOT")
            worker->set_spot_inst_id(inst_id.toStdString());
        else
            worker->set_inst_id(inst_id.toStdString());

        worker->trigger_refresh();

        // The gate comes before the first request, so even the public ticker is not asked.
        QVERIFY(_fake->requests().empty());
        QVERIFY(_swaps.empty() && _spots.empty() && _errors.isEmpty());
        if (!warning.isEmpty())
            QVERIFY2(logged(warning), qPrintable(warning));
        else
            QVERIFY(!logged("数据获取"));
    }

    // Contract value, leverage and spot rules determine the size of an order. When a pass cannot
    // read one of them, it may use the value of an earlier pass for the same instrument and margin
    // mode; without one, no snapshot is delivered.
    void sizing_fallbacks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("inst_id");
        // A row with an instrument here runs a good pass first, which fills the worker's memory;
        // an empty text leaves the memory empty.
        QTest::addColumn<QString>("warm_inst"); // instrument of an earlier good pass, or none
        QTest::addColumn<QString>("warm_margin");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault"); // error, html, or absent (a usable reply without the value)
        QTest::addColumn<bool>("emitted");
        const QString eth = u"ETH-USDT-SWAP"_s;
        // The failed reply is covered by the 0.1 remembered from the first pass, so the snapshot
        // is still delivered.
        QTest::newRow("contract value error, remembered")
            << "SWAP" << eth << eth << "cross" << instruments_path << "error" << true;
        QTest::newRow("contract value absent, remembered")
            << "SWAP" << eth << eth << "cross" << instruments_path << "absent" << true;
        QTest::newRow("contract value unreadable, never fetched") << "SWAP" << eth << ""
                                                                  << "cross" << instruments_path << "html" << false;
        QTest::newRow("contract value absent, never fetched") << "SWAP" << eth << ""
                                                              << "cross" << instruments_path << "absent" << false;
        // The memory holds the other instrument's contract value. Using its 0.01 in place of 0.1
        // would put order sizes out by a factor of ten, so the pass must deliver nothing.
        QTest::newRow("contract value of another instrument only") << "SWAP" << eth << "BTC-USDT-SWAP"
                                                                   << "cross" << instruments_path << "error" << false;
        QTest::newRow("leverage error, remembered")
            << "SWAP" << eth << eth << "cross" << leverage_path << "error" << true;
        QTest::newRow("leverage without lever, remembered")
            << "SWAP" << eth << eth << "cross" << leverage_path << "absent" << true;
        QTest::newRow("leverage unreadable, never fetched") << "SWAP" << eth << ""
                                                            << "cross" << leverage_path << "html" << false;
        // The warm pass ran in isolated mode and the tested one runs in cross mode, so the
        // remembered leverage does not apply.
        QTest::newRow("leverage of the other margin mode only")
            << "SWAP" << eth << eth << "isolated" << leverage_path << "error" << false;
        QTest::newRow("spot rules error, remembered") << "SPOT"
                                                      << "BTC-USDT"
                                                      << "BTC-USDT"
                                                      << "cross" << instruments_path << "error" << true;
        QTest::newRow("spot rules absent, never fetched") << "SPOT"
                                                          << "BTC-USDT"
                                                          << ""
                                                          << "cross" << instruments_path << "absent" << false;
        // The rules of ETH-USDT say nothing about BTC-USDT, so remembered rules are of no use
        // here.
        QTest::newRow("spot rules of another pair only") << "SPOT"
                                                         << "BTC-USDT"
                                                         << "ETH-USDT"
                                                         << "cross" << instruments_path << "html" << false;
    }
    void sizing_fallbacks()
    {
        QFETCH(QString, mode);
        QFETCH(QString, inst_id);
        QFETCH(QString, warm_inst);
        QFETCH(QString, warm_margin);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(bool, emitted);
        const bool spot = mode == u"SPOT";
        // Sets 25 for both modes and both sides. It differs from the default of 10, so a delivered
        // 25 has to come from the exchange or from memory.
        for (const char* margin : { "cross", "isolated" }) {
            for (const char* side : { "long", "short" })
                _fake->set_leverage("ETH-USDT-SWAP", margin, side, "25");
        }
        const auto state = std::make_shared<TradeState>();
        auto worker = make_worker(api_config(), state);
        worker->set_mode(mode.toStdString());
        // Each mode has its own instrument setting, so the choice has to go to the setter that
        // belongs to the mode.
        auto select = [&](const QString& id) {
            if (spot)
                worker->set_spot_inst_id(id.toStdString());
            else
                worker->set_inst_id(id.toStdString());
        };
        if (!warm_inst.isEmpty()) {
            state->set_user_selected_margin_mode(warm_margin.toStdString());
            select(warm_inst);
            worker->trigger_refresh();
            // The warm pass has to succeed. Without this check an empty memory could make a row
            // pass or fail for the wrong reason.
            QCOMPARE(_swaps.size() + _spots.size(), size_t(1));
            _swaps.clear();
            _spots.clear();
        }
        // The tested pass runs in cross mode whatever the warm pass used.
        state->set_user_selected_margin_mode("cross");
        select(inst_id);
        // The replies differ by path: the leverage record lacks `lever`, and the instrument record
        // lacks the contract value and the spot step sizes.
        if (fault == u"absent") {
            // The record answers, but without the value that sizes orders.
            serve(path.toStdString(),
                path == QLatin1String(leverage_path)
                    ? R"({"code":"0","msg":"","data":[{"instId":"ETH-USDT-SWAP","mgnMode":"cross","posSide":"long"}]})"
                    : R"({"code":"0","msg":"","data":[{"instId":"x","instType":"SWAP"}]})");
        } else {
            // These faults hit one request. In spot mode that is the query for the pair's own
            // rules, the first on the instruments path, and the later lookup of the quote step is
            // answered normally.
            script(path.toStdString(), fault.toStdString());
        }

        worker->trigger_refresh();

        QCOMPARE(_swaps.size() + _spots.size(), size_t(emitted ? 1 : 0));
        // Falling back to a remembered value and holding back a snapshot are both quiet outcomes:
        // neither raises the error signal.
        QVERIFY(_errors.isEmpty());
        if (!emitted)
            return;
        if (spot) {
            const SpotSnapshot& s = _spots.at(0);
            // The rules could not be read in this pass, so these three values come from the warm
            // pass.
            QCOMPARE(std::tuple(s.lot_sz, s.min_sz, s.tick_sz), std::tuple(0.00000001, 0.00001, 0.1));
        } else {
            const SwapSnapshot& s = _swaps.at(0);
            // Contract value and leverage are both checked in each swap row: one of them comes
            // from memory, the other from the current replies.
            QCOMPARE(s.ct_val, 0.1);
            QCOMPARE(std::tuple(s.lever_cross, s.leverage), std::tuple(25, 25));
        }
    }

    // ---- instrument and mode -------------------------------------------------------------------------------------

    void instrument_read_once_per_pass_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("inst_id");
        QTest::addColumn<QString>("changed_to");
        QTest::newRow("swap") << "SWAP"
                              << "BTC-USDT-SWAP"
                              << "ETH-USDT-SWAP";
        QTest::newRow("spot") << "SPOT"
                              << "BTC-USDT"
                              << "ETH-USDT";
    }
    // Changes the instrument in the middle of a pass and checks that the pass finishes with the
    // one it started with. Otherwise a snapshot could join the price of one instrument to the
    // contract value of another.
    void instrument_read_once_per_pass()
    {
        QFETCH(QString, mode);
        QFETCH(QString, inst_id);
        QFETCH(QString, changed_to);
        auto worker = make_worker();
        worker->set_mode(mode.toStdString());
        // A plain pointer is enough for the handler, because the worker lives until the end of
        // this function and the handler runs while trigger_refresh() is waiting.
        DataRefreshWorker* raw = worker.get();
        const std::string changed = changed_to.toStdString();
        // The trader picks another instrument while the pass is on its way.
        _fake->set_handler("GET", ticker_path, [raw, changed, spot = mode == u"SPOT"](const test::RecordedRequest& r) {
            if (spot)
                raw->set_spot_inst_id(changed);
            else
                raw->set_inst_id(changed);
            // Answers for whatever instrument was asked, so the price reply gives the worker no
            // reason to stop.
            return FakeReply::envelope(Json::array({ Json { { "instId", *r.param("instId") }, { "last", "100" } } }));
        });

        worker->trigger_refresh();

        QCOMPARE(_swaps.size() + _spots.size(), size_t(1));
        // One snapshot was delivered, in one of the two lists depending on the mode, so an empty
        // swap list means that it is in the spot list.
        QCOMPARE(QString::fromStdString(_swaps.empty() ? _spots.at(0).inst_id : _swaps.at(0).inst_id), inst_id);
        // Every query asks for the instrument of the start (or, in spot mode, its reverse pair).
        for (const auto& request : _fake->requests()) {
            const QString asked = QString::fromStdString(request.param("instId").value_or(""));
            // The id is empty for queries without an instrument, such as the balance and the full
            // spot list.
            QVERIFY2(asked.isEmpty() || asked == inst_id || asked == u"USDT-BTC", qPrintable(asked));
        }
    }

    void mode_routing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("spot");
        QTest::addColumn<QString>("log");
        QTest::newRow("SPOT") << "SPOT" << true << "数据刷新模式切换: SWAP -> SPOT | _inst_id=BTC-USDT-SWAP";
        // The mode is compared exactly: "spot" is stored and logged as a change, but the pass that
        // runs is the swap pass.
        QTest::newRow("spot in lower case") << "spot" << false << "数据刷新模式切换: SWAP -> spot";
        // An empty mode also runs the swap pass; only the exact text "SPOT" selects the other one.
        QTest::newRow("empty") << "" << false << "数据刷新模式切换: SWAP -> ";
        QTest::newRow("SWAP, unchanged") << "SWAP" << false << "模式未变化: SWAP | _inst_id=BTC-USDT-SWAP";
    }
    void mode_routing()
    {
        QFETCH(QString, mode);
        QFETCH(bool, spot);
        QFETCH(QString, log);
        auto worker = make_worker();

        worker->set_mode(mode.toStdString());
        worker->trigger_refresh();

        QVERIFY2(logged(log), qPrintable(log));
        // An unchanged mode writes only its debug line.
        QCOMPARE(logged("数据刷新模式切换"), mode != u"SWAP");
        QCOMPARE(_spots.size(), size_t(spot ? 1 : 0));
        QCOMPARE(_swaps.size(), size_t(spot ? 0 : 1));
        // The first request is the ticker, so its instrument shows which pass ran, independently
        // of the snapshot.
        QCOMPARE(
            _fake->requests().at(0).param("instId").value_or(""), std::string(spot ? "BTC-USDT" : "BTC-USDT-SWAP"));
    }

    // ---- the loop ------------------------------------------------------------------------------------------------

    void loop_delivers_queued_and_stops_in_the_pause()
    {
        DataRefreshTiming timing = fast_timing();
        // A pause far longer than stop's wait: only a pause that sees the stop lets the thread end in time.
        timing.pause_slice = std::chrono::milliseconds(1000);
        auto worker = make_worker(api_config(), nullptr, timing);

        worker->start();
        // QTRY runs the event loop while it waits. Without that, the snapshot queued by the
        // worker's thread would not be delivered.
        QTRY_COMPARE_WITH_TIMEOUT(_swaps.size(), size_t(1), 10000);
        QCOMPARE(_delivery_threads.at(0), QThread::currentThread()); // queued to the receiver's thread
        worker->stop();

        // stop() returns with the thread ended, well before a full pause would be over.
        QVERIFY(worker->isFinished());
        QVERIFY(logged("info 数据刷新线程启动"));
        QVERIFY(logged("info 数据刷新线程停止"));
        // One swap pass makes five requests; a sixth would mean that the loop had begun another
        // pass.
        QCOMPARE(_fake->requests().size(), size_t(5)); // one fetch, no second one after the stop
        // Delivers whatever is still queued, so a snapshot emitted after the stop would be counted
        // on the next line.
        QCoreApplication::processEvents();
        QCOMPARE(_swaps.size(), size_t(1));
        // The thread has ended: the session serves the immediate refresh again.
        worker->trigger_refresh();
        QCOMPARE(_swaps.size(), size_t(2));
    }

    void immediate_refresh_while_the_loop_hangs()
    {
        DataRefreshTiming timing = fast_timing();
        // A limit of 60 seconds keeps the held request from timing out while the immediate refresh
        // runs.
        timing.request_timeout = std::chrono::milliseconds(60000);
        timing.pause_slice = std::chrono::milliseconds(1000); // no second loop fetch before the stop
        // Holds one ticker request, the loop's first. The ticker of the immediate refresh comes
        // after it and is answered normally.
        _fake->stall_next_until_released("GET", ticker_path);
        auto worker = make_worker(api_config(), nullptr, timing);
        worker->start();
        // The loop's request has to be under way before the immediate refresh starts, or the
        // refresh itself would be the one held.
        QTRY_COMPARE_WITH_TIMEOUT(_fake->stalled_now(), 1, 10000);

        // The immediate refresh shares the worker's session with the loop's hanging request and is not held up
        // by it: it ends while that request still hangs.
        worker->trigger_refresh();

        QCOMPARE(_swaps.size(), size_t(1));
        QCOMPARE(_delivery_threads.at(0), QThread::currentThread());
        // The loop's request is still open, and the log check below shows that it was not ended as
        // a failure to make room for the other one.
        QCOMPARE(_fake->stalled_now(), 1);
        QVERIFY(!logged("公共API请求失败"));
        _fake->release_stalls();
        QTRY_COMPARE_WITH_TIMEOUT(_swaps.size(), size_t(2), 10000); // the loop's own fetch still delivers
        worker->stop();
        QVERIFY(worker->isFinished());
        QCoreApplication::processEvents();
        QCOMPARE(_swaps.size(), size_t(2));
    }

    void loop_without_api_key_sends_nothing()
    {
        DataRefreshTiming timing = fast_timing();
        // 150 ms is well below the idle_pause of 1000 ms, so a thread that slept through such a
        // pause would not have ended when stop() returns.
        timing.stop_wait = std::chrono::milliseconds(150);
        auto worker = make_worker(Json::object(), nullptr, timing);

        worker->start();
        // Waits until the thread is really running; otherwise this would test a stop before the
        // start, which has its own test.
        QTRY_VERIFY(logged("数据刷新线程启动"));
        worker->stop();

        QVERIFY(worker->isFinished());
        QVERIFY(_fake->requests().empty());
        QVERIFY(_swaps.empty() && _spots.empty());
    }

    // A stop requested before the thread runs must not be lost: start() does not clear it, so the
    // thread begins, logs its end and makes no request.
    void stop_before_start_is_kept()
    {
        auto worker = make_worker();

        worker->stop();
        worker->start();

        // wait() returns true once the thread has ended and false after 10 seconds, so a loop that
        // ignored the early stop fails here.
        QVERIFY(worker->wait(10000));
        QVERIFY(logged("数据刷新线程停止"));
        QVERIFY(_fake->requests().empty());
    }

    void stop_aborts_a_hanging_request_data()
    {
        QTest::addColumn<int>("stop_wait_ms");
        // The request may take 600 seconds and stop() waits 100 ms, so the thread can have ended
        // in time only if the request was aborted.
        QTest::newRow("short wait") << 100;
        // The window stops the worker on the GUI thread at a disconnect or a close: the request under way is
        // aborted at once, not after the stop's wait (here far longer than the suite may run).
        QTest::newRow("wait longer than the suite") << 600000;
    }
    void stop_aborts_a_hanging_request()
    {
        QFETCH(int, stop_wait_ms);
        DataRefreshTiming timing = fast_timing();
        timing.stop_wait = std::chrono::milliseconds(stop_wait_ms);
        // Keeps the request's own time limit out of play, so nothing but the stop can end it.
        timing.request_timeout = std::chrono::milliseconds(600000);
        _fake->stall_next_until_released("GET", ticker_path);
        auto worker = make_worker(api_config(), nullptr, timing);

        worker->start();
        // The request must be hanging before stop() is called, since the abort of a request under
        // way is what this test is about.
        QTRY_COMPARE_WITH_TIMEOUT(_fake->stalled_now(), 1, 10000);
        worker->stop();

        QVERIFY(worker->isFinished());
        // The aborted ticker is logged like any other failed public request, and the pass ends
        // there without a snapshot.
        QVERIFY(logged("公共API请求失败: "));
        QCoreApplication::processEvents();
        QVERIFY(_swaps.empty());
        // Once the thread has ended, the immediate refresh is served again.
        _fake->release_stalls();
        // The abort must not stick to the session: a refresh made after the thread has ended
        // completes normally.
        worker->trigger_refresh();
        QCOMPARE(_swaps.size(), size_t(1));
    }

    void loop_does_not_emit_a_failed_pass_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("inst_id");
        QTest::addColumn<QString>("warning");
        QTest::newRow("swap") << "SWAP"
                              << "BTC-USDT-SWAP"
                              << "合约数据获取失败，不发送信号 | _inst_id=BTC-USDT-SWAP | success=False";
        // This row fails through its malformed pair. The ticker error served below would not do,
        // because a spot pass goes on after it.
        QTest::newRow("spot") << "SPOT"
                              << "BTCUSDT"
                              << "现货数据获取失败，不发送信号 | _spot_inst_id=BTCUSDT";
    }
    void loop_does_not_emit_a_failed_pass()
    {
        QFETCH(QString, mode);
        QFETCH(QString, inst_id);
        QFETCH(QString, warning);
        serve(ticker_path, R"({"code":"51001","msg":"Instrument ID does not exist","data":[]})");
        auto worker = make_worker();
        worker->set_mode(mode.toStdString());
        // Both ids are set and the mode picks the one that is used, so one test body serves both
        // rows.
        worker->set_inst_id(inst_id.toStdString());
        worker->set_spot_inst_id(inst_id.toStdString());

        worker->start();
        // The loop goes on after a failed pass.
        QTRY_VERIFY_WITH_TIMEOUT(log_count(warning) >= 2, 10000);
        worker->stop();

        // Without this, a snapshot that was wrongly emitted could still be waiting in the queue
        // when the lists are checked.
        QCoreApplication::processEvents();
        QVERIFY(_swaps.empty() && _spots.empty());
    }
};

// Creates the application object whose event loop delivers the queued signals. The .moc file is
// included afterwards because a class with Q_OBJECT declared in a source file needs its generated
// code in the same file.
QTEST_MAIN(TestDataWorker)
#include "test_data_worker.moc"
