// The margin-mode toggle and the leverage dialog of the connected window against the fake exchange: what the
// toggle changes and the immediate refresh that follows it, the bodies of the cross and isolated leverage calls
// in field order, a refused second call, and an instrument change while the dialog is open or a call is out.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <atomic>

#include "core/session.h"
#include "core/trade_state.h"
#include "exchange_fixture.h"
#include "support/text_list.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/leverage_dialog.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const char* const set_leverage_path = "/api/v5/account/set-leverage";
const char* const ticker_path = "/api/v5/market/ticker";
const char* const leverage_info_path = "/api/v5/account/leverage-info";

// Makes a window and waits until the log reports the connection. Returns null if that message does
// not come, so callers check the pointer before using it. The tests declare the fixture first,
// which means the window is destroyed before it.
std::unique_ptr<MainWindow> connected_window(ExchangeFixture& fixture)
{
    auto window = fixture.make_window();
    if (!fixture.wait_for_log(QStringLiteral("API 连接成功")))
        return nullptr;
    return window;
}

// Holds the data-refresh loop inside its next pass, so that every further swap fetch comes from the window's
// immediate refresh on the GUI thread.
bool hold_the_loop(ExchangeFixture& fixture)
{
    // Armed first, then waited for: once one request is stalled, the loop is known to be stuck in
    // its pass. It stays there until release_stalls, so ticker counts taken in between are not
    // disturbed by it.
    fixture.fake.stall_next_until_released("GET", ticker_path);
    return fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; });
}

// Keeps the raw text instead of parsed JSON, so a comparison also covers the order of the fields,
// and the order of the list shows that the long side is sent before the short side.
QStringList bodies(const ExchangeFixture& fixture)
{
    QStringList list;
    for (const RecordedRequest& request : fixture.fake.requests_to("POST", set_leverage_path))
        list << QString::fromStdString(request.body);
    return list;
}

// Plays the leverage dialog: fills its fields ("20" in cross, "10/5" in isolated), runs `meanwhile`, then
// confirms (or cancels with an empty text).
std::function<int(QDialog&)> answer_leverage(const QString& levers, std::function<void()> meanwhile = {})
{
    // Both values are captured by copy because the returned function runs after answer_leverage
    // has ended. Whatever `meanwhile` itself captures by reference must still be alive when the
    // dialog opens.
    return [levers, meanwhile](QDialog& dialog) {
        // A cast to a reference throws if another kind of dialog was opened, so a wrong dialog
        // cannot pass unnoticed.
        auto& leverage = dynamic_cast<LeverageDialog&>(dialog);
        // "20" gives one value, "10/5" gives "10" and "5", and an empty text gives one empty
        // value. value() returns an empty text for an index that is missing.
        const QStringList values = levers.split(QLatin1Char('/'));
        // The fields a dialog lacks are null, and only existing ones are filled. That lets one
        // helper serve the single field of cross and the pair of isolated.
        if (leverage.lever_input)
            leverage.lever_input->setText(values.value(0));
        if (leverage.long_lever_input) {
            leverage.long_lever_input->setText(values.value(0));
            leverage.short_lever_input->setText(values.value(1));
        }
        // Runs between filling and confirming, so its effects happen while the dialog is still
        // open with the levers already entered.
        if (meanwhile)
            meanwhile();
        const QString button = levers.isEmpty() ? QStringLiteral("取消") : QStringLiteral("确认");
        for (QPushButton* candidate : leverage.findChildren<QPushButton*>())
            if (candidate->text() == button) {
                candidate->click();
                break;
            }
        // The value is the same after a cancel. What sets the cancelled case apart is the button
        // clicked and the empty fields, not this result.
        return int(QDialog::Accepted);
    };
}

} // namespace

// Each slot builds its own fixture, so recorded requests, statuses and stalls do not carry over
// from one test to the next.
class TestMarginLeverage : public QObject {
    Q_OBJECT

private slots:
    void not_in_spot_mode()
    {
        ExchangeFixture fixture;
        auto window = connected_window(fixture);
        QVERIFY(window);
        window->mode_tab->setCurrentIndex(1);
        // Drops what connecting and switching the tab reported, so that an empty list below speaks
        // for the two clicks alone.
        fixture.host.statuses.clear();

        window->on_margin_mode_clicked();
        window->on_leverage_clicked();
        // Delivers whatever the clicks may have queued; without it the checks could pass merely
        // because the work had not run yet.
        QCoreApplication::processEvents();

        QVERIFY(fixture.host.statuses.isEmpty());
        QVERIFY(fixture.host.dialogs.isEmpty());
        QCOMPARE(window->state->user_selected_margin_mode(), std::string("cross"));
        QCOMPARE(window->context_panel->get_margin_mode(), QStringLiteral("cross"));
    }

    void not_connected()
    {
        ExchangeFixture fixture(std::nullopt);
        auto window = fixture.make_window();
        fixture.host.statuses.clear();

        window->on_margin_mode_clicked();
        window->on_leverage_clicked();
        QCoreApplication::processEvents();

        QCOMPARE(fixture.host.statuses, texts({ "请先连接 API|3000", "请先连接 API|3000" }));
        QVERIFY(fixture.host.dialogs.isEmpty());
        QCOMPARE(window->state->user_selected_margin_mode(), std::string("cross"));
        // The state holds the user's choice and the mode in use separately; neither may move when
        // the action is turned down.
        QCOMPARE(window->state->margin_mode, std::string("cross"));
    }

    // The toggle changes the program's choice only (nothing is sent to switch it) and refreshes at once, with
    // the new mode.
    void toggle()
    {
        ExchangeFixture fixture;
        auto window = connected_window(fixture);
        QVERIFY(window);
        QVERIFY(hold_the_loop(fixture));
        // Counts the leverage queries that carry the isolated mode. A request without the
        // parameter yields an empty optional and is not counted.
        const auto isolated_queries = [&] {
            int n = 0;
            for (const RecordedRequest& request : fixture.fake.requests_to("GET", leverage_info_path))
                n += request.param("mgnMode") == std::optional<std::string>("isolated") ? 1 : 0;
            return n;
        };
        // The window starts in cross, so no isolated query exists yet and the later count of 1
        // belongs to the toggle.
        QCOMPARE(isolated_queries(), 0);
        fixture.log.clear();

        window->on_margin_mode_clicked();

        // Checked straight after the click, with the log cleared just before, so the toggle logs
        // exactly this one line during the call itself.
        QCOMPARE(fixture.log.messages(), texts({ "切换保证金模式: cross -> isolated" }));
        QCOMPARE(window->state->user_selected_margin_mode(), std::string("isolated"));
        QCOMPARE(window->state->margin_mode, std::string("isolated"));
        QCOMPARE(window->context_panel->get_margin_mode(), QStringLiteral("isolated"));
        // The refresh completes later, so the test waits for it. With the loop held, the one
        // isolated query can come only from the immediate refresh.
        QVERIFY(fixture.wait_for([&] { return isolated_queries() == 1; }));
        QVERIFY(fixture.fake.requests_to("POST", set_leverage_path).empty());
        QVERIFY(!fixture.log.contains(QStringLiteral("偏好已保存")));

        // Any mode but "cross" toggles to "cross".
        window->state->set_user_selected_margin_mode("portfolio");
        window->on_margin_mode_clicked();
        QCOMPARE(window->state->user_selected_margin_mode(), std::string("cross"));
        QCOMPARE(window->context_panel->get_margin_mode(), QStringLiteral("cross"));
        QVERIFY(fixture.log.contains(QStringLiteral("切换保证金模式: portfolio -> cross")));
        // Lets the held pass of the loop go on before the window and the fixture are destroyed.
        fixture.fake.release_stalls();
    }

    // A status is recorded as its text, a bar and a number. An empty status means that none is
    // expected, and "refreshed" tells whether one more ticker request has to follow.
    void leverage_data()
    {
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QString>("levers");
        QTest::addColumn<bool>("refuse_second");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("cross") << "cross"
                               << "20" << false
                               << texts({ R"({"lever":"20","mgnMode":"cross","instId":"BTC-USDT-SWAP"})" })
                               << "已设置全仓杠杆: 20x|2000" << true;
        QTest::newRow("isolated")
            << "isolated"
            << "10/5" << false
            << texts({ R"({"lever":"10","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"long"})",
                   R"({"lever":"5","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"short"})" })
            << "已设置逐仓杠杆: 多 10x / 空 5x|2000" << true;
        // The long side stays changed on the exchange; nothing refreshes after a failure.
        QTest::newRow("isolated, the short side refused")
            << "isolated"
            << "10/5" << true
            << texts({ R"({"lever":"10","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"long"})",
                   R"({"lever":"5","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"short"})" })
            << "设置杠杆失败: OKX API Error [59669]: Cancel cross-margin TP/SL orders first|3000" << false;
        // Empty levers make answer_leverage press the cancel button: the dialog is opened, but no
        // request and no status follow.
        QTest::newRow("cancelled") << "cross" << QString() << false << QStringList {} << QString() << false;
    }
    void leverage()
    {
        QFETCH(QString, margin_mode);
        QFETCH(QString, levers);
        QFETCH(bool, refuse_second);
        QFETCH(QStringList, sent);
        QFETCH(QString, status);
        QFETCH(bool, refreshed);
        ExchangeFixture fixture;
        if (refuse_second) {
            // The handler outlives this block, so the counter is shared through a captured
            // pointer; a reference to a local would dangle.
            auto calls = std::make_shared<std::atomic<int>>(0);
            fixture.fake.set_handler("POST", set_leverage_path, [calls](const RecordedRequest&) {
                // The first call, the long side, raises the counter to 1 and succeeds. The second,
                // the short side, finds 2 and gets the error code with empty data.
                if (++*calls == 1)
                    return FakeReply::envelope(Json::array({ Json { { "lever", "10" } } }));
                return FakeReply::envelope(Json::array(), "59669", "Cancel cross-margin TP/SL orders first");
            });
        }
        auto window = connected_window(fixture);
        QVERIFY(window);
        // The toggle is bypassed here, so the state and the panel are both set by hand to keep
        // them in agreement.
        window->state->set_user_selected_margin_mode(margin_mode.toStdString());
        window->context_panel->set_margin_mode(margin_mode);
        QVERIFY(hold_the_loop(fixture));
        // Taken after the loop is held, so from here the count grows by 1 after a success and by 0
        // after a refusal or a cancel.
        const size_t tickers = fixture.fake.request_count("GET", ticker_path);
        fixture.host.statuses.clear();
        // Must be in place before the click, because the dialog is opened and answered inside
        // on_leverage_clicked.
        fixture.host.answer = answer_leverage(levers);

        window->on_leverage_clicked();
        // The calls finish after the click returns, and the status marks their end. A cancel gives
        // no such mark, so there the pending events are simply processed.
        if (!status.isEmpty())
            QVERIFY(fixture.wait_for([&] { return fixture.host.statuses.contains(status); }));
        else
            QCoreApplication::processEvents();

        QCOMPARE(fixture.host.dialogs, texts({ "corvane::LeverageDialog" }));
        // In the refused row both bodies are expected: the short side was sent and then turned
        // down.
        QCOMPARE(bodies(fixture), sent);
        QCOMPARE(fixture.host.statuses, status.isEmpty() ? QStringList {} : QStringList { status });
        // The immediate refresh ran within the task, right after the status.
        QCOMPARE(fixture.fake.request_count("GET", ticker_path), tickers + (refreshed ? 1 : 0));
        // The error log holds the status text without the part after the bar, so section cuts
        // "...first|3000" down to "...first".
        if (status.startsWith(QStringLiteral("设置杠杆失败")))
            QVERIFY(fixture.log.messages(spdlog::level::err).contains(status.section(QLatin1Char('|'), 0, 0)));
        QCOMPARE(window->context_panel->get_margin_mode(), margin_mode);
        fixture.fake.release_stalls();
    }

    // The instrument is the one the dialog opened for: a "switch_instrument" hotkey while it is open, or an
    // instrument change while the first call is out, moves no leverage to another instrument.
    void instrument_changes_meanwhile()
    {
        ExchangeFixture fixture;
        auto window = connected_window(fixture);
        QVERIFY(window);
        window->state->set_user_selected_margin_mode("isolated");
        window->context_panel->set_margin_mode(QStringLiteral("isolated"));
        // Holds the long-side call, which opens a gap before the short-side call in which the
        // instrument can change again.
        fixture.fake.stall_next_until_released("POST", set_leverage_path);
        fixture.host.answer = answer_leverage(
            QStringLiteral("10/5"), [&] { window->on_hotkey_action(QStringLiteral("switch_instrument")); });

        window->on_leverage_clicked();
        // The dialog was answered within the click, so the hotkey has already moved the window
        // from BTC to ETH here.
        QCOMPARE(window->state->inst_id, std::string("ETH-USDT-SWAP"));
        // The refresh loop is not held in this test, so the one stalled request is the leverage
        // call. Switching before it is out would not test the gap between the two calls.
        QVERIFY(fixture.wait_for([&] { return fixture.fake.stalled_now() == 1; }));
        window->switch_to_next_favorite();
        QCOMPARE(window->state->inst_id, std::string("SOL-USDT-SWAP"));
        fixture.fake.release_stalls();
        QVERIFY(fixture.wait_for(
            [&] { return fixture.host.statuses.contains(QStringLiteral("已设置逐仓杠杆: 多 10x / 空 5x|2000")); }));

        // Both bodies name BTC although the window showed ETH when the first call was held and SOL
        // when the second one followed.
        QCOMPARE(bodies(fixture),
            texts({ R"({"lever":"10","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"long"})",
                R"({"lever":"5","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"short"})" }));
    }
};

QTEST_MAIN(TestMarginLeverage)
#include "test_margin_leverage.moc"
