// The window's data slots: each snapshot into its trading state and, by mode and price, into the context panel,
// the sizing panels and the strategy panels (compared with panels of their own given the expected calls); the drop
// of snapshots of another instrument or margin mode; and the refusal of every sizing action while the state holds
// another instrument's data.

#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include "../trading_fixture.h"
#include "core/data_worker.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "support/text_list.h"
#include "ui/shell/market_display.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The view() overloads flatten what a panel shows into one string, so that a window's panel can be
// compared in one step with a fresh panel given the expected calls. The style sheet is part of it
// here because the price's direction shows only as a colour.
QString view(const ContextPanel& panel)
{
    return QStringList { panel.price_label->text(), panel.price_label->styleSheet(), panel.leverage_label->text(),
        panel.margin_label->text(), panel.ct_val_label->text() }
        .join(QLatin1Char('|'));
}

QString view(const SizingPanel& panel)
{
    return panel.balance_label->text() + QLatin1Char('|') + panel.size_label->text();
}

QString view(const StrategyPanel& panel)
{
    return panel.high_price_label->text() + QLatin1Char('|') + panel.low_price_label->text();
}

QString view(const SpotSizingPanel& panel)
{
    return QStringList { panel.base_ccy_label->text(), panel.quote_ccy_label->text(), panel.buy_amount_label->text(),
        panel.sell_qty_label->text() }
        .join(QLatin1Char('|'));
}

// A snapshot with just the fields that sizing needs; the tests set the rest. At a price of 50000
// one contract is worth 50000 x 0.01 = 500 USDT, which keeps the expected sizes whole.
SwapSnapshot swap_at(double price)
{
    SwapSnapshot snapshot;
    snapshot.price = price;
    snapshot.balance = 10000.0;
    snapshot.ct_val = 0.01;
    return snapshot;
}

// Both currencies are available, so that neither a buy nor a sell amount comes out as 0.
SpotSnapshot spot_at(double price)
{
    SpotSnapshot snapshot;
    snapshot.price = price;
    snapshot.base_ccy_available = 0.5;
    snapshot.quote_ccy_available = 1000.0;
    return snapshot;
}

// Looked for inside the price label's style sheet to tell a rise from a fall.
const char* up_colour = "#2ebd85";
const char* down_colour = "#f6465d";

} // namespace

// Each slot builds its own TradingFixture, so no state, panel text or log line passes from one
// test or data row to the next. A slot whose name ends in _data supplies the rows for the slot of
// the same name without that ending.
class TestMarketDisplay : public QObject {
    Q_OBJECT

private slots:
    // Cross and isolated snapshots: which leverages the state takes, what the header, the sizing and the strategy
    // panel show.
    void swap_snapshot_data()
    {
        // The margin mode decides which of the snapshot's leverages reach the state. Cross takes
        // only lever_cross, into both leverage and lever_cross, and the 7, 5 and 4 are ignored.
        // The fields that a mode does not take stay at 10.
        QTest::addColumn<QString>("margin_mode");
        QTest::addColumn<QList<int>>("levers"); // state after: leverage, lever_long, lever_short, lever_cross
        QTest::addColumn<QList<int>>("shown"); // update_leverage's first two arguments
        // The sizes follow from 10 % of the 10000 USDT balance and contracts of 500 USDT. Cross
        // gives 1000 x 20 / 500 = 40 on both sides; isolated gives 1000 x 5 / 500 = 10 long and
        // 1000 x 4 / 500 = 8 short.
        QTest::addColumn<QList<qint64>>("sizes"); // open long, open short
        // The snapshot: leverage 7, lever_long 5, lever_short 4, lever_cross 20.
        QTest::newRow("cross") << "cross" << QList<int> { 20, 10, 10, 20 } << QList<int> { 20, 20 }
                               << QList<qint64> { 40, 40 };
        // Isolated takes leverage, lever_long and lever_short, and leaves lever_cross at 10
        // although the snapshot says 20.
        QTest::newRow("isolated") << "isolated" << QList<int> { 7, 5, 4, 10 } << QList<int> { 5, 4 }
                                  << QList<qint64> { 10, 8 };
    }

    // Applies one snapshot and follows it through: first the numbers in the state, then the three
    // panels against fresh ones, last the log lines.
    void swap_snapshot()
    {
        QFETCH(QString, margin_mode);
        QFETCH(QList<int>, levers);
        QFETCH(QList<int>, shown);
        QFETCH(QList<qint64>, sizes);
        TradingFixture f;
        MainWindow& window = *f.window;
        // The state and the header must agree on the margin mode before the snapshot comes, since
        // one of another mode than the trader's would be dropped.
        window.state->set_user_selected_margin_mode(margin_mode.toStdString());
        window.context_panel->set_margin_mode(margin_mode);
        SwapSnapshot snapshot = swap_at(50000.0);
        // Four different values, none of them the 10 that the state starts with, so a leverage
        // copied into the wrong field shows up in the comparison.
        snapshot.leverage = 7;
        snapshot.lever_long = 5;
        snapshot.lever_short = 4;
        snapshot.lever_cross = 20;
        snapshot.long_pos_qty = 0.2;
        snapshot.short_pos_qty = 0.1;
        snapshot.long_pos_value = 10000.0;
        snapshot.short_pos_value = 5000.0;
        snapshot.has_position = true;
        // The log is compared as a whole list at the end, so the lines from setting up the window
        // must go first.
        f.clear_records();
        f.apply_swap(snapshot);

        const TradeState& state = *window.state;
        QCOMPARE((QList<int> { state.leverage, state.lever_long, state.lever_short, state.lever_cross }), levers);
        QCOMPARE((QList<qint64> { state.open_long_size, state.open_short_size }), sizes);
        QCOMPARE(state.current_price, 50000.0);
        QCOMPARE(state.available_balance, 10000.0);
        QCOMPARE(state.long_position_qty, 0.2);
        QCOMPARE(state.short_position_qty, 0.1);
        QCOMPARE(state.long_pos_value, 10000.0);
        QCOMPARE(state.margin_mode, margin_mode.toStdString());
        QCOMPARE(window.market().last_price(), 50000.0);

        // The expected header is a new panel given the calls that the snapshot should lead to. The
        // direction is up because no price was shown before.
        ContextPanel context;
        context.set_margin_mode(margin_mode);
        context.update_price(50000.0, true);
        context.update_leverage(shown[0], shown[1], margin_mode, true, 0.01);
        QCOMPARE(view(*window.context_panel), view(context));
        SizingPanel sizing;
        sizing.update_balance(10000.0);
        // The last argument is true for isolated margin, the mode in which the two sides can have
        // different sizes here.
        sizing.update_target_size(sizes[0], sizes[1], margin_mode == QLatin1String("isolated"));
        QCOMPARE(view(*window.sizing_panel), view(sizing));
        StrategyPanel strategy;
        strategy.update_current_price(50000.0);
        // The strategy prices lie 2 % either side of the current price: 50000 x 1.02 = 51000 and
        // 50000 x 0.98 = 49000.
        strategy.update_prices(51000.0, 49000.0);
        QCOMPARE(view(*window.strategy_panel), view(strategy));

        // The fixture attaches no data-refresh worker, hence NO_WORKER in the receipt line.
        QCOMPARE(f.logs(),
            texts({ "📥 [合约数据回调] 收到data_updated信号 | 价格: 50000.0 | MainWindow._current_mode: SWAP | "
                    "data_worker._mode: NO_WORKER",
                "✅ [合约数据回调] 更新context_panel价格 | 价格: 50000.0 | 方向: ↑", "合约价格已更新: 50000.0" }));
    }

    // Price 0, or the other mode: the state takes the snapshot, the panels keep what they showed.
    void swap_snapshot_not_shown_data()
    {
        // Each row has one reason not to show the snapshot, and the warning names that reason. The
        // spot mode row has a valid price, so only the mode can hold it back.
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("spot_mode");
        QTest::addColumn<QString>("warning");
        QTest::newRow("price 0") << 0.0 << false
                                 << QString::fromUtf8(
                                        "⚠️ [合约数据回调] 忽略数据更新 | 价格无效: 0.0");
        QTest::newRow("spot mode") << 48000.0 << true
                                   << QString::fromUtf8("⚠️ [合约数据回调] 忽略数据更新 | "
                                                        "MainWindow._current_mode=SPOT (不是SWAP) | 价格: 48000.0");
    }

    void swap_snapshot_not_shown()
    {
        QFETCH(double, price);
        QFETCH(bool, spot_mode);
        QFETCH(QString, warning);
        TradingFixture f;
        MainWindow& window = *f.window;
        // A first snapshot gives the panels something to keep. The views are taken after the tab
        // change, so whatever the change itself does to a panel does not count as an effect of the
        // second snapshot.
        f.apply_swap(swap_at(50000.0));
        if (spot_mode)
            window.mode_tab->setCurrentIndex(1);
        const QString context = view(*window.context_panel);
        const QString sizing = view(*window.sizing_panel);
        const QString strategy = view(*window.strategy_panel);
        f.clear_records();

        SwapSnapshot snapshot = swap_at(price);
        // Twice the first balance, so the state proves that it took the snapshot while an
        // unchanged sizing panel proves that it was not shown.
        snapshot.balance = 20000.0;
        f.apply_swap(snapshot);
        QCOMPARE(window.state->current_price, price);
        QCOMPARE(window.state->available_balance, 20000.0);
        // Recomputed: 10 % of 20000 at leverage 10 is 41.7 contracts of 480 USDT, rounded up; 1 without a price.
        QCOMPARE(window.state->open_long_size, std::int64_t(price > 0 ? 42 : 1));
        QCOMPARE(view(*window.context_panel), context);
        QCOMPARE(view(*window.sizing_panel), sizing);
        QCOMPARE(view(*window.strategy_panel), strategy);
        // The last price is the one last shown, not the one last received. The next direction is
        // therefore judged against 50000 and not against the ignored price.
        QCOMPARE(window.market().last_price(), 50000.0);
        QCOMPARE(f.logs(spdlog::level::warn), QStringList { warning });
    }

    // Up when at least the last price shown (the first one too), down when lower; each mode against its own.
    void price_direction()
    {
        // One window goes through a whole series of prices, because the direction depends on what
        // the same window showed before.
        TradingFixture f;
        MainWindow& window = *f.window;
        // Falls back to the raw style sheet when neither colour is in it, so a failed comparison
        // prints what was found.
        const auto colour = [&window] {
            const QString style = window.context_panel->price_label->styleSheet();
            return style.contains(QLatin1String(up_colour))  ? QStringLiteral("up")
                : style.contains(QLatin1String(down_colour)) ? QStringLiteral("down")
                                                             : style;
        };
        QStringList seen;
        // 100 is up as the first price, 100 again is up because equal counts as up, 99 is below
        // 100 and so down, and 101 is above 99 and so up.
        for (double price : { 100.0, 100.0, 99.0, 101.0 }) {
            f.apply_swap(swap_at(price));
            seen << colour();
        }
        QCOMPARE(seen, texts({ "up", "up", "down", "up" }));

        window.mode_tab->setCurrentIndex(1);
        // 50 is far below the last swap price of 101 and still up, because it is the first price
        // shown in spot mode.
        f.apply_spot(spot_at(50.0));
        QCOMPARE(colour(), QStringLiteral("up"));
        QCOMPARE(window.market().last_spot_price(), 50.0);
        window.mode_tab->setCurrentIndex(0);
        // Against the last swap price shown (101), not the spot one.
        f.apply_swap(swap_at(100.5));
        QCOMPARE(colour(), QStringLiteral("down"));
        // The price shown last becomes the new base even when it was a fall.
        QCOMPARE(window.market().last_price(), 100.5);
    }

    // A snapshot of another instrument, or of another margin mode than the trader's, writes nothing.
    void dropped_snapshots_data()
    {
        // The row's kind selects the snapshot that the test builds, and line is the single log
        // line expected for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("other instrument")
            << "swap instrument"
            << QString::fromUtf8("[合约数据回调] 丢弃其他合约的数据 | 数据: ETH-USDT-SWAP | 当前: BTC-USDT-SWAP");
        QTest::newRow("other margin mode")
            << "margin mode"
            << QString::fromUtf8("[合约数据回调] 丢弃其他保证金模式的数据 | 数据: isolated | 当前: cross");
        QTest::newRow("other pair") << "spot pair"
                                    << QString::fromUtf8(
                                           "[现货数据回调] 丢弃其他币对的数据 | 数据: ETH-USDT | 当前: BTC-USDT");
    }

    // Calls the window's slots directly instead of through the fixture's helpers, because the test
    // itself must choose the instrument and the margin mode that the snapshot carries.
    void dropped_snapshots()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        TradingFixture f;
        MainWindow& window = *f.window;
        f.clear_records();
        if (kind == QLatin1String("spot pair")) {
            SpotSnapshot snapshot = spot_at(3000.0);
            snapshot.inst_id = "ETH-USDT";
            // Marked as successful, so that the other pair is the reason for the drop and not a
            // failed refresh.
            snapshot.success = true;
            window.on_spot_data_refreshed(snapshot);
            QCOMPARE(window.spot_state->current_price, 0.0);
            QCOMPARE(window.spot_state->quote_ccy_available, 0.0);
        } else {
            SwapSnapshot snapshot = swap_at(3000.0);
            // Just one thing is wrong in each row: the margin mode row keeps the window's own
            // contract, and the instrument row keeps the window's cross mode.
            snapshot.inst_id = kind == QLatin1String("margin mode") ? "BTC-USDT-SWAP" : "ETH-USDT-SWAP";
            snapshot.margin_mode = kind == QLatin1String("margin mode") ? "isolated" : "cross";
            snapshot.success = true;
            window.on_data_refreshed(snapshot);
            // Both values are still those of a new state, so nothing was written before the
            // snapshot was dropped.
            QCOMPARE(window.state->current_price, 0.0);
            QCOMPARE(window.state->available_balance, 0.0);
        }
        // The two comparisons together say that the drop logs one line and that its level is
        // debug, so no warning appears either.
        QCOMPARE(f.logs(), QStringList { line });
        QCOMPARE(f.logs(spdlog::level::debug), QStringList { line });
        // Dropping a snapshot does not make the data count as out of date, so it does not block
        // the trader's actions.
        QVERIFY(window.market().data_current(MarketMode::swap));
        QVERIFY(window.market().data_current(MarketMode::spot));
    }

    // A spot snapshot: into the state with both sliders read again, the header in the pair's own decimals, the
    // spot panels always.
    void spot_snapshot_data()
    {
        // Only the first row meets both conditions for the header, spot mode and a price above 0.
        // The other two rows fail one condition each, and the spot panels must still follow the
        // snapshot in them.
        QTest::addColumn<bool>("spot_mode");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("header"); // the context panel shows the snapshot
        QTest::addColumn<QString>("warning");
        QTest::newRow("spot mode") << true << 0.00001234 << true << "";
        QTest::newRow("price 0") << true << 0.0 << false
                                 << QString::fromUtf8(
                                        "⚠️ [现货数据回调] 忽略数据更新 | 价格无效: 0.0");
        QTest::newRow("swap mode") << false << 0.00001234 << false
                                   << QString::fromUtf8("⚠️ [现货数据回调] 忽略数据更新 | "
                                                        "MainWindow._current_mode=SWAP (不是SPOT) | 价格: 1.234e-05");
    }

    // The state and the spot panels are checked the same way in every row; the header, the last
    // spot price and the warning depend on the row.
    void spot_snapshot()
    {
        QFETCH(bool, spot_mode);
        QFETCH(double, price);
        QFETCH(bool, header);
        QFETCH(QString, warning);
        TradingFixture f;
        MainWindow& window = *f.window;
        window.spot_state->inst_id = "PEPE-USDT";
        if (spot_mode)
            window.mode_tab->setCurrentIndex(1);
        // Set again after the tab change, so that the state holds this pair when the snapshot
        // comes, whatever the change did to it.
        window.spot_state->inst_id = "PEPE-USDT";
        // Set while the panel's signals are blocked, as the preferences loader does: the snapshot reads them.
        window.spot_sizing_panel->blockSignals(true);
        // With the signals blocked the state is not told of the new ratios, so the 50 and 20
        // checked below can only come from the snapshot reading the sliders.
        window.spot_sizing_panel->set_buy_ratio(50);
        window.spot_sizing_panel->set_sell_ratio(20);
        window.spot_sizing_panel->blockSignals(false);
        const QString context = view(*window.context_panel);
        f.clear_records();

        SpotSnapshot snapshot;
        snapshot.price = price;
        snapshot.base_ccy_available = 1000000.0;
        snapshot.quote_ccy_available = 100.0;
        snapshot.lot_sz = 1.0;
        snapshot.quote_lot_sz = 0.01;
        snapshot.min_sz = 1.0;
        // A tick of 0.00000001 means eight decimals, which a price such as 0.00001234 needs to be
        // readable; the expected panels are set to 8 for that reason.
        snapshot.tick_sz = 0.00000001;
        f.apply_spot(snapshot);

        const SpotTradeState& state = *window.spot_state;
        QCOMPARE(state.current_price, price);
        QCOMPARE(state.lot_sz, 1.0);
        QCOMPARE(state.tick_sz, 0.00000001);
        QCOMPARE(state.buy_ratio_percent, 50);
        QCOMPARE(state.sell_ratio_percent, 20);
        // 50 % of 100 quote units is 50, and 20 % of 1000000 base units is 200000. Both are whole
        // multiples of their lot sizes, so rounding does not change them, and neither depends on
        // the price.
        QCOMPARE(state.buy_operate_amount, 50.0);
        QCOMPARE(state.sell_operate_qty, 200000.0);

        // Spot has no leverage, so the expected header gets 1 for both sides and "cash" as its
        // margin mode.
        ContextPanel expected_context;
        expected_context.set_price_decimals(8);
        expected_context.update_price(price, true);
        expected_context.update_leverage(1, 1, QStringLiteral("cash"), false, 1.0, true);
        if (header)
            QCOMPARE(view(*window.context_panel), view(expected_context));
        else
            QCOMPARE(view(*window.context_panel), context);
        // An ignored snapshot leaves the last spot price at 0, as no spot price has been shown in
        // this window yet.
        QCOMPARE(window.market().last_spot_price(), header ? price : 0.0);

        SpotSizingPanel sizing;
        sizing.update_all(1000000.0, 100.0, 50.0, 200000.0, QStringLiteral("PEPE"), QStringLiteral("USDT"));
        QCOMPARE(view(*window.spot_sizing_panel), view(sizing));
        StrategyPanel strategy;
        strategy.set_price_decimals(8);
        strategy.update_current_price(price);
        // The strategy prices are taken from the state, so this checks that the panel shows what
        // the state calculates, not the calculation itself.
        const auto [high, low] = state.calc_strategy_prices();
        strategy.update_prices(high, low);
        QCOMPARE(view(*window.spot_strategy_panel), view(strategy));
        QCOMPARE(f.logs(spdlog::level::warn), warning.isEmpty() ? QStringList {} : QStringList { warning });
    }

    // A pair without "-" is its own base currency, and its quote is USDT.
    void spot_pair_without_dash()
    {
        // The window stays in swap mode here, which does not matter because the spot sizing panel
        // is updated in either mode.
        TradingFixture f;
        MainWindow& window = *f.window;
        window.spot_state->inst_id = "WEIRD";
        f.apply_spot(spot_at(2.0));
        SpotSizingPanel sizing;
        // The sliders are not touched and stand at 10 %: 100 of the 1000 quote units to buy with,
        // and 0.05 of the 0.5 base units to sell.
        sizing.update_all(0.5, 1000.0, 100.0, 0.05, QStringLiteral("WEIRD"), QStringLiteral("USDT"));
        QCOMPARE(view(*window.spot_sizing_panel), view(sizing));
    }

    // The receipt line names the data-refresh worker's own mode once there is one.
    void worker_mode_in_the_log()
    {
        TradingFixture f;
        // The worker shares the window's state and is attached before the tab changes; both
        // receipt lines then give SPOT as its mode.
        auto worker = std::make_shared<DataRefreshWorker>(nlohmann::ordered_json::object(), f.window->state);
        f.window->session().set_data_worker(worker);
        f.window->mode_tab->setCurrentIndex(1);
        f.clear_records();
        f.apply_swap(swap_at(1.0));
        f.apply_spot(spot_at(1.0));
        // Only the receipt lines are kept, because the swap snapshot also logs a warning that it
        // is not shown in spot mode.
        QCOMPARE(f.logs().filter(QStringLiteral("📥")),
            texts({ "📥 [合约数据回调] 收到data_updated信号 | 价格: 1.0 | MainWindow._current_mode: SPOT | "
                    "data_worker._mode: SPOT",
                "📥 [现货数据回调] 收到spot_data_updated信号 | 价格: 1.0 | MainWindow._current_mode: SPOT | "
                "data_worker._mode: SPOT" }));
    }

    // After an instrument change no action sizes an order from the old instrument's data: each refuses, with a
    // status and a warning and nothing sent, until a snapshot of the new instrument arrives.
    void stale_data_refused_data()
    {
        // The names are keys for the test's own dispatch. Those of spot actions must begin with
        // "spot", since that prefix also selects the mode, the instruments and the kind of
        // snapshot.
        QTest::addColumn<QString>("action");
        QTest::newRow("open") << "place_order";
        QTest::newRow("hedge") << "hedge";
        QTest::newRow("strategy") << "execute_strategy";
        QTest::newRow("spot buy") << "spot_buy";
        QTest::newRow("spot sell") << "spot_sell";
        QTest::newRow("spot buy all") << "spot_buy_all";
        QTest::newRow("spot sell all") << "spot_sell_all";
        QTest::newRow("spot strategy") << "spot_execute_strategy";
    }

    // Runs the same action twice around an instrument change: first while the state still has the
    // old instrument's data, when it must refuse, and then after a snapshot of the new instrument,
    // when it must send a request.
    void stale_data_refused()
    {
        QFETCH(QString, action);
        TradingFixture f;
        f.connect();
        TradingWindow& window = *f.window;
        const bool spot = action.startsWith(QLatin1String("spot"));
        if (spot)
            window.mode_tab->setCurrentIndex(1);
        // True means that the action ran to its end, for a refusal as well as for an order, so the
        // outcome has to be read from the statuses and the requests.
        const auto run = [&] {
            if (action == QLatin1String("place_order"))
                return finish(window.place_order(QStringLiteral("buy"), QStringLiteral("long")));
            if (action == QLatin1String("hedge"))
                return finish(window._execute_hedge_async(QStringLiteral("long"), 100));
            if (action == QLatin1String("execute_strategy"))
                return finish(window.execute_strategy(QStringLiteral("oco"), 3100.0, 2900.0));
            if (action == QLatin1String("spot_buy"))
                return finish(window.spot_buy());
            if (action == QLatin1String("spot_sell"))
                return finish(window.spot_sell());
            if (action == QLatin1String("spot_buy_all"))
                return finish(window.spot_buy_all());
            if (action == QLatin1String("spot_sell_all"))
                return finish(window.spot_sell_all());
            return finish(window.spot_execute_strategy(QStringLiteral("oco"), 3100.0, 2900.0));
        };
        // Gives the actions something to work on: 2 base units to sell, or a long position of 1.
        // It names no instrument itself, so the same helper serves for BTC before the change and
        // for ETH after it.
        const auto refresh = [&](double price) {
            if (spot) {
                SpotSnapshot snapshot = spot_at(price);
                snapshot.base_ccy_available = 2.0;
                f.apply_spot(snapshot);
            } else {
                SwapSnapshot snapshot = swap_at(price);
                snapshot.long_pos_qty = 1.0;
                f.apply_swap(snapshot);
            }
        };
        refresh(50000.0);
        // The trader picks another instrument: the state still holds BTC's balance and sizes.
        window.context_panel->set_instruments(
            spot ? texts({ "BTC-USDT", "ETH-USDT" }) : texts({ "BTC-USDT-SWAP", "ETH-USDT-SWAP" }));
        // The state's instrument changes at once while its balance and sizes do not, and that gap
        // is what the actions must notice.
        window.context_panel->set_current_inst(spot ? QStringLiteral("ETH-USDT") : QStringLiteral("ETH-USDT-SWAP"));
        const QString eth = spot ? QStringLiteral("ETH-USDT") : QStringLiteral("ETH-USDT-SWAP");
        const QString btc = spot ? QStringLiteral("BTC-USDT") : QStringLiteral("BTC-USDT-SWAP");
        QCOMPARE(QString::fromStdString(spot ? window.spot_state->inst_id : window.state->inst_id), eth);
        f.clear_records();

        QVERIFY(run());
        QCOMPARE(f.statuses(), texts({ "⚠️ 行情数据未更新，请稍候|3000" }));
        QCOMPARE(f.logs(spdlog::level::warn),
            QStringList { QString::fromUtf8("⚠️ 行情数据未更新，未下单 | 当前: %1 | 最近数据: %2")
                              .arg(eth, btc) });
        // The refusal is only a status and a warning: no message box to close, and no request to
        // the exchange.
        QVERIFY(f.boxes().isEmpty());
        QCOMPARE(f.request_count(), 0);

        // A late snapshot of the old instrument changes nothing; one of the new instrument lets the action go.
        SwapSnapshot late_swap = swap_at(50000.0);
        late_swap.inst_id = "BTC-USDT-SWAP";
        SpotSnapshot late_spot = spot_at(50000.0);
        late_spot.inst_id = "BTC-USDT";
        // Both late snapshots go in whatever the row's mode is; the check then looks at the mode
        // under test, whose data must still count as out of date.
        window.on_data_refreshed(late_swap);
        window.on_spot_data_refreshed(late_spot);
        QVERIFY(!window.market().data_current(spot ? MarketMode::spot : MarketMode::swap));
        // 3000 lies between the strategy's 3100 and 2900, so these are prices on either side of
        // the new market price.
        refresh(3000.0);
        f.clear_records();
        QVERIFY(run());
        QVERIFY(!f.statuses().contains(QString::fromUtf8("⚠️ 行情数据未更新，请稍候|3000")));
        QVERIFY(f.request_count() > 0);
        // The first request must name the new instrument, which shows that the action did not
        // merely resume but left BTC behind.
        QVERIFY(f.rest.fake.requests().front().body.find(eth.toStdString()) != std::string::npos);
    }
};

// Makes the QApplication that widgets need before the first test slot runs.
QTEST_MAIN(TestMarketDisplay)
#include "test_market_display.moc"
