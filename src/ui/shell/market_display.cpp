#include "ui/shell/market_display.h"

#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"

namespace corvane {

MarketDisplay::MarketDisplay(
    TradeState& state, SpotTradeState& spot_state, SizingPanel& sizing_panel, SpotSizingPanel& spot_sizing_panel)
    : _state(state)
    , _spot_state(spot_state)
    , _sizing_panel(sizing_panel)
    , _spot_sizing_panel(spot_sizing_panel)
{
}

void MarketDisplay::_update_target_size()
{
    _state.size_mode = "ratio";
    _state.ratio_percent = _sizing_panel.get_ratio();
    _state.calc_target_size();
    // The maxima are those of the last snapshot: nothing recomputes them here.
    show_target_size();
}

void MarketDisplay::show_target_size()
{
    _sizing_panel.update_target_size(_state.open_long_size, _state.open_short_size, _state.margin_mode == "isolated",
        _state.open_long_size <= _state.max_open_long_size, _state.open_short_size <= _state.max_open_short_size);
}

void MarketDisplay::update_spot_amounts()
{
    _spot_state.buy_ratio_percent = _spot_sizing_panel.get_buy_ratio();
    _spot_state.sell_ratio_percent = _spot_sizing_panel.get_sell_ratio();
    _spot_state.calc_operate_amounts();
    _spot_sizing_panel.update_all(_spot_state.base_ccy_available, _spot_state.quote_ccy_available,
        _spot_state.buy_operate_amount, _spot_state.sell_operate_qty,
        QString::fromStdString(_spot_state.get_base_ccy()), QString::fromStdString(_spot_state.get_quote_ccy()));
}

} // namespace corvane
