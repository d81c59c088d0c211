#pragma once
// The bracket-order settings that both trading modes keep, and the rule that turns them into prices.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvane {

class StrategySettings {
public:
    std::string strategy_price_mode = "symmetric"; // "symmetric", "asymmetric" or "manual"
    double symmetric_ratio = 2.0; // percent above and below the price
    double upper_ratio = 3.0; // percent above the price, asymmetric mode
    double lower_ratio = 2.0; // percent below the price, asymmetric mode
    double manual_high_price = 0.0;
    double manual_low_price = 0.0;
    std::string strategy_type = "oco"; // "oco", "long_tp" or "short_tp"

protected:
    // A part of each trading state, never an object of its own.
    ~StrategySettings() = default;

    // (high, low) around `price` by strategy_price_mode; any mode but the two ratio modes uses the manual prices.
    // Not rounded and not checked: low may be 0 or above high.
    std::pair<double, double> raw_strategy_prices(double price) const;
    // Appends the seven settings to a dictionary form, in their stored order.
    void write_strategy_settings(nlohmann::ordered_json& data) const;
    // Reads the seven settings; an absent key or a value of the wrong type gives the default.
    void read_strategy_settings(const nlohmann::ordered_json& data);
};

} // namespace corvane
