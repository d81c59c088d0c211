#pragma once
// What the trader sees of the sizes: the planned swap size after a move of the sizing slider and the planned spot
// amounts after a move of a spot slider, computed by the trading states and shown in the sizing panels.

namespace corvane {

class SizingPanel;
class SpotSizingPanel;
class SpotTradeState;
class TradeState;

class MarketDisplay {
public:
    MarketDisplay(
        TradeState& state, SpotTradeState& spot_state, SizingPanel& sizing_panel, SpotSizingPanel& spot_sizing_panel);

    // The slider's percentage into the swap state, the sizes recomputed and shown.
    void _update_target_size();
    // The two spot percentages into the spot state, the amounts recomputed and shown.
    void update_spot_amounts();

private:
    void show_target_size();

    TradeState& _state;
    SpotTradeState& _spot_state;
    SizingPanel& _sizing_panel;
    SpotSizingPanel& _spot_sizing_panel;
};

} // namespace corvane
