#pragma once
// What the trader sees of the exchange: each snapshot of the data-refresh worker written into its mode's trading
// state, the sizes recomputed, and the context panel, the sizing panels and the strategy panels refreshed; and the
// planned sizes after a move of a sizing slider.
//
// A snapshot names the instrument it was fetched for.  One for another instrument than the mode's current one
// (it was under way at an instrument change), and a swap snapshot of another margin mode than the trader's, is
// dropped: nothing of it is written.  The display remembers, per mode, the instrument of the last snapshot it
// applied, so that no order is sized from another instrument's data (data_current).

#include <array>
#include <optional>
#include <string>

#include "core/market_mode.h"

namespace corvane {

class ContextPanel;
class InstrumentSwitcher;
class Session;
class SizingPanel;
class SpotSizingPanel;
class SpotStrategyPanel;
class SpotTradeState;
class StrategyPanel;
class TradeState;
struct SpotSnapshot;
struct SwapSnapshot;

class MarketDisplay {
public:
    struct Parts {
        TradeState& state;
        SpotTradeState& spot_state;
        ContextPanel& context_panel;
        SizingPanel& sizing_panel;
        StrategyPanel& strategy_panel;
        SpotSizingPanel& spot_sizing_panel;
        SpotStrategyPanel& spot_strategy_panel;
        const InstrumentSwitcher& switcher; // the window's current mode
        const Session& session; // the data-refresh worker, named in the log
    };

    explicit MarketDisplay(Parts parts);

    // A swap snapshot: into TradeState, sizes recomputed, and in "SWAP" mode with a positive price the header,
    // the sizing panel and the strategy panel.
    void on_data_refreshed(const SwapSnapshot& data);
    // A spot snapshot: into SpotTradeState with both slider ratios, amounts recomputed, the header in "SPOT" mode
    // with a positive price, the spot sizing and strategy panels always.
    void on_spot_data_refreshed(const SpotSnapshot& data);

    // The slider's percentage into the swap state, the sizes recomputed and shown.
    void _update_target_size();
    // The two spot percentages into the spot state, the amounts recomputed and shown.
    void update_spot_amounts();

    // False once a snapshot of the mode was applied and its instrument is not the mode's current one: the sizes
    // in the state are then another instrument's.  True before the mode's first snapshot.
    bool data_current(MarketMode mode) const;
    // The instrument of the mode's last applied snapshot (empty before the first).
    std::string applied_inst_id(MarketMode mode) const;
    // The mode's current instrument (its trading state's inst_id).
    const std::string& current_inst_id(MarketMode mode) const;

    double last_price() const { return _last_price; }
    double last_spot_price() const { return _last_spot_price; }

private:
    void show_target_size();
    void show_spot_amounts();
    std::string worker_mode() const;
    static std::size_t index(MarketMode mode) { return mode == MarketMode::spot ? 1 : 0; }

    Parts _p;
    double _last_price = 0.0;
    double _last_spot_price = 0.0;
    std::array<std::optional<std::string>, 2> _applied;
};

} // namespace corvane
