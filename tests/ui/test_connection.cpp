// The window's connection against the fake exchange: a connect's requests, forms and log in their order, refused
// and incomplete credentials, one attempt at a time, a disconnect or a close that overtakes an attempt, a
// failure after the panels were enabled, reconnect, the instrument lists, and the close order.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "core/session.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "exchange_fixture.h"
#include "i18n/language_manager.h"
#include "support/text_list.h"
#include "ui/shell/spawn.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/strategy_panel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Used both to choose which request the fake exchange holds back and to look up what it recorded,
// so the two cannot drift apart.
const char* const balance_path = "/api/v5/account/balance";
const char* const instruments_path = "/api/v5/public/instruments";

// Expected captions are read from the language table at run time, so a changed translation does
// not break the form comparisons.
QString text_of(const char* key)
{
    return LanguageManager::tr_text(key);
}

QString yes(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The header and the panels as the trader sees them, in one line.
QString form_of(MainWindow& w)
{
    int enabled = 0;
    // These are 14 buttons, the number written into connected_form, while the other two forms
    // expect 0. A button added here needs the 14 raised too. isEnabled is also false when a parent
    // widget is disabled, so a disabled panel counts as disabled buttons.
    for (QPushButton* button : { w.open_position_panel->open_long_btn, w.open_position_panel->open_short_btn,
             w.close_position_panel->close_long_btn, w.close_position_panel->close_short_btn,
             w.execution_panel->cancel_last_btn, w.execution_panel->cancel_all_btn, w.strategy_panel->execute_btn,
             w.spot_execution_panel->buy_btn, w.spot_execution_panel->sell_btn, w.spot_execution_panel->buy_all_btn,
             w.spot_execution_panel->sell_all_btn, w.spot_execution_panel->cancel_last_btn,
             w.spot_execution_panel->cancel_all_btn, w.spot_strategy_panel->execute_btn })
        enabled += button->isEnabled() ? 1 : 0;
    // The first arg call fills %1 to %6 in a single pass, and the later calls each take the lowest
    // markers left: %7, then %8 and %9.
    return QStringLiteral("%1 | %2 | %3 | connect %4 %5 | disconnect %6 | buttons %7 | states %8/%9")
        .arg(w.status_indicator->styleSheet(), w.env_label->text(), w.env_label->styleSheet(),
            yes(w.connect_btn->isEnabled()), w.connect_btn->text(), yes(w.disconnect_btn->isEnabled()))
        .arg(enabled)
        .arg(yes(w.state->is_connected), yes(w.spot_state->is_connected));
}

// Compared character by character with the label's style sheet, so even a changed space in the
// widget's style fails the form checks.
const QString grey_badge
    = QStringLiteral("background-color: #444; color: #aaa; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");
const QString blue_badge
    = QStringLiteral("background-color: #1e88e5; color: white; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");

// The order of fields here must mirror form_of exactly, because the tests compare the two as whole
// strings. The connect button is disabled and shows the status text in place of its usual caption.
QString connected_form()
{
    return QStringLiteral("color: #2ebd85; font-size: 16pt; | %1 | %2 | connect no %3 | disconnect yes | buttons 14 | "
                          "states yes/yes")
        .arg(text_of("labels.simulated"), blue_badge, text_of("status.connected"));
}

// The form after a disconnect the user asked for, and before any connect. It differs from
// failed_form only in the indicator colour, grey here and red there.
QString not_connected_form()
{
    return QStringLiteral("color: #666; font-size: 16pt; | %1 | %2 | connect yes %3 | disconnect no | buttons 0 | "
                          "states no/no")
        .arg(text_of("labels.not_connected"), grey_badge, text_of("buttons.connect"));
}

// After a failed attempt the connect button is enabled again with its usual caption, so the user
// can retry at once.
QString failed_form()
{
    return QStringLiteral("color: #f6465d; font-size: 16pt; | %1 | %2 | connect yes %3 | disconnect no | buttons 0 | "
                          "states no/no")
        .arg(text_of("labels.not_connected"), grey_badge, text_of("buttons.connect"));
}

// What the session holds, as "client,combo,spot_client,spot_combo,data,keyboard" flags.
QString held(Session& s)
{
    // An absent object gives a dash in its place, so "CMcmD-" means that everything but the
    // keyboard worker exists, and "------" that the session holds nothing.
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(s.okx_client() ? 'C' : '-')
        .arg(s.combo_manager() ? 'M' : '-')
        .arg(s.spot_client() ? 'c' : '-')
        .arg(s.spot_combo_manager() ? 'm' : '-')
        .arg(s.data_worker() ? 'D' : '-')
        .arg(s.keyboard_worker() ? 'K' : '-');
}

// The connection's own lines of the log, in their order.
QStringList connection_lines(const ExchangeFixture& fixture)
{
    // Prefixes and not whole messages, because several lines end in a count or an error text.
    // Lines that match none, such as those of the refresh thread, are left out, so their timing
    // cannot disturb the order being compared.
    static const QStringList prefixes { QStringLiteral("正在连接 API..."), QStringLiteral("已断开连接"),
        QStringLiteral("✅ 组合单管理器启动"), QStringLiteral("✅ 现货组合单管理器启动"),
        QStringLiteral("🛑 组合单管理器停止"), QStringLiteral("🛑 现货组合单管理器停止"),
        QStringLiteral("加载了 "), QStringLiteral("加载合约币种列表失败"), QStringLiteral("加载现货币种列表失败"),
        QStringLiteral("API 连接成功"), QStringLiteral("API 连接失败") };
    QStringList lines;
    for (const QString& message : fixture.log.messages())
        for (const QString& prefix : prefixes)
            if (message.startsWith(prefix)) {
                lines << message;
                // A message is added once, at its first matching prefix.
                break;
            }
    return lines;
}

// Starts a connect as the constructor's automatic connect does: a task on a later turn of the loop.
void start_connect(MainWindow& window)
{
    // The lambda is not a coroutine itself: it calls connect_api and hands its task on, so the
    // running coroutine does not depend on the lambda's captures. The window must outlive the
    // attempt or end it.
    spawn(&window, "connect_api", [&window] { return window.connect_api(); });
}

// A window whose spot instrument list fails in a way the list itself does not catch: the connect fails after the
// panels were enabled.
class FailingSpotListWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    QCoro::Task<> load_spot_instruments() override
    {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and rethrown where the caller awaits it, as a
        // failure inside a real load would be.
        throw std::runtime_error("spot list broke");
        co_return;
    }
};

} // namespace

// Each slot owns its fixture and declares it before the window, so the window is destroyed first,
// while the fake exchange, the log and the host still exist.
class TestConnection : public QObject {
    Q_OBJECT

private slots:
    // ---- connect ---------------------------------------------------------------------------------------------

    void connects_in_order()
    {
        ExchangeFixture fixture;
        // The swap list is held: the connection is then complete but for its lists and its hotkeys.
        fixture.fake.stall_next_until_released("GET", instruments_path, 1, "instType=SWAP");
        // Making a window with stored credentials starts the automatic connect, so a stall has to
        // be set up before this call.
        auto window = fixture.make_window();
        // One held request is the sign that the attempt has reached the swap list and is suspended
        // there, which makes the following checks independent of timing.
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; }));

        QCOMPARE(form_of(*window), connected_form());
        // Both clients, both order managers and the data worker are in place, while the keyboard
        // worker waits for the lists.
        QCOMPARE(held(window->session()), QStringLiteral("CMcmD-"));
        QVERIFY(window->session().data_worker()->isRunning());
        QVERIFY(fixture.hooks->empty());
        QVERIFY(!fixture.log.contains(QStringLiteral("API 连接成功")));

        fixture.fake.release_stalls();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));
        QCOMPARE(held(window->session()), QStringLiteral("CMcmDK"));
        // The success line does not prove that the hook is already installed, so that is waited
        // for separately.
        QVERIFY(fixture.wait_for([&] { return fixture.hooks->front()->is_installed(); }));
        QCOMPARE(form_of(*window), connected_form());
        QVERIFY(window->session().is_connected());
        // The disconnect line appears even on a first connect, because an attempt begins by
        // tearing down whatever went before. With nothing to stop, it is the only trace of that
        // step.
        QCOMPARE(connection_lines(fixture),
            texts({ "正在连接 API...", "已断开连接", "✅ 组合单管理器启动", "✅ 现货组合单管理器启动",
                "加载了 5 个 USDT 永续合约", "加载了 4 个 USDT 现货交易对", "API 连接成功" }));

        // Each line names the window's operation that wrote it.
        for (const CapturedRecord& record : fixture.log.records()) {
            // Messages are told apart by their counts, 4 for spot and 5 for swap, which come from
            // the fake's default lists. Changing those lists means changing these prefixes as
            // well.
            if (record.message.startsWith(QStringLiteral("加载了 4 个")))
                QVERIFY2(record.line.contains(QStringLiteral(":load_spot_instruments:")), qPrintable(record.line));
            else if (record.message.startsWith(QStringLiteral("加载了 5 个")))
                QVERIFY2(record.line.contains(QStringLiteral(":load_instruments:")), qPrintable(record.line));
            else if (record.message == QStringLiteral("API 连接成功"))
                QVERIFY2(record.line.contains(QStringLiteral(":connect_api:")), qPrintable(record.line));
        }

        // The credential check first, then the two lists; the swap list is signed, the spot list is not.
        QCOMPARE(fixture.client_requests(),
            texts({ "GET /api/v5/account/balance", "GET /api/v5/public/instruments?instType=SWAP",
                "GET /api/v5/public/instruments?instType=SPOT" }));
        const auto checks = fixture.fake.requests_to("GET", balance_path);
        // The credential check is found by its broker header and not by its position, so a balance
        // request without that header is not mistaken for it.
        const auto check = std::find_if(
            checks.begin(), checks.end(), [](const RecordedRequest& r) { return r.has_header("x-broker-id"); });
        QVERIFY(check != checks.end());
        QVERIFY(check->signature_valid);
        // An absent header becomes an empty string here, so it fails the comparison instead of
        // reading an empty optional.
        QCOMPARE(check->header("x-simulated-trading").value_or(""), std::string("1"));
        // Both lists share one path and differ only in the query. The request comparison above has
        // already shown that both were sent, so this loop cannot pass by finding nothing.
        for (const RecordedRequest& list : fixture.fake.requests_to("GET", instruments_path)) {
            if (list.query == "instType=SWAP")
                QVERIFY(list.signature_valid);
            if (list.query == "instType=SPOT")
                QVERIFY(!list.signed_request);
        }
        QVERIFY(fixture.host.boxes.empty());
    }

    void refused_credentials()
    {
        FakeCredentials wrong;
        // Only the secret differs, so the request is complete and does reach the exchange, which
        // then rejects its signature.
        wrong.secret_key = "not-the-secret";
        ExchangeFixture fixture(wrong);
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接失败: OKX API Error [50113]: Invalid Sign")));

        QCOMPARE(form_of(*window), failed_form());
        // Nothing of the attempt stays: no client acts on the exchange while the header says "not connected".
        QCOMPARE(held(window->session()), QStringLiteral("------"));
        // Exactly one box: the failure is reported to the user once, with the exchange's own error
        // text and no added prefix.
        QCOMPARE(fixture.host.boxes.size(), size_t(1));
        QCOMPARE(fixture.host.boxes[0].kind, QStringLiteral("critical"));
        QCOMPARE(fixture.host.boxes[0].title, text_of("messages.connection_failed"));
        QCOMPARE(fixture.host.boxes[0].text, QStringLiteral("OKX API Error [50113]: Invalid Sign"));
        // The client built for the check has to be closed as well as dropped, and this line is the
        // evidence.
        QVERIFY(fixture.log.contains(QStringLiteral("OKX REST客户端已关闭")));
        // The refused check ends the attempt, so neither instrument list is requested.
        QCOMPARE(fixture.client_requests(), texts({ "GET /api/v5/account/balance" }));
    }

    void incomplete_credentials_data()
    {
        QTest::addColumn<QString>("secret_key");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("missing");
        // A null QString becomes an empty std::string below, so an empty field counts as missing.
        // Each row leaves out one field, and the message must name that one.
        QTest::newRow("no secret") << QString() << QStringLiteral("test-passphrase") << QStringLiteral("secret_key");
        QTest::newRow("no passphrase") << QStringLiteral("test-secret-key") << QString()
                                       << QStringLiteral("passphrase");
    }
    // The attempt ends before any request, naming the missing field and no value.
    void incomplete_credentials()
    {
        QFETCH(QString, secret_key);
        QFETCH(QString, passphrase);
        QFETCH(QString, missing);
        FakeCredentials stored;
        stored.secret_key = secret_key.toStdString();
        stored.passphrase = passphrase.toStdString();
        ExchangeFixture fixture(stored);
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接失败: API 配置缺少 ") + missing));

        // The fields are tested before anything is sent, so the fake has no request on record at
        // all.
        QVERIFY(fixture.fake.requests().empty());
        QCOMPARE(form_of(*window), failed_form());
        QCOMPARE(held(window->session()), QStringLiteral("------"));
        QCOMPARE(fixture.host.boxes.size(), size_t(1));
        QCOMPARE(fixture.host.boxes[0].text, QStringLiteral("API 配置缺少 ") + missing);
    }

    // Without an API key the button opens the settings dialog; accepting it would not connect either.
    void no_api_key_opens_the_settings()
    {
        // With no stored credentials no automatic connect starts, and the window stays in its
        // not-connected form until the click.
        ExchangeFixture fixture(std::nullopt);
        auto window = fixture.make_window();
        window->connect_btn->click();
        QVERIFY(fixture.wait_for([&] { return !fixture.host.dialogs.isEmpty(); }));

        QCOMPARE(fixture.host.dialogs, texts({ "corvane::SettingsDialog" }));
        // The connect's first log line is absent, so the click went to the dialog without starting
        // an attempt.
        QVERIFY(!fixture.log.contains(QStringLiteral("正在连接 API...")));
        QCOMPARE(form_of(*window), not_connected_form());
        QVERIFY(fixture.fake.requests().empty());
    }

    // ---- one attempt at a time -------------------------------------------------------------------------------

    void second_connect_during_the_credential_check()
    {
        ExchangeFixture fixture;
        // Holding the balance reply keeps the first attempt suspended while the second one is
        // tried.
        fixture.fake.stall_next_until_released("GET", balance_path);
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; }));

        // The button waits with the attempt; a click on it, or another automatic connect, does nothing.
        QVERIFY(!window->connect_btn->isEnabled());
        QCOMPARE(window->connect_btn->text(), text_of("status.connecting"));
        // click() does nothing on a disabled button, so this covers the button alone. The
        // start_connect that follows goes past it and tests that connect_api itself turns away a
        // second attempt.
        window->connect_btn->click();
        start_connect(*window);
        // The spawned task runs on a later turn of the loop. These turns let it run while the
        // first attempt is still held; after the release it would no longer overlap.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        fixture.fake.release_stalls();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));

        // Each count is 1 although connect_api was entered twice: the second call left before
        // logging, building a manager or sending a request.
        QCOMPARE(fixture.count(QStringLiteral("正在连接 API...")), 1);
        QCOMPARE(fixture.count(QStringLiteral("✅ 组合单管理器启动")), 1);
        QCOMPARE(fixture.count(QStringLiteral("✅ 现货组合单管理器启动")), 1);
        QCOMPARE(fixture.hooks->size(), size_t(1)); // one hotkey worker: a chord never acts twice
        QCOMPARE(fixture.client_requests().count(QStringLiteral("GET /api/v5/account/balance")), 1);
    }

    // ---- overtaken attempts ------------------------------------------------------------------------------------

    void disconnect_during_the_instrument_list()
    {
        ExchangeFixture fixture;
        fixture.fake.stall_next_until_released("GET", instruments_path, 1, "instType=SWAP");
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; }));

        window->disconnect_btn->click();
        // The disconnect completes while the exchange still holds the swap request, so it does not
        // wait for the reply.
        QVERIFY(fixture.wait_for([&] { return window->connect_btn->isEnabled(); }));
        QCOMPARE(form_of(*window), not_connected_form());
        // Released only after the disconnect, so the attempt resumes in a session that has already
        // been emptied.
        fixture.fake.release_stalls();
        // The overtaken attempt ends at its next step: no spot list, no hotkey worker, nothing left running.
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 0; }));
        QVERIFY(fixture.wait_for_log(QStringLiteral("加载合约币种列表失败: the HTTP session is closed")));
        // The checks below are mostly about things that must not happen. These turns give a
        // wrongly continued attempt the time to show itself before they are made.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        QVERIFY(fixture.hooks->empty());
        QCOMPARE(held(window->session()), QStringLiteral("------"));
        QCOMPARE(form_of(*window), not_connected_form());
        QVERIFY(!fixture.log.contains(QStringLiteral("API 连接成功")));
        // Being overtaken is not a failure: the attempt ends without a failure line or a box, and
        // the header keeps the grey form instead of turning red.
        QVERIFY(!fixture.log.contains(QStringLiteral("API 连接失败")));
        // The spot loader would log this if it ran without a client, so its absence shows that the
        // loader was not called at all.
        QVERIFY(!fixture.log.contains(QStringLiteral("加载现货币种列表失败: 现货客户端未连接")));
        QVERIFY(!fixture.client_requests().contains(QStringLiteral("GET /api/v5/public/instruments?instType=SPOT")));
        QVERIFY(fixture.host.boxes.empty());
    }

    void ended_during_the_credential_check_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("window closed") << false;
        QTest::newRow("window destroyed") << true;
    }
    // A close (or the window's end) during a suspended connect ends it: no box, no thread started, and a reply
    // that comes afterwards resumes into nothing (AddressSanitizer would see it).
    void ended_during_the_credential_check()
    {
        QFETCH(bool, destroy);
        ExchangeFixture fixture;
        fixture.fake.stall_next_until_released("GET", balance_path);
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; }));

        if (destroy) {
            // Destroying the window leaves nothing to inspect, so the session check further down
            // is skipped in this row. After close() the object still exists, and its session must
            // be empty.
            window.reset();
        } else {
            window->close();
        }
        // Pending events are handled before the release, so that the reply arrives after the close
        // or the destruction has fully taken effect.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        fixture.fake.release_stalls();
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 0; }));
        // Lets the late reply travel through the loop before the checks that nothing came of it.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        if (window)
            QCOMPARE(held(window->session()), QStringLiteral("------"));
        QVERIFY(fixture.host.boxes.empty());
        QVERIFY(!fixture.log.contains(QStringLiteral("API 连接失败")));
        QVERIFY(!fixture.log.contains(QStringLiteral("✅ 组合单管理器启动")));
        QVERIFY(!fixture.log.contains(QStringLiteral("数据刷新线程启动")));
        QVERIFY(fixture.hooks->empty());
        // Destroys the window of the closed row here and runs the loop once more, so an event
        // still aimed at it would surface while the fixture is alive. In the destroyed row the
        // reset has no effect.
        window.reset();
        QCoreApplication::processEvents();
    }

    // The lists catch their own errors; one that escapes after the panels were enabled takes the whole
    // disconnect first, then the failed form.
    void failure_after_the_panels_were_enabled()
    {
        ExchangeFixture fixture;
        auto window = fixture.make_window<FailingSpotListWindow>();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接失败: spot list broke")));
        // The swap list had already loaded its 5 contracts when the spot list threw. The second
        // disconnect line belongs to the clean-up, and the failure line comes last, so the session
        // is empty by the time the error is shown.
        QCOMPARE(connection_lines(fixture),
            texts({ "正在连接 API...", "已断开连接", "✅ 组合单管理器启动", "✅ 现货组合单管理器启动",
                "加载了 5 个 USDT 永续合约", "🛑 组合单管理器停止", "🛑 现货组合单管理器停止",
                "已断开连接", "API 连接失败: spot list broke" }));
        QCOMPARE(form_of(*window), failed_form());
        QCOMPARE(held(window->session()), QStringLiteral("------"));
        // No hotkey hook was ever made, because the keyboard worker starts only after both lists.
        QVERIFY(fixture.hooks->empty());
        QCOMPARE(fixture.host.boxes.size(), size_t(1));
    }

    // ---- the lists -------------------------------------------------------------------------------------------

    void instrument_lists_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("swap");
        QTest::addColumn<QString>("spot");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");
        // Five swap ids, of which BTC-USD-SWAP is not quoted in USDT, so 4 remain, and they are
        // deliberately out of order to show the sorting.
        const QString ids = QStringLiteral("BTC-USDT-SWAP,ZEC-USDT-SWAP,BTC-USD-SWAP,ADA-USDT-SWAP,ETH-USDT-SWAP");
        // Of the five spot pairs, BTC-USDC and ETH-BTC are dropped and 3 remain; USDC-USDT stays
        // because the quote currency decides. The box shows three starred instruments first, then
        // a separator and the remaining ids without repeating a starred one. SOL is starred
        // although the exchange does not list it.
        QTest::newRow("swap mode: quoted in USDT, sorted")
            << QString() << ids << QStringLiteral("ETH-USDT,BTC-USDC,USDC-USDT,ETH-BTC,BTC-USDT")
            << texts({ "swap_list=ADA-USDT-SWAP,BTC-USDT-SWAP,ETH-USDT-SWAP,ZEC-USDT-SWAP",
                   "spot_list=BTC-USDT,ETH-USDT,USDC-USDT", "shown_inst=BTC-USDT-SWAP",
                   "combo=★ BTC-USDT-SWAP|★ ETH-USDT-SWAP|★ SOL-USDT-SWAP|──────────|ADA-USDT-SWAP|ZEC-USDT-SWAP" })
            << texts({ "加载了 4 个 USDT 永续合约", "加载了 3 个 USDT 现货交易对" });
        // Two lists are loaded whatever the mode, but the box is filled from the spot one:
        // BTC-USDT is already starred, so only USDC-USDT follows the separator.
        QTest::newRow("spot mode: the swap list is stored, the panel shows the spot one")
            << QStringLiteral(R"({"current_mode": "SPOT", "spot_trading": {"inst_id": "USDC-USDT"}})") << ids
            << QStringLiteral("BTC-USDT,USDC-USDT")
            << texts({ "swap_list=ADA-USDT-SWAP,BTC-USDT-SWAP,ETH-USDT-SWAP,ZEC-USDT-SWAP", "swap_inst=BTC-USDT-SWAP",
                   "spot_inst=USDC-USDT", "shown_inst=USDC-USDT",
                   "combo=★ BTC-USDT|★ ETH-USDT|★ SOL-USDT|──────────|USDC-USDT" })
            << texts({ "加载了 4 个 USDT 永续合约", "加载了 2 个 USDT 现货交易对" });
        // An empty list is a valid answer and not an error: it is logged with a count of 0, and
        // the box keeps its starred entries and the separator.
        QTest::newRow("empty lists") << QString() << QString() << QString()
                                     << texts({ "swap_list=", "spot_list=",
                                            "combo=★ BTC-USDT-SWAP|★ ETH-USDT-SWAP|★ SOL-USDT-SWAP|──────────" })
                                     << texts({ "加载了 0 个 USDT 永续合约", "加载了 0 个 USDT 现货交易对" });
        // A delisted instrument is not selected: the mode keeps it, and no instrument change runs.
        QTest::newRow("the current instrument is not listed")
            << QStringLiteral(R"({"trading": {"inst_id": "LUNA-USDT-SWAP"}})") << ids << QStringLiteral("BTC-USDT")
            << texts({ "swap_inst=LUNA-USDT-SWAP", "file_swap_inst=LUNA-USDT-SWAP" })
            << texts({ "加载了 4 个 USDT 永续合约", "加载了 1 个 USDT 现货交易对" });
        // One bad record discards the whole swap list, including the valid BTC-USDT-SWAP before
        // it, while the spot list still loads its one pair.
        QTest::newRow("a record without an id fails its list only")
            << QString() << QStringLiteral("BTC-USDT-SWAP,<none>") << QStringLiteral("BTC-USDT")
            << texts({ "swap_list=", "spot_list=BTC-USDT" })
            << texts({ "加载合约币种列表失败: instrument record without instId", "加载了 1 个 USDT 现货交易对" });
    }
    void instrument_lists()
    {
        QFETCH(QString, prefs);
        QFETCH(QString, swap);
        QFETCH(QString, spot);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);
        ExchangeFixture fixture;
        const auto records = [](const QString& list) {
            Json records = Json::array();
            for (const QString& id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
                records.push_back(id == QLatin1String("<none>") ? Json { { "instType", "SWAP" } }
                                                                : Json { { "instId", id.toStdString() } });
            return records;
        };
        // The lists and the preferences must be in place before the window is made, since the
        // window reads them as it starts and connects.
        fixture.fake.set_instruments("SWAP", records(swap));
        fixture.fake.set_instruments("SPOT", records(spot));
        if (!prefs.isEmpty())
            fixture.write_prefs(prefs.toUtf8());
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));

        QStringList window_keys;
        for (const QString& item : expected) {
            // The key is the text before the first equals sign, and the wanted value is everything
            // after it, so "swap_list=" asks for an empty list.
            const QString key = item.section(QLatin1Char('='), 0, 0);
            const QString want = item.section(QLatin1Char('='), 1);
            QString got;
            if (key == QLatin1String("swap_list"))
                got = window->all_instruments().join(QLatin1Char(','));
            else if (key == QLatin1String("spot_list"))
                got = window->all_spot_instruments().join(QLatin1Char(','));
            else
                got = observe(*window, fixture, key);
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: expected \"%2\", got \"%3\"").arg(key, want, got)));
        }
        QStringList lists;
        // The shared prefix picks out both the count lines and the list failures, so a row can
        // expect either in the same column.
        for (const QString& line : connection_lines(fixture))
            if (line.startsWith(QStringLiteral("加载")))
                lists << line;
        QCOMPARE(lists, logged);
        // A list that fails leaves the connection up.
        QCOMPARE(form_of(*window), connected_form());
        QCOMPARE(held(window->session()), QStringLiteral("CMcmDK"));
    }

    // ---- reconnect, disconnect, close ------------------------------------------------------------------------

    // A connect while connected stops and closes every earlier object before it builds the new ones.
    void reconnect()
    {
        ExchangeFixture fixture;
        auto window = fixture.make_window();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));
        // Weak pointers let the test follow the old objects without keeping them alive; a shared
        // pointer here would hide whether the session let go of them.
        const std::weak_ptr<KeyboardWorker> old_keyboard = window->session().keyboard_worker();
        const std::weak_ptr<DataRefreshWorker> old_data = window->session().data_worker();
        const std::weak_ptr<ComboOrderManagerV2> old_manager = window->session().combo_manager();
        // Without this the wait below would be met at once by the success line of the first
        // connect.
        fixture.log.clear();

        // The connect button is disabled while connected, so the second connect is started
        // directly.
        start_connect(*window);
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));

        const QStringList lines = connection_lines(fixture);
        // Compared with a first connect, the stop lines of both managers now stand before the
        // disconnect line, and all of them before the new managers start.
        QCOMPARE(lines,
            texts({ "正在连接 API...", "🛑 组合单管理器停止", "🛑 现货组合单管理器停止",
                "已断开连接", "✅ 组合单管理器启动", "✅ 现货组合单管理器启动", "加载了 5 个 USDT 永续合约",
                "加载了 4 个 USDT 现货交易对", "API 连接成功" }));
        const QStringList all = fixture.log.messages();
        const auto first = [&all](const char* message) { return all.indexOf(QString::fromUtf8(message)); };
        // indexOf gives -1 for a line that is absent, which would count as earlier than
        // everything, so presence is tested along with the order.
        QVERIFY(first("数据刷新线程停止") >= 0 && first("数据刷新线程停止") < first("✅ 组合单管理器启动"));
        QVERIFY(first("OKX REST客户端已关闭") >= 0 && first("OKX REST客户端已关闭") < first("✅ 组合单管理器启动"));
        QVERIFY(first("OKX 现货 REST客户端已关闭") < first("✅ 组合单管理器启动"));
        // One hook per connect: the first has been removed, so a key chord reaches only the worker
        // of the new connection.
        QCOMPARE(fixture.hooks->size(), size_t(2));
        QVERIFY(!fixture.hooks->front()->is_installed());
        // Either outcome is accepted: the old worker may be destroyed already, or still be held
        // somewhere, but then its thread must have ended.
        QVERIFY(old_keyboard.expired() || old_keyboard.lock()->isFinished());
        QVERIFY(old_data.expired() || old_data.lock()->isFinished());
        QVERIFY(old_manager.expired() || old_manager.lock() != window->session().combo_manager());
        QCOMPARE(form_of(*window), connected_form());
    }

    void disconnect_or_close_data()
    {
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("connected");
        QTest::newRow("disconnect") << false << true;
        QTest::newRow("disconnect, nothing connected") << false << false;
        QTest::newRow("close") << true << true;
        QTest::newRow("close, never connected") << true << false;
    }
    // Both stop in the same order.  A disconnect shows the not-connected form; a close leaves the header alone,
    // writes the preferences before anything stops and closes the clients at once, not by a task that an ending
    // loop might never run.
    void disconnect_or_close()
    {
        QFETCH(bool, close);
        QFETCH(bool, connected);
        // Without credentials no connect starts, which gives the rows where there is nothing to
        // stop.
        ExchangeFixture fixture(connected ? std::optional<FakeCredentials>(FakeCredentials {}) : std::nullopt);
        auto window = fixture.make_window();
        if (connected)
            QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));
        fixture.log.clear();

        // Declared outside the branch so that the task object lives to the end of the slot and not
        // just to the end of the else block.
        QCoro::Task<> disconnecting;
        if (close) {
            // No turn of the loop comes between this call and the reading of the log, so
            // everything checked for a close must have happened inside close() itself.
            window->close();
        } else {
            disconnecting = window->disconnect_api();
            QVERIFY(fixture.wait_for_log(QStringLiteral("已断开连接")));
        }

        const QStringList all = fixture.log.messages();
        static const QStringList stops { QStringLiteral("数据刷新线程停止"),
            QStringLiteral("🛑 组合单管理器停止"), QStringLiteral("🛑 现货组合单管理器停止"),
            QStringLiteral("OKX REST客户端已关闭"), QStringLiteral("OKX 现货 REST客户端已关闭") };
        // Starts below every valid index, so the first stop line may be at position 0. Each later
        // one must lie strictly after the one before it, which fixes the order refresh thread,
        // managers, clients.
        qsizetype previous = -1;
        for (const QString& stop : stops) {
            // Works in both directions: every stop line must be there when connected, and none
            // when there was nothing to stop.
            QCOMPARE(all.contains(stop), connected);
            if (connected) {
                QVERIFY2(all.indexOf(stop) > previous, qPrintable(stop));
                previous = all.indexOf(stop);
            }
        }
        // Only a completed connect has made a hook, so front() is read in the connected rows
        // alone.
        if (connected)
            QVERIFY(!fixture.hooks->front()->is_installed());
        QCOMPARE(held(window->session()), QStringLiteral("------"));
        QVERIFY(!window->session().is_connected());
        if (close) {
            // Preferences are saved on a close even if the window never connected.
            QVERIFY(all.contains(QStringLiteral("偏好已保存")));
            QVERIFY(fixture.read_prefs() != "<none>");
            if (connected)
                QVERIFY(all.indexOf(QStringLiteral("偏好已保存")) < all.indexOf(stops.front()));
            // A close does not log the disconnect line, which is how the log tells it from a
            // disconnect.
            QVERIFY(!all.contains(QStringLiteral("已断开连接")));
        } else {
            QCOMPARE(form_of(*window), not_connected_form());
        }
    }
};

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
