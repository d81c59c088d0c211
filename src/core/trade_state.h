#pragma once
// The swap mode's trading state: the data hub the main window and the data-refresh worker share.
//
// It holds the instrument, the market and account values of the last refresh, the leverages and the margin mode,
// the sizing setting with the contract sizes computed from it, and the bracket settings; it carries the sizing
// rules, the bracket price rule and the dictionary form kept under "trading" in the preferences.
// Everything lives on the GUI thread except user_selected_margin_mode, which the data-refresh worker also reads
// from its own thread, so that one field sits behind its own mutex.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include <QObject>
#include <nlohmann/json.hpp>

#include "core/strategy_settings.h"

namespace corvane {

class TradeState : public QObject, public StrategySettings {
    Q_OBJECT
public:
    explicit TradeState(QObject* parent = nullptr);

    // Recomputes the four maxima and max_available_size (at least 1) from balance, leverage and position values.
    std::int64_t calc_max_available_size();
    // max(max_available_size, max_long_pos_size, max_short_pos_size, 1) from the stored maxima.
    std::int64_t get_slider_max() const;
    // Recomputes target_size and the open and close sizes from the sizing mode.
    std::int64_t calc_target_size();
    // Contracts for ("buy","long"), ("sell","short"), ("sell","long"), ("buy","short"); target_size otherwise.
    std::int64_t get_size_for_action(const std::string& side, const std::string& pos_side) const;

    // Margin in USDT that `size` contracts need: with `leverage` whatever the mode, and per side with lever_cross
    // in cross mode or lever_long / lever_short otherwise.  0.0 without a positive price, ct_val or leverage.
    double calc_amount_for_size(std::int64_t size) const;
    double calc_amount_for_long_size(std::int64_t size) const;
    double calc_amount_for_short_size(std::int64_t size) const;

    // Bracket prices (high, low) by strategy_price_mode; not rounded and not checked.
    std::pair<double, double> calc_strategy_prices() const;

    // The 15 stored fields, in their fixed order.
    nlohmann::ordered_json to_dict() const;
    // Sets the 15 stored fields from `data`; a key that is absent or holds the wrong type gives the default.
    // Throws std::invalid_argument when `data` is not an object.
    void from_dict(const nlohmann::ordered_json& data);

    // The trader's margin mode ("cross" or "isolated"), safe to read and write from any thread.
    std::string user_selected_margin_mode() const;
    void set_user_selected_margin_mode(const std::string& mode);

    bool is_connected = false;
    std::string inst_id = "BTC-USDT-SWAP";
    double ct_val = 0.01; // base-currency units per contract
    double current_price = 0.0; // USDT
    int leverage = 10; // cross leverage in cross mode, the long side's in isolated mode
    int lever_long = 10; // isolated, long side
    int lever_short = 10; // isolated, short side
    int lever_cross = 10;
    std::string margin_mode = "cross"; // what the sizing rules use and orders carry as their trade mode
    bool has_position = false;
    double available_balance = 0.0; // USDT
    double long_pos_value = 0.0; // USD notional of the long positions
    double short_pos_value = 0.0; // USD notional of the short positions, positive
    double long_position_qty = 0.0; // base-currency quantity
    double short_position_qty = 0.0;
    std::int64_t target_size = 1; // contracts of each composite order
    std::int64_t open_long_size = 1;
    std::int64_t open_short_size = 1;
    std::int64_t close_long_size = 0;
    std::int64_t close_short_size = 0;
    std::string size_mode = "ratio"; // "ratio"; anything else sizes every order with fixed_size
    int ratio_percent = 10;
    std::int64_t fixed_size = 1;
    std::int64_t max_available_size = 1;
    std::int64_t max_open_long_size = 1;
    std::int64_t max_open_short_size = 1;
    std::int64_t max_long_pos_size = 0;
    std::int64_t max_short_pos_size = 0;
    // The bracket settings (strategy_price_mode ... strategy_type) come from StrategySettings.

signals:
    void state_changed();

private:
    mutable std::mutex _margin_mode_mutex;
    std::string _user_selected_margin_mode = "cross";
};

} // namespace corvane
