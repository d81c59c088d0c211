// Hotkeys as clicks: every action of both modes presses its button (a real click, at once, then shown pressed),
// whose signal starts the action; a disabled button, an action of the other mode or an unknown one only warns;
// "hedge" only in swap mode; "switch_instrument" and "disconnect" in both.  A button disabled right after the
// press is not clicked again.

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "support/text_list.h"
#include "ui/shell/connection_flow.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Every button a hotkey may press, by its object name ("spot:" for the spot tab's).
std::vector<std::pair<QString, QAbstractButton*>> pressable(MainWindow& w)
{
    return { { QStringLiteral("open_long_btn"), w.open_position_panel->open_long_btn },
        { QStringLiteral("open_short_btn"), w.open_position_panel->open_short_btn },
        { QStringLiteral("close_long_btn"), w.close_position_panel->close_long_btn },
        { QStringLiteral("close_short_btn"), w.close_position_panel->close_short_btn },
        { QStringLiteral("cancel_last_btn"), w.execution_panel->cancel_last_btn },
        { QStringLiteral("cancel_all_btn"), w.execution_panel->cancel_all_btn },
        { QStringLiteral("execute_btn"), w.strategy_panel->execute_btn },
        { QStringLiteral("exec_btn"), w.hedge_panel->exec_btn },
        { QStringLiteral("spot:buy_btn"), w.spot_execution_panel->buy_btn },
        { QStringLiteral("spot:sell_btn"), w.spot_execution_panel->sell_btn },
        { QStringLiteral("spot:buy_all_btn"), w.spot_execution_panel->buy_all_btn },
        { QStringLiteral("spot:sell_all_btn"), w.spot_execution_panel->sell_all_btn },
        { QStringLiteral("spot:cancel_last_btn"), w.spot_execution_panel->cancel_last_btn },
        { QStringLiteral("spot:cancel_all_btn"), w.spot_execution_panel->cancel_all_btn },
        { QStringLiteral("spot:execute_btn"), w.spot_strategy_panel->execute_btn } };
}

// The clicked signals of every pressable button.
struct ClickSpies {
    explicit ClickSpies(MainWindow& w)
    {
        for (const auto& [name, button] : pressable(w))
            spies.emplace_back(name, std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
    }
    QStringList clicked() const
    {
        QStringList names;
        for (const auto& [name, spy] : spies)
            for (qsizetype i = 0; i < spy->count(); ++i)
                names << name;
        return names;
    }
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
};

// Runs the loop until the click has landed (seconds, however busy the machine).
bool wait_for_click(const ClickSpies& spies)
{
    return QTest::qWaitFor([&] { return !spies.clicked().isEmpty(); }, 5000);
}

// Runs the loop well past the pressed look's 100 ms; true when nothing was clicked meanwhile.
bool no_click(const ClickSpies& spies)
{
    return !QTest::qWaitFor([&] { return !spies.clicked().isEmpty(); }, 600);
}

} // namespace

class TestHotkeyDispatch : public QObject {
    Q_OBJECT

private slots:
    void dispatch_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("connected"); // the six trading panels enabled
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("clicked"); // the button pressed, empty: none
        QTest::addColumn<QString>("call"); // what the click started in the window
        QTest::addColumn<QString>("logged");

        const auto row = [](const char* name, int tab, bool connected, const char* action, const char* clicked,
                             const char* call, const char* logged) {
            QTest::newRow(name) << tab << connected << QString::fromUtf8(action) << QString::fromUtf8(clicked)
                                << QString::fromUtf8(call) << QString::fromUtf8(logged);
        };
        row("open_long", 0, true, "open_long", "open_long_btn", "place_order(buy,long)",
            "info 热键触发: open_long (模式: SWAP)");
        row("open_short", 0, true, "open_short", "open_short_btn", "place_order(sell,short)",
            "info 热键触发: open_short (模式: SWAP)");
        row("close_long", 0, true, "close_long", "close_long_btn", "_on_close_long_clicked()",
            "info 热键触发: close_long (模式: SWAP)");
        row("close_short", 0, true, "close_short", "close_short_btn", "_on_close_short_clicked()",
            "info 热键触发: close_short (模式: SWAP)");
        row("cancel_last", 0, true, "cancel_last", "cancel_last_btn", "cancel_last_order()",
            "info 热键触发: cancel_last (模式: SWAP)");
        row("cancel_all", 0, true, "cancel_all", "cancel_all_btn", "cancel_all_orders()",
            "info 热键触发: cancel_all (模式: SWAP)");
        row("execute_combo", 0, true, "execute_combo", "execute_btn", "execute_strategy(oco,0,0)",
            "info 热键触发: execute_combo (模式: SWAP)");
        row("hedge", 0, true, "hedge", "exec_btn", "on_hedge_execute(long,100)",
            "info 热键触发对冲: 使用面板当前设置 (模式: SWAP)");
        // The window never disables the hedge button: it works unconnected too.
        row("hedge, not connected", 0, false, "hedge", "exec_btn", "on_hedge_execute(long,100)",
            "info 热键触发对冲: 使用面板当前设置 (模式: SWAP)");
        row("spot buy", 1, true, "buy", "spot:buy_btn", "spot_buy()", "info 热键触发: buy (模式: SPOT)");
        row("spot sell", 1, true, "sell", "spot:sell_btn", "spot_sell()", "info 热键触发: sell (模式: SPOT)");
        row("spot sell_all", 1, true, "sell_all", "spot:sell_all_btn", "spot_sell_all()",
            "info 热键触发: sell_all (模式: SPOT)");
        row("spot buy_all", 1, true, "buy_all", "spot:buy_all_btn", "spot_buy_all()",
            "info 热键触发: buy_all (模式: SPOT)");
        row("spot cancel_last", 1, true, "cancel_last", "spot:cancel_last_btn", "spot_cancel_last_order()",
            "info 热键触发: cancel_last (模式: SPOT)");
        row("spot cancel_all", 1, true, "cancel_all", "spot:cancel_all_btn", "spot_cancel_all_orders()",
            "info 热键触发: cancel_all (模式: SPOT)");
        row("spot execute_combo", 1, true, "execute_combo", "spot:execute_btn", "spot_execute_strategy(oco,0,0)",
            "info 热键触发: execute_combo (模式: SPOT)");
        row("disabled button", 0, false, "open_long", "", "", "warn 热键操作无效或按钮被禁用: open_long (模式: SWAP)");
        row("spot, disabled button", 1, false, "buy", "", "", "warn 热键操作无效或按钮被禁用: buy (模式: SPOT)");
        row("the other mode's action", 0, true, "buy", "", "", "warn 热键操作无效或按钮被禁用: buy (模式: SWAP)");
        row("spot, a swap action", 1, true, "open_long", "", "",
            "warn 热键操作无效或按钮被禁用: open_long (模式: SPOT)");
        row("hedge in spot mode", 1, true, "hedge", "", "", "warn 对冲功能只在合约模式下有效 (当前模式: SPOT)");
        row("unknown action", 0, true, "launch", "", "", "warn 热键操作无效或按钮被禁用: launch (模式: SWAP)");
        row("disconnect", 0, true, "disconnect", "", "disconnect_api()", "info 热键触发断开连接");
        row("spot disconnect", 1, true, "disconnect", "", "disconnect_api()", "info 热键触发断开连接");
    }
    void dispatch()
    {
        QFETCH(int, tab);
        QFETCH(bool, connected);
        QFETCH(QString, action);
        QFETCH(QString, clicked);
        QFETCH(QString, call);
        QFETCH(QString, logged);
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        window->mode_tab->setCurrentIndex(tab);
        set_trading_panels_enabled(*window, connected);
        ClickSpies spies(*window);
        fixture.log.clear();

        window->on_hotkey_action(action);

        // The log line comes with the press, before the click lands.
        QStringList lines;
        for (const CapturedRecord& record : fixture.log.records())
            if (record.level == spdlog::level::info || record.level == spdlog::level::warn)
                lines << QString::fromLatin1(record.level == spdlog::level::info ? "info " : "warn ") + record.message;
        QCOMPARE(lines, QStringList { logged });
        if (clicked.isEmpty()) {
            // Long past the pressed look's 100 ms: nothing is pressed.
            QVERIFY(no_click(spies));
        } else {
            QVERIFY(wait_for_click(spies));
            QCOMPARE(spies.clicked(), QStringList { clicked });
        }
        QTRY_COMPARE(window->calls, call.isEmpty() ? QStringList {} : QStringList { call });
    }

    // The press lands at once, on the button as the chord found it: a button disabled right afterwards (a
    // disconnect) is neither clicked again nor left pressed, and its action ran exactly once.
    void disabled_right_after_the_press()
    {
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        set_trading_panels_enabled(*window, true);
        ClickSpies spies(*window);

        window->on_hotkey_action(QStringLiteral("open_long"));
        QCOMPARE(spies.clicked(), QStringList { QStringLiteral("open_long_btn") });
        QVERIFY(window->open_position_panel->open_long_btn->isDown());
        set_trading_panels_enabled(*window, false);

        QTRY_VERIFY(!window->open_position_panel->open_long_btn->isDown());
        QCOMPARE(spies.clicked(), QStringList { QStringLiteral("open_long_btn") });
        QTRY_COMPARE(window->calls, QStringList { QStringLiteral("place_order(buy,long)") });
    }

    void switch_instrument_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("next");
        QTest::newRow("swap") << 0 << "ETH-USDT-SWAP";
        QTest::newRow("spot") << 1 << "ETH-USDT";
    }
    // "switch_instrument" steps to the next favourite in either mode and logs nothing of its own.
    void switch_instrument()
    {
        QFETCH(int, tab);
        QFETCH(QString, next);
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        window->mode_tab->setCurrentIndex(tab);
        ClickSpies spies(*window);
        fixture.log.clear();

        window->on_hotkey_action(QStringLiteral("switch_instrument"));

        QCOMPARE(observe(*window, fixture, QStringLiteral("shown_inst")), next);
        QCOMPARE(observe(*window, fixture, tab == 0 ? QStringLiteral("swap_inst") : QStringLiteral("spot_inst")), next);
        QVERIFY(fixture.log.contains(QStringLiteral("快捷键切换币种: %1 (模式: %2)")
                                         .arg(next, tab == 0 ? QStringLiteral("SWAP") : QStringLiteral("SPOT"))));
        QVERIFY(no_click(spies));
        QVERIFY(window->calls.isEmpty());
    }
};

QTEST_MAIN(TestHotkeyDispatch)
#include "test_hotkey_dispatch.moc"
