#pragma once
// The spot mode's trading state: a pure cash account holding the two assets of one pair.
//
// A buy is sized as an amount of the quote currency, a sell as a quantity of the base currency.  The state holds
// the pair, its last price, size and price steps and balances (from each spot snapshot), the buy and sell ratios
// with the amounts computed from them, and the bracket settings; it carries the sizing rules with their verdicts,
// the bracket price rule and the dictionary form kept under "spot_trading" in the preferences.
// Only the GUI thread touches it.

#include <string>
#include <utility>

#include <QObject>
#include <nlohmann/json.hpp>

#include "core/strategy_settings.h"

namespace corvane {

// "BTC" and "USDT" for "BTC-USDT"; an id without "-" is its own base, and its quote is "USDT".
std::string spot_base_ccy(const std::string& inst_id);
std::string spot_quote_ccy(const std::string& inst_id);

class SpotTradeState : public QObject, public StrategySettings {
    Q_OBJECT
public:
    // Verdicts of get_buy_order_amount and get_sell_order_qty.
    static constexpr const char* verdict_buy = "buy";
    static constexpr const char* verdict_sell = "sell";
    static constexpr const char* verdict_insufficient = "insufficient";

    explicit SpotTradeState(QObject* parent = nullptr);

    // The two currencies of inst_id (spot_base_ccy, spot_quote_ccy).
    std::string get_base_ccy() const { return spot_base_ccy(inst_id); }
    std::string get_quote_ccy() const { return spot_quote_ccy(inst_id); }

    // qty floored to a whole multiple of quote_lot_sz (use_quote) or lot_sz, on the decimal digits; a step that is
    // not above zero returns qty unchanged, a qty that is not above zero or not finite gives 0.0.
    double adjust_to_lot_size(double qty, bool use_quote = false) const;

    // Recomputes buy_operate_amount and sell_operate_qty from the balances and ratios, each share floored to its
    // lot on the decimal digits; returns (amount, quantity).
    std::pair<double, double> calc_operate_amounts();
    // (amount, "buy") or (0.0, "insufficient"); recomputes the amounts first.
    std::pair<double, std::string> get_buy_order_amount();
    // (quantity, "sell") or (0.0, "insufficient"); recomputes the amounts first.
    std::pair<double, std::string> get_sell_order_qty();
    // The whole quote balance on the lot grid with "", or 0.0 with the refusal; changes no field.
    std::pair<double, std::string> get_all_buy_amount() const;
    // The whole base balance on the lot grid with "", or 0.0 with the refusal; changes no field.
    std::pair<double, std::string> get_all_sell_qty() const;

    // Bracket prices (high, low) by strategy_price_mode, each snapped to tick_sz.
    std::pair<double, double> calc_strategy_prices() const;

    // The 11 stored fields, in their fixed order.
    nlohmann::ordered_json to_dict() const;
    // Sets the 11 stored fields from `data`; a key that is absent or holds the wrong type gives the default
    // (the two side ratios default to the ratio_percent just read).  Throws std::invalid_argument when `data` is
    // not an object.
    void from_dict(const nlohmann::ordered_json& data);

    bool is_connected = false;
    std::string inst_id = "BTC-USDT";
    double current_price = 0.0;
    double lot_sz = 0.0001; // quantity step, base currency
    double min_sz = 0.0001; // smallest order quantity, base currency
    double tick_sz = 0.01; // price step
    double quote_lot_sz = 0.01; // amount step, quote currency; also the smallest buy amount
    double base_ccy_available = 0.0;
    double quote_ccy_available = 0.0;
    double buy_operate_amount = 0.0; // quote currency, for buy_ratio_percent
    double sell_operate_qty = 0.0; // base currency, for sell_ratio_percent
    int ratio_percent = 10; // stored only; the default of the two side ratios
    int buy_ratio_percent = 10;
    int sell_ratio_percent = 10;
    // The bracket settings (strategy_price_mode ... strategy_type) come from StrategySettings.

signals:
    void state_changed();

private:
    // percent of balance floored to the quote (use_quote) or base lot, exactly in decimal; as adjust_to_lot_size
    // of the binary share when the step is not above zero or the share is not above zero or not finite.
    double _share_on_grid(double balance, int percent, bool use_quote) const;
    // price snapped to the nearest multiple of tick_sz (ties of the quotient to even), on the tick's decimals.
    double _adjust_price(double price) const;
};

} // namespace corvane
