/*
 * Takes snapshots of swap and spot data, writes them into the matching trading state, has the
 * state recompute its sizes and pushes the results to the panels. A snapshot first has to match
 * the current selection, then the state is filled, then the instrument is recorded as applied, and
 * only after that are widgets touched. The state is therefore kept up to date even while the
 * window shows the other mode. Slider moves take a shorter path that recomputes from the values
 * already in the state and redraws the sizing panel.
 */
#include "ui/shell/market_display.h"

#include <exception>

#include <QString>

#include "core/data_snapshot.h"
#include "core/session.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/price_text.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

const char* arrow(bool up)
{
    return up ? "↑" : "↓";
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Parts holds references, so the states, panels, switcher and session must all outlive this
// object.
MarketDisplay::MarketDisplay(Parts parts)
    : _p(parts)
{
}

// Used for the log lines only; "NO_WORKER" stands in when the session has no worker.
std::string MarketDisplay::worker_mode() const
{
    const auto worker = _p.session.data_worker();
    return worker ? worker->mode() : std::string("NO_WORKER");
}

// Returns a reference into the trading state, so a caller that keeps it sees later instrument
// changes; copy it to remember the present one.
const std::string& MarketDisplay::current_inst_id(MarketMode mode) const
{
    return mode == MarketMode::spot ? _p.spot_state.inst_id : _p.state.inst_id;
}

// With BTC-USDT applied and ETH-USDT now selected this is false, and it turns true again once an
// ETH-USDT snapshot is applied. With nothing applied yet it is true, so true alone does not prove
// that data has arrived.
bool MarketDisplay::data_current(MarketMode mode) const
{
    const std::optional<std::string>& applied = _applied[index(mode)];
    return !applied || *applied == current_inst_id(mode);
}

std::string MarketDisplay::applied_inst_id(MarketMode mode) const
{
    return _applied[index(mode)].value_or(std::string());
}

void MarketDisplay::on_data_refreshed(const SwapSnapshot& data)
{
    TradeState& state = _p.state;
    // A fetch that was under way when the trader changed the instrument or the margin mode: its sizes belong to
    // what was selected before.
    if (data.inst_id != state.inst_id) {
        LOG_DEBUG("[合约数据回调] 丢弃其他合约的数据 | 数据: {} | 当前: {}", data.inst_id, state.inst_id);
        return;
    }
    // One copy serves the whole call, so the check, the choice of leverages and the value stored
    // in the state agree.
    const std::string margin_mode = state.user_selected_margin_mode();
    if (data.margin_mode != margin_mode) {
        LOG_DEBUG("[合约数据回调] 丢弃其他保证金模式的数据 | 数据: {} | 当前: {}", data.margin_mode, margin_mode);
        return;
    }
    // Exceptions end here and are logged instead of reaching the caller. Fields written before the
    // throw keep their new values.
    try {
        const double price = data.price;
        const std::string price_text = num::shortest_text(price);
        const MarketMode mode = _p.switcher.current_mode();
        LOG_INFO(
            "📥 [合约数据回调] 收到data_updated信号 | 价格: {} | MainWindow._current_mode: {} | data_worker._mode: {}",
            price_text, mode_name(mode), worker_mode());

        // The state is written before the mode and price checks below, so those checks hold back
        // only the display, not the data.
        state.current_price = price;
        state.available_balance = data.balance;
        // A side without a reported quantity counts as no position, which also clears the quantity
        // of an earlier snapshot.
        state.long_position_qty = data.long_pos_qty.value_or(0.0);
        state.short_position_qty = data.short_pos_qty.value_or(0.0);
        // The trader's margin mode decides which leverages the snapshot updates; the others keep their values.
        const bool cross = margin_mode == "cross";
        if (cross) {
            state.lever_cross = data.lever_cross;
            state.leverage = state.lever_cross;
        } else {
            state.leverage = data.leverage;
            state.lever_long = data.lever_long;
            state.lever_short = data.lever_short;
        }
        state.long_pos_value = data.long_pos_value;
        state.short_pos_value = data.short_pos_value;
        state.has_position = data.has_position;
        state.margin_mode = margin_mode;
        state.ct_val = data.ct_val;
        // Both calculations take no arguments and work from the state, so they must follow the
        // assignments above.
        state.calc_max_available_size();
        state.calc_target_size();
        // Recorded only after the sizes were recomputed: if a calculation throws, data_current()
        // keeps answering for the previously applied instrument.
        _applied[index(MarketMode::swap)] = data.inst_id;

        if (mode != MarketMode::swap) {
            LOG_WARNING(
                "⚠️ [合约数据回调] 忽略数据更新 | MainWindow._current_mode={} (不是SWAP) | 价格: "
                "{}",
                mode_name(mode), price_text);
            return;
        }
        // Written as a negation so that NaN is turned away along with zero and negative prices.
        if (!(price > 0)) {
            LOG_WARNING("⚠️ [合约数据回调] 忽略数据更新 | 价格无效: {}", price_text);
            return;
        }

        // An unchanged price counts as up: after 100, another 100 shows "↑" and 99.5 shows "↓".
        // The first price is compared with 0 and so shows as up.
        const bool up = price >= _last_price;
        _last_price = price;
        LOG_INFO("✅ [合约数据回调] 更新context_panel价格 | 价格: {} | 方向: {}", price_text, arrow(up));
        // The context panel is shared with the spot mode, whose pairs may show more decimals.
        _p.context_panel.set_price_decimals(min_price_decimals);
        _p.context_panel.update_price(price, up);
        const QString shown_mode = q(state.margin_mode);
        if (cross)
            _p.context_panel.update_leverage(
                state.lever_cross, state.lever_cross, shown_mode, state.has_position, state.ct_val);
        else
            _p.context_panel.update_leverage(
                state.lever_long, state.lever_short, shown_mode, state.has_position, state.ct_val);
        LOG_DEBUG("合约价格已更新: {}", price_text);

        // Reached only in swap mode with a positive price, so otherwise the sizing and strategy
        // panels keep what they last showed.
        _p.sizing_panel.update_balance(state.available_balance);
        show_target_size();
        _p.strategy_panel.update_current_price(price);
        const auto [high, low] = state.calc_strategy_prices();
        _p.strategy_panel.update_prices(high, low);
    } catch (const std::exception& e) {
        LOG_ERROR("刷新 UI 失败: {}", e.what());
    } catch (...) {
        LOG_ERROR("刷新 UI 失败: {}", "unknown error");
    }
}

// Works like the swap handler, but spot has no margin mode to compare, so the instrument alone
// decides whether a snapshot is dropped. There are no early returns after the state is written:
// mode and price decide only about the header.
void MarketDisplay::on_spot_data_refreshed(const SpotSnapshot& data)
{
    SpotTradeState& state = _p.spot_state;
    if (data.inst_id != state.inst_id) {
        LOG_DEBUG("[现货数据回调] 丢弃其他币对的数据 | 数据: {} | 当前: {}", data.inst_id, state.inst_id);
        return;
    }
    try {
        const double price = data.price;
        const std::string price_text = num::shortest_text(price);
        const MarketMode mode = _p.switcher.current_mode();
        LOG_INFO("📥 [现货数据回调] 收到spot_data_updated信号 | 价格: {} | MainWindow._current_mode: {} | "
                 "data_worker._mode: {}",
            price_text, mode_name(mode), worker_mode());

        state.current_price = price;
        state.base_ccy_available = data.base_ccy_available;
        state.quote_ccy_available = data.quote_ccy_available;
        state.lot_sz = data.lot_sz;
        state.quote_lot_sz = data.quote_lot_sz;
        state.min_sz = data.min_sz;
        state.tick_sz = data.tick_sz;
        // Both sliders again: one set while the panel's signals were blocked reaches the state here.
        state.buy_ratio_percent = _p.spot_sizing_panel.get_buy_ratio();
        state.sell_ratio_percent = _p.spot_sizing_panel.get_sell_ratio();
        // Must follow the balances, lot sizes and slider ratios above, since the amounts are
        // computed from the state.
        state.calc_operate_amounts();
        _applied[index(MarketMode::spot)] = data.inst_id;

        // Pairs are shown with their own tick's decimals (a pair priced at 0.00001234 would read 0.0000 with four).
        const int decimals = num::step_decimals(state.tick_sz);
        // The last price moves only when the header is updated, so the next arrow compares with
        // the price last shown there. The final branch is left for spot mode with a price that is
        // zero, negative or NaN.
        if (mode == MarketMode::spot && price > 0) {
            const bool up = price >= _last_spot_price;
            _last_spot_price = price;
            LOG_INFO("✅ [现货数据回调] 更新context_panel价格 | 价格: {} | 方向: {}", price_text, arrow(up));
            _p.context_panel.set_price_decimals(decimals);
            _p.context_panel.update_price(price, up);
            // Spot has no leverage or position to show, so both sides get 1, the mode text is
            // "cash", and the lot size goes where the swap call passes the contract value.
            _p.context_panel.update_leverage(1, 1, QStringLiteral("cash"), false, state.lot_sz, true);
            LOG_DEBUG("现货价格已更新: {}", price_text);
        } else if (mode != MarketMode::spot) {
            LOG_WARNING(
                "⚠️ [现货数据回调] 忽略数据更新 | MainWindow._current_mode={} (不是SPOT) | 价格: "
                "{}",
                mode_name(mode), price_text);
        } else {
            LOG_WARNING("⚠️ [现货数据回调] 忽略数据更新 | 价格无效: {}", price_text);
        }

        // From here on the spot panels are refreshed whatever the mode, so they are already filled
        // when the trader switches to spot.
        show_spot_amounts();
        _p.spot_strategy_panel.set_price_decimals(decimals);
        _p.spot_strategy_panel.update_current_price(price);
        const auto [high, low] = state.calc_strategy_prices();
        _p.spot_strategy_panel.update_prices(high, low);
    } catch (const std::exception& e) {
        LOG_ERROR("现货数据刷新UI失败: {}", e.what());
    } catch (...) {
        LOG_ERROR("现货数据刷新UI失败: {}", "unknown error");
    }
}

// The size mode and percentage have to be in the state before the calculation, which reads them
// from there.
void MarketDisplay::_update_target_size()
{
    _p.state.size_mode = "ratio";
    _p.state.ratio_percent = _p.sizing_panel.get_ratio();
    _p.state.calc_target_size();
    // The maxima are those of the last snapshot: nothing recomputes them here.
    show_target_size();
}

// Only displays what the state holds, so callers recompute first. The last two arguments tell for
// each side whether the planned size fits: with a maximum of 5, a size of 5 fits and 5.1 does not.
void MarketDisplay::show_target_size()
{
    const TradeState& state = _p.state;
    _p.sizing_panel.update_target_size(state.open_long_size, state.open_short_size, state.margin_mode == "isolated",
        state.open_long_size <= state.max_open_long_size, state.open_short_size <= state.max_open_short_size);
}

// Both ratios are read whichever slider moved, so the state matches the panel before the amounts
// are recomputed. Balances stay those of the last applied snapshot.
void MarketDisplay::update_spot_amounts()
{
    _p.spot_state.buy_ratio_percent = _p.spot_sizing_panel.get_buy_ratio();
    _p.spot_state.sell_ratio_percent = _p.spot_sizing_panel.get_sell_ratio();
    _p.spot_state.calc_operate_amounts();
    show_spot_amounts();
}

// Computes no amounts itself; both callers run calc_operate_amounts() first, otherwise the panel
// would show the amounts of earlier ratios or balances.
void MarketDisplay::show_spot_amounts()
{
    const SpotTradeState& state = _p.spot_state;
    _p.spot_sizing_panel.update_all(state.base_ccy_available, state.quote_ccy_available, state.buy_operate_amount,
        state.sell_operate_qty, q(state.get_base_ccy()), q(state.get_quote_ccy()));
}

} // namespace corvane
