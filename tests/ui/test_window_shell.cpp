// The main window as it is built: its widgets and their first states, the header forms, the pin and the status
// bar, every connection of its wiring table, and the automatic connect.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <map>

#include "support/text_list.h"
#include "support/widget_probe.h"
#include "ui/shell/swap_page.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The badges are compared as whole style sheet strings, so a change in spacing or property order
// fails a test just as a changed colour does. The three texts differ only in their two colours.
const QString grey_badge
    = QStringLiteral("background-color: #444; color: #aaa; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");
const QString blue_badge
    = QStringLiteral("background-color: #1e88e5; color: white; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");
const QString orange_badge
    = QStringLiteral("background-color: #ff9800; color: white; padding: 3px 8px; border-radius: 3px; font-size: 9pt;");

QString yes(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Counts a widget as fixed when its minimum and maximum sizes are equal, which is the state that
// setFixedSize leaves. A pinned-down 32 by 32 button reads `32x32 fixed=yes`.
QString size_of(const QWidget* widget)
{
    return QStringLiteral("%1x%2 fixed=%3")
        .arg(widget->width())
        .arg(widget->height())
        .arg(yes(widget->minimumSize() == widget->maximumSize()));
}

// A header button: 32 px high, and at least `min_width` wide (wider where its captions need it).
QString header_size_of(const QWidget* widget, int min_width)
{
    // A widget that is wide enough reports the bound, not its own width, which keeps the expected
    // text independent of the font. With a `min_width` of 52, a width of 70 reads `>=52 wide`,
    // while a width of 40 reads `40 wide` and so puts the real number into the failure message.
    return QStringLiteral("%1 high %2 wide fixed=%3")
        .arg(widget->height())
        .arg(widget->width() >= min_width ? QStringLiteral(">=%1").arg(min_width) : QString::number(widget->width()))
        .arg(yes(widget->minimumSize() == widget->maximumSize()));
}

// The action buttons of the six panels that wait for a connection.
QList<QPushButton*> connection_buttons(MainWindow& w)
{
    // Fourteen buttons from six panels. The hedge panel's button does not belong here, because the
    // `usable` row expects it to be enabled with no connection. A new button that must wait for a
    // connection has to be added by hand, or the count of enabled buttons will not notice it.
    return { w.open_position_panel->open_long_btn, w.open_position_panel->open_short_btn,
        w.close_position_panel->close_long_btn, w.close_position_panel->close_short_btn,
        w.execution_panel->cancel_last_btn, w.execution_panel->cancel_all_btn, w.strategy_panel->execute_btn,
        w.spot_execution_panel->buy_btn, w.spot_execution_panel->sell_btn, w.spot_execution_panel->buy_all_btn,
        w.spot_execution_panel->sell_all_btn, w.spot_execution_panel->cancel_last_btn,
        w.spot_execution_panel->cancel_all_btn, w.spot_strategy_panel->execute_btn };
}

// Turns one property of the window into text, so that a table with two string columns can check
// texts, sizes, flags and session state through a single comparison. The keys have to match those
// in `construction_data`.
QString built(MainWindow& w, const QString& key)
{
    if (key == QLatin1String("title"))
        return w.windowTitle();
    if (key == QLatin1String("size"))
        return size_of(&w);
    if (key == QLatin1String("on_top"))
        return yes(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    if (key == QLatin1String("window_style"))
        return w.styleSheet();
    if (key == QLatin1String("indicator"))
        return w.status_indicator->text();
    if (key == QLatin1String("connect_btn"))
        return QStringLiteral("%1 %2 %3")
            .arg(w.connect_btn->text(), yes(w.connect_btn->isEnabled()), header_size_of(w.connect_btn, 52));
    if (key == QLatin1String("disconnect_btn"))
        return QStringLiteral("%1 %2 %3")
            .arg(w.disconnect_btn->text(), yes(w.disconnect_btn->isEnabled()), header_size_of(w.disconnect_btn, 52));
    if (key == QLatin1String("pin_btn"))
        return QStringLiteral("%1 checkable=%2 checked=%3 %4")
            .arg(w.pin_btn->text(), yes(w.pin_btn->isCheckable()), yes(w.pin_btn->isChecked()), size_of(w.pin_btn));
    if (key == QLatin1String("settings_btn"))
        return QStringLiteral("%1 %2 %3")
            .arg(w.settings_btn->text(), yes(w.settings_btn->isEnabled()), header_size_of(w.settings_btn, 52));
    // The result is a count, not a yes or no: the row expects 0, and a failure then shows how many
    // buttons were enabled too early.
    if (key == QLatin1String("enabled_action_buttons")) {
        int enabled = 0;
        for (QPushButton* button : connection_buttons(w))
            enabled += button->isEnabled() ? 1 : 0;
        return QString::number(enabled);
    }
    if (key == QLatin1String("usable"))
        return QStringLiteral("hedge=%1 sizing=%2 spot_sizing=%3 combo=%4")
            .arg(yes(w.hedge_panel->exec_btn->isEnabled()), yes(w.sizing_panel->slider->isEnabled()),
                yes(w.spot_sizing_panel->isEnabled()), yes(w.context_panel->inst_combo->isEnabled()));
    if (key == QLatin1String("tabs"))
        return QStringLiteral("%1|%2 current=%3")
            .arg(w.mode_tab->tabText(0), w.mode_tab->tabText(1))
            .arg(w.mode_tab->currentIndex());
    // `none` needs all six session pointers to be null, and the connected flag is read apart from
    // them. A session that holds one client but is not marked connected therefore reads `none=no
    // connected=no`.
    if (key == QLatin1String("connection")) {
        const Session& s = w.session();
        const bool none = !s.okx_client() && !s.combo_manager() && !s.spot_client() && !s.spot_combo_manager()
            && !s.data_worker() && !s.keyboard_worker();
        return QStringLiteral("none=%1 connected=%2").arg(yes(none), yes(s.is_connected()));
    }
    // A mistyped key yields a text that matches no expected value, so its row fails and names the
    // key.
    return QStringLiteral("<unknown key %1>").arg(key);
}

// Runs what the loop has queued: the tasks that slots started for a later turn.
void run_later_turns()
{
    // Several passes, so that work queued during one pass still gets its turn in the next. This is
    // a fixed number of turns and not a wait: something that depends on a timer of some length may
    // not have run afterwards.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// QtTest runs each private slot as a test, and a slot named with the suffix `_data` supplies the
// rows for the slot without it. Tests that need a whole window build their own fixture and window,
// so no state passes from one row to the next. The fixture is declared before the window, and as
// locals are destroyed in reverse order, the window goes first.
class TestWindowShell : public QObject {
    Q_OBJECT

private slots:
    void construction_data()
    {
        // Each row pairs a key understood by `built` with the complete text expected for it, so
        // one row can cover a caption, an enabled state and a size together.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("title") << "title"
                               << "Corvane";
        QTest::newRow("fixed size") << "size"
                                    << "380x980 fixed=yes";
        QTest::newRow("pinned") << "on_top"
                                << "yes";
        QTest::newRow("window style") << "window_style"
                                      << "QMainWindow { background-color: #1a1a1a; }\n"
                                         "QLabel { color: #fff; }\n"
                                         "QRadioButton { color: #ccc; }\n"
                                         "QMessageBox { background-color: #1e1e1e; }";
        QTest::newRow("indicator") << "indicator"
                                   << "●";
        QTest::newRow("connect") << "connect_btn"
                                 << "Connect yes 32 high >=52 wide fixed=yes";
        QTest::newRow("disconnect") << "disconnect_btn"
                                    << "Disconnect no 32 high >=52 wide fixed=yes";
        QTest::newRow("pin") << "pin_btn"
                             << "Pin checkable=yes checked=yes 32x32 fixed=yes";
        QTest::newRow("settings") << "settings_btn"
                                  << "Settings yes 32 high >=52 wide fixed=yes";
        QTest::newRow("six trading panels disabled") << "enabled_action_buttons"
                                                     << "0";
        QTest::newRow("sizing, hedge and context usable") << "usable"
                                                          << "hedge=yes sizing=yes spot_sizing=yes combo=yes";
        QTest::newRow("mode tabs") << "tabs"
                                   << "SWAP|SPOT current=0";
        QTest::newRow("no connection") << "connection"
                                       << "none=yes connected=no";
    }
    // Builds a new window for every row, which means that a row sees the state straight after
    // construction and not what reading another property left behind.
    void construction()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        WindowFixture fixture;
        auto window = fixture.make_window();
        QCOMPARE(built(*window, key), value);
    }

    void construction_states_and_log()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        // An empty result means that all the listed states agree; otherwise the returned text
        // becomes the failure message. The instrument list ends in a separator line, which is an
        // entry of the combo box like the others.
        const QString wrong = first_mismatch(*window, fixture,
            texts({ "status=就绪", "badge=Not connected", "mode=SWAP", "shown_inst=BTC-USDT-SWAP",
                "combo=★ BTC-USDT-SWAP|★ ETH-USDT-SWAP|★ SOL-USDT-SWAP|──────────",
                "indicator_style=color: #666; font-size: 16pt;" }));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(window->env_label->styleSheet(), grey_badge);
        // The switch ran once for the first tab, before the preferences; the pin toggle never ran.
        QCOMPARE(fixture.count(QStringLiteral("🔄 [模式切换] 切换到合约模式 | 旧模式: SWAP -> 新模式: SWAP")), 1);
        // The same first switch also finds no data worker, since nothing is connected yet, and
        // says so once. A second copy of either line would mean that construction switched modes
        // twice.
        QCOMPARE(fixture.count(QStringLiteral("🔄 [模式切换] data_worker未连接，无法切换模式")), 1);
        // The two counts are added, so a sum of 0 rules out both messages at once. The window is
        // on top and the button checked from the start, without the handler having run.
        QCOMPARE(fixture.count(QStringLiteral("窗口已置顶")) + fixture.count(QStringLiteral("取消窗口置顶")), 0);
        // Construction leaves no stored preferences, even though the mode switch has run. A save
        // made while the panels take their first values would show up here as content.
        QCOMPARE(fixture.read_prefs(), QByteArray("<none>"));
    }

    // The header's forms as a connection comes and goes.
    void header_forms_data()
    {
        // The `connect` column joins the button's caption and its enabled state, as in
        // `Connecting... no`, while the disconnect button has only its enabled state checked.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("indicator");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("badge_style");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("disconnect_enabled");
        QTest::newRow("not connected") << "not_connected"
                                       << "#666"
                                       << "Not connected" << grey_badge << "Connect yes" << false;
        // While a connection is being made both buttons are disabled, so the header offers neither
        // a second connect nor a disconnect. The indicator and the badge still look as they do
        // without a connection.
        QTest::newRow("connecting") << "connecting"
                                    << "#666"
                                    << "Not connected" << grey_badge << "Connecting... no" << false;
        QTest::newRow("connected, demo") << "demo"
                                         << "#2ebd85"
                                         << "DEMO" << blue_badge << "Connected no" << true;
        QTest::newRow("connected, live") << "live"
                                         << "#2ebd85"
                                         << "LIVE" << orange_badge << "Connected no" << true;
        // Differs from the first row in the indicator's colour alone: the connect button is
        // enabled again, so that the user can retry.
        QTest::newRow("failed") << "failed"
                                << "#f6465d"
                                << "Not connected" << grey_badge << "Connect yes" << false;
    }
    void header_forms()
    {
        QFETCH(QString, form);
        QFETCH(QString, indicator);
        QFETCH(QString, badge);
        QFETCH(QString, badge_style);
        QFETCH(QString, connect);
        QFETCH(bool, disconnect_enabled);
        // The header is built alone, without a window or a session. Its forms depend only on the
        // `show_` calls made here.
        WindowHeader header;
        // From the opposite form, so that every field has to change.
        if (form == QLatin1String("demo") || form == QLatin1String("live")) {
            // Starting from the failed form gives a red indicator, a grey badge and a disabled
            // disconnect button, all of which the connected form must replace. The argument of
            // `show_connected` selects DEMO when true and LIVE when false.
            header.show_failed();
            header.show_connected(form == QLatin1String("demo"));
        } else {
            // Starting from the live form leaves the orange badge, the caption `Connected` and an
            // enabled disconnect button in place. A form that forgets to reset one of them fails
            // on that field.
            header.show_connected(false);
            if (form == QLatin1String("not_connected"))
                header.show_not_connected();
            else if (form == QLatin1String("connecting"))
                header.show_connecting();
            else
                header.show_failed();
        }
        QCOMPARE(header.status_indicator->styleSheet(), QStringLiteral("color: %1; font-size: 16pt;").arg(indicator));
        QCOMPARE(header.env_label->text(), badge);
        QCOMPARE(header.env_label->styleSheet(), badge_style);
        QCOMPARE(
            QStringLiteral("%1 %2").arg(header.connect_btn->text(), yes(header.connect_btn->isEnabled())), connect);
        QCOMPARE(header.disconnect_btn->isEnabled(), disconnect_enabled);
    }

    // Unpinning removes the stay-on-top hint alone and shows the window again; pinning puts the hint back.
    // The window's message boxes (an order's error, an unknown outcome) show its white texts on a dark
    // background, not on the platform's light grey.
    void message_boxes_are_dark()
    {
        // Qt passes a parent's style sheet on to its child widgets, dialogs included. The box
        // therefore has to be given the window as its parent; without one it would keep the
        // platform's colours.
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
            QString::fromUtf8("timed out after 10000 ms（结果未知，请核对持仓/挂单）"), QMessageBox::Ok, window.get());
        box.show();
        // The colour check below reads the box as it is displayed, so the box has to be on the
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The point lies close to the corner, away from the icon and the text, and so shows plain
        // background. The expected colour is the `#1e1e1e` that the window's style sheet sets for
        // QMessageBox.
        QCOMPARE(test::colour_at(&box, QPoint(3, 3)), QColor(0x1e, 0x1e, 0x1e));
        // Looks at every label inside the box, not only the one with the message, and reads the
        // colour by the role that the label really draws its text with.
        for (QLabel* label : box.findChildren<QLabel*>())
            QCOMPARE(label->palette().color(label->foregroundRole()), QColor(Qt::white));
    }

    // Clicks the pin twice and compares the complete set of flags after each click, so a handler
    // that sets the right hint but loses another flag fails.
    void pin_keeps_other_flags()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        // Gives the window one more flag that the pin must leave alone. This comes before `show`
        // because Qt hides a window whose flags are changed.
        window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Taken while the window is still pinned, so it contains the stay-on-top hint. The first
        // click must yield this value less that hint, and the second click this value again.
        const Qt::WindowFlags before = window->windowFlags();

        window->pin_btn->click();
        QCOMPARE(window->windowFlags(), before & ~Qt::WindowStaysOnTopHint);
        // Changing the flags hides the window in Qt, so it is visible here only if the handler
        // shows it again. Without that step, a click on the pin would make the window vanish.
        QVERIFY(window->isVisible());
        QCOMPARE(fixture.count(QStringLiteral("取消窗口置顶")), 1);

        window->pin_btn->click();
        QCOMPARE(window->windowFlags(), before);
        QVERIFY(window->isVisible());
        QCOMPARE(fixture.count(QStringLiteral("窗口已置顶")), 1);
    }

    // Checks that a later message replaces an earlier one, that a given time-out is honoured and
    // that the default time is longer than a brief wait.
    void status_message()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        window->show_status_message(QStringLiteral("first"));
        window->show_status_message(QStringLiteral("second"), 30);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("second"));
        // Polls until the text is empty, for at most 5000 ms, though the message was given only 30
        // ms. The wide limit matters on a slow machine alone. The first message must not come back
        // once the second has gone.
        QTRY_COMPARE_WITH_TIMEOUT(window->statusBar()->currentMessage(), QString(), 5000);
        // Without a time-out the text stays its 3000 ms: still there well before.
        window->show_status_message(QStringLiteral("third"));
        // The wait of 100 ms is longer than the 30 ms given to the message before, so a time-out
        // carried over from that call would have cleared the text by now.
        QTest::qWait(100);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("third"));
    }

    // The managers' and the hotkey worker's messages reach the log at their level, whatever its case.
    void log_bridge_data()
    {
        // The level is kept as a plain int, so the column needs no meta type for spdlog's enum;
        // the test casts the recorded level in the same way.
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("logged_level");
        QTest::addColumn<QString>("text");
        QTest::newRow("DEBUG") << "DEBUG" << int(spdlog::level::debug) << "组合单消息";
        QTest::newRow("INFO") << "INFO" << int(spdlog::level::info) << "组合单消息";
        QTest::newRow("WARNING") << "WARNING" << int(spdlog::level::warn) << "组合单消息";
        QTest::newRow("ERROR") << "ERROR" << int(spdlog::level::err) << "组合单消息";
        QTest::newRow("lower case") << "info" << int(spdlog::level::info) << "组合单消息";
        QTest::newRow("mixed case") << "Error" << int(spdlog::level::err) << "组合单消息";
        // A level outside the four known names is logged as info, and its name is put before the
        // text so that it is not lost. The name keeps its own case: `notice` gives `[notice]`, not
        // `[NOTICE]`.
        QTest::newRow("other level") << "TRACE" << int(spdlog::level::info) << "[TRACE] 组合单消息";
        QTest::newRow("other level, lower case") << "notice" << int(spdlog::level::info) << "[notice] 组合单消息";
    }
    void log_bridge()
    {
        QFETCH(QString, level);
        QFETCH(int, logged_level);
        QFETCH(QString, text);
        WindowFixture fixture;
        auto window = fixture.make_window();
        // Construction writes log lines of its own, so they are dropped here; the check for
        // exactly one record below depends on it.
        fixture.log.clear();
        window->on_combo_log(QStringLiteral("组合单消息"), level);
        const auto records = fixture.log.records();
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(int(records[0].level), logged_level);
        QCOMPARE(records[0].message, text);
        // The line names the bridge, not the component that sent the message.
        QVERIFY2(records[0].line.contains(QStringLiteral(":on_combo_log:")), qPrintable(records[0].line));
    }

    // Every connection of the wiring table: the signal reaches its slot once, with its arguments.  Connect and
    // disconnect begin on a later turn of the loop (they build and tear down what sent the signal); a trading action
    // has begun when the signal returns (its request leaves within the click).
    void wiring_data()
    {
        // `calls` lists what the probe window and the fixture's host record, and `logged` the
        // lines by which slots that really run are recognised. A row with empty `calls` also
        // claims that no recorded action is called.
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logged"); // each exactly once
        QTest::addColumn<QString>("start"); // "later", "at once", or empty: no claim
        QTest::newRow("1 connect") << "connect" << texts({ "connect_api()" }) << QStringList {} << "later";
        QTest::newRow("2 disconnect") << "disconnect" << texts({ "disconnect_api()" }) << QStringList {} << "later";
        QTest::newRow("3 pin") << "pin" << QStringList {} << texts({ "取消窗口置顶" }) << "";
        QTest::newRow("4 settings") << "settings" << texts({ "dialog:corvane::SettingsDialog" }) << QStringList {}
                                    << "";
        // The trigger selects index 1 of the combo box, which is ETH-USDT-SWAP in a new window.
        // One change must produce both lines, the switch and the saved preferences.
        QTest::newRow("5 instrument") << "instrument" << QStringList {}
                                      << texts({ "切换币种 (SWAP): ETH-USDT-SWAP", "偏好已保存" }) << "";
        QTest::newRow("6 favourites") << "favourites" << texts({ "show_favorite_instruments_dialog()" })
                                      << QStringList {} << "";
        QTest::newRow("7 margin mode") << "margin" << texts({ "on_margin_mode_clicked()" }) << QStringList {} << "";
        QTest::newRow("8 leverage") << "leverage" << texts({ "on_leverage_clicked()" }) << QStringList {} << "";
        QTest::newRow("9 mode tab") << "tab" << QStringList {}
                                    << texts({ "🔄 [模式切换] 切换到现货模式 | 旧模式: SWAP -> 新模式: SPOT" }) << "";
        QTest::newRow("10 sizing") << "sizing" << QStringList {} << texts({ "偏好已保存" }) << "";
        QTest::newRow("11 open long") << "open_long" << texts({ "place_order(buy,long)" }) << QStringList {}
                                      << "at once";
        QTest::newRow("12 open short") << "open_short" << texts({ "place_order(sell,short)" }) << QStringList {}
                                       << "at once";
        // The direction and the ratio are the values that `wiring` gives the panel before the
        // click, so the row shows that the signal carries the panel's current settings.
        QTest::newRow("13 hedge") << "hedge" << texts({ "on_hedge_execute(short,35)" }) << QStringList {} << "";
        QTest::newRow("14 close long") << "close_long" << texts({ "_on_close_long_clicked()" }) << QStringList {} << "";
        QTest::newRow("15 close short") << "close_short" << texts({ "_on_close_short_clicked()" }) << QStringList {}
                                        << "";
        QTest::newRow("16 cancel last") << "cancel_last" << texts({ "cancel_last_order()" }) << QStringList {}
                                        << "at once";
        QTest::newRow("17 cancel all") << "cancel_all" << texts({ "cancel_all_orders()" }) << QStringList {}
                                       << "at once";
        // `wiring` sets the price to 100, so 102 and 98 lie 2 % above and below it. The type and
        // the ratios are not set by the test; they are the panel's initial ones, and a change of
        // those defaults changes this row.
        QTest::newRow("18 strategy") << "strategy" << texts({ "execute_strategy(oco,102,98)" }) << QStringList {}
                                     << "at once";
        QTest::newRow("19 strategy parameters") << "strategy_params" << QStringList {} << texts({ "偏好已保存" }) << "";
        QTest::newRow("20 spot sizing") << "spot_sizing" << QStringList {} << texts({ "偏好已保存" }) << "";
        QTest::newRow("21 buy") << "buy" << texts({ "spot_buy()" }) << QStringList {} << "at once";
        QTest::newRow("22 sell") << "sell" << texts({ "spot_sell()" }) << QStringList {} << "at once";
        QTest::newRow("23 buy all") << "buy_all" << texts({ "spot_buy_all()" }) << QStringList {} << "at once";
        QTest::newRow("24 sell all") << "sell_all" << texts({ "spot_sell_all()" }) << QStringList {} << "at once";
        QTest::newRow("25 spot cancel last")
            << "spot_cancel_last" << texts({ "spot_cancel_last_order()" }) << QStringList {} << "at once";
        QTest::newRow("26 spot cancel all")
            << "spot_cancel_all" << texts({ "spot_cancel_all_orders()" }) << QStringList {} << "at once";
        // Here the price is 50, and 2 % of it is 1, which gives 51 and 49. Unlike in the swap row,
        // the type `long_tp` is chosen by the test.
        QTest::newRow("27 spot strategy")
            << "spot_strategy" << texts({ "spot_execute_strategy(long_tp,51,49)" }) << QStringList {} << "at once";
        QTest::newRow("28 spot strategy parameters")
            << "spot_strategy_params" << QStringList {} << texts({ "偏好已保存" }) << "";
    }
    // Follows one path for each row: prepare the panels, fire the trigger, look before the loop
    // turns, let the loop turn, then look again. The look before the turn is what tells a direct
    // start from a queued one.
    void wiring()
    {
        QFETCH(QString, trigger);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logged);
        QFETCH(QString, start);
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        ProbeWindow& w = *window;
        // The panels that wait for a connection are enabled first, as a connect would.
        w.open_position_panel->set_enabled(true);
        w.close_position_panel->set_enabled(true);
        w.execution_panel->set_enabled(true);
        w.strategy_panel->set_enabled(true);
        w.spot_execution_panel->set_enabled(true);
        w.spot_strategy_panel->set_enabled(true);
        // The disconnect button starts disabled, and `click` on a disabled button does nothing, so
        // its signal would never be sent.
        w.disconnect_btn->setEnabled(true);
        // Both strategy buttons pass on prices worked out from the current price. These two must
        // be set before the click, and they are different, so the swap and spot rows expect
        // different figures.
        w.strategy_panel->update_current_price(100.0);
        w.spot_strategy_panel->update_current_price(50.0);
        w.spot_strategy_panel->set_strategy_type(QStringLiteral("long_tp"));
        w.hedge_panel->set_direction(QStringLiteral("short"));
        w.hedge_panel->set_ratio(35);
        // Comes after all the preparation: construction and the changed panel values can write log
        // lines, and those would spoil the counts of exactly one below.
        fixture.log.clear();

        // Maps each trigger name from `wiring_data` to the user action behind it. The two labels
        // have no `click` of their own, so they receive a real mouse click. Every new row needs an
        // entry here, since `at` throws for an unknown name.
        const std::map<QString, std::function<void()>> triggers {
            { QStringLiteral("connect"), [&] { w.connect_btn->click(); } },
            { QStringLiteral("disconnect"), [&] { w.disconnect_btn->click(); } },
            { QStringLiteral("pin"), [&] { w.pin_btn->click(); } },
            { QStringLiteral("settings"), [&] { w.settings_btn->click(); } },
            { QStringLiteral("instrument"), [&] { w.context_panel->inst_combo->setCurrentIndex(1); } },
            { QStringLiteral("favourites"), [&] { w.context_panel->fav_btn->click(); } },
            { QStringLiteral("margin"), [&] { QTest::mouseClick(w.context_panel->margin_label, Qt::LeftButton); } },
            { QStringLiteral("leverage"), [&] { QTest::mouseClick(w.context_panel->leverage_label, Qt::LeftButton); } },
            { QStringLiteral("tab"), [&] { w.mode_tab->setCurrentIndex(1); } },
            { QStringLiteral("sizing"), [&] { w.sizing_panel->set_ratio(20); } },
            { QStringLiteral("open_long"), [&] { w.open_position_panel->open_long_btn->click(); } },
            { QStringLiteral("open_short"), [&] { w.open_position_panel->open_short_btn->click(); } },
            { QStringLiteral("hedge"), [&] { w.hedge_panel->exec_btn->click(); } },
            { QStringLiteral("close_long"), [&] { w.close_position_panel->close_long_btn->click(); } },
            { QStringLiteral("close_short"), [&] { w.close_position_panel->close_short_btn->click(); } },
            { QStringLiteral("cancel_last"), [&] { w.execution_panel->cancel_last_btn->click(); } },
            { QStringLiteral("cancel_all"), [&] { w.execution_panel->cancel_all_btn->click(); } },
            { QStringLiteral("strategy"), [&] { w.strategy_panel->execute_btn->click(); } },
            { QStringLiteral("strategy_params"), [&] { w.strategy_panel->set_symmetric_ratio(5); } },
            { QStringLiteral("spot_sizing"), [&] { w.spot_sizing_panel->set_buy_ratio(20); } },
            { QStringLiteral("buy"), [&] { w.spot_execution_panel->buy_btn->click(); } },
            { QStringLiteral("sell"), [&] { w.spot_execution_panel->sell_btn->click(); } },
            { QStringLiteral("buy_all"), [&] { w.spot_execution_panel->buy_all_btn->click(); } },
            { QStringLiteral("sell_all"), [&] { w.spot_execution_panel->sell_all_btn->click(); } },
            { QStringLiteral("spot_cancel_last"), [&] { w.spot_execution_panel->cancel_last_btn->click(); } },
            { QStringLiteral("spot_cancel_all"), [&] { w.spot_execution_panel->cancel_all_btn->click(); } },
            { QStringLiteral("spot_strategy"), [&] { w.spot_strategy_panel->execute_btn->click(); } },
            { QStringLiteral("spot_strategy_params"), [&] { w.spot_strategy_panel->set_upper_ratio(7); } },
        };
        // Builds a new list at each call, with the recorded window calls first and the opened
        // dialogs after them. It can thus be read both before and after the loop has turned.
        const auto observed = [&] {
            QStringList seen = w.calls;
            for (const QString& dialog : fixture.host.dialogs)
                seen << QStringLiteral("dialog:") + dialog;
            return seen;
        };
        triggers.at(trigger)();
        // A queued start must have left nothing yet, while a direct start must already show the
        // full list. Comparing only after the loop has turned could not tell the two apart.
        if (start == QLatin1String("later"))
            QVERIFY2(observed().isEmpty(), "a task started before the signal's handling returned");
        else if (start == QLatin1String("at once"))
            QCOMPARE(observed(), calls);
        run_later_turns();
        // Checked again for every row, since a slot connected twice, or a second start queued for
        // later, would add an entry after the first look.
        QCOMPARE(observed(), calls);
        // A count of 0 means that the signal did not reach its slot, and a count of 2 that it
        // arrived twice.
        for (const QString& message : logged)
            QVERIFY2(fixture.count(message) == 1, qPrintable(message));
    }

    // Two quick clicks start two tasks; neither waits for the other.
    void two_clicks_two_tasks()
    {
        WindowFixture fixture;
        auto window = fixture.make_window<ProbeWindow>();
        // The open buttons are disabled until a connection exists, so without this line both
        // clicks would be ignored.
        window->open_position_panel->set_enabled(true);
        window->open_position_panel->open_long_btn->click();
        window->open_position_panel->open_long_btn->click();
        // Both began within their clicks, and nothing else follows.
        QCOMPARE(window->calls, texts({ "place_order(buy,long)", "place_order(buy,long)" }));
        run_later_turns();
        QCOMPARE(window->calls, texts({ "place_order(buy,long)", "place_order(buy,long)" }));
    }

    // The automatic connect: scheduled only with a stored API key, never run inside the constructor.
    void auto_connect_data()
    {
        // The first two columns describe where an API key is stored before the window exists, and
        // `scheduled` says whether a connect must follow.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("store_record");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("no key") << QByteArray() << false << false;
        QTest::newRow("key in the store") << QByteArray() << true << true;
        QTest::newRow("key in a file of the earlier form")
            << QByteArray("{\"api\": {\"api_key\": \"k\", \"secret_key\": \"s\", \"passphrase\": \"p\"}}") << false
            << true;
        // The key's field is present but empty, which counts as having no key, so the mere
        // presence of the field must not start a connect.
        QTest::newRow("empty key in the file") << QByteArray("{\"api\": {\"api_key\": \"\"}}") << false << false;
    }
    void auto_connect()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, store_record);
        QFETCH(bool, scheduled);
        WindowFixture fixture;
        // The file and the stored record have to be in place before `make_window`, because the
        // window looks for a key while it is built. An empty `file` means that no file is written
        // at all, not that an empty one is.
        if (!file.isEmpty())
            fixture.write_prefs(file);
        if (store_record)
            fixture.store_record("k", "s", "p");
        auto window = fixture.make_window<ProbeWindow>();
        // Looks before the loop has had a turn: the connect may be queued by now but must not have
        // begun.
        QVERIFY(window->calls.isEmpty());
        run_later_turns();
        QCOMPARE(window->calls, scheduled ? texts({ "connect_api()" }) : QStringList {});
    }
};

// The application object has to exist before any widget is created. The value of `qExec` becomes
// the exit code, so a failed test makes the program end with a code other than 0.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestWindowShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_shell.moc"
