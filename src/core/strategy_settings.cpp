/*
 * Computes the raw bracket prices by mode and moves the seven settings in and out of JSON for the
 * trading states that derive from this class.
 */
#include "core/strategy_settings.h"

#include "utils/json_fields.h"

namespace corvane {

std::pair<double, double> StrategySettings::raw_strategy_prices(double price) const
{
    // The ratios are percentages of the price: 200 with symmetric_ratio 2 gives 204 and 196, and
    // with the asymmetric 3 and 2 gives 206 and 196.
    if (strategy_price_mode == "symmetric") {
        const double r = symmetric_ratio / 100.0;
        return { price * (1 + r), price * (1 - r) };
    }
    if (strategy_price_mode == "asymmetric")
        return { price * (1 + upper_ratio / 100.0), price * (1 - lower_ratio / 100.0) };
    // The price plays no part here, so manual prices left at their defaults give 0 and 0.
    return { manual_high_price, manual_low_price };
}

void StrategySettings::write_strategy_settings(nlohmann::ordered_json& data) const
{
    data["strategy_price_mode"] = strategy_price_mode;
    data["symmetric_ratio"] = symmetric_ratio;
    data["upper_ratio"] = upper_ratio;
    data["lower_ratio"] = lower_ratio;
    data["manual_high_price"] = manual_high_price;
    data["manual_low_price"] = manual_low_price;
    data["strategy_type"] = strategy_type;
}

void StrategySettings::read_strategy_settings(const nlohmann::ordered_json& data)
{
    using namespace json_fields;
    // The fallbacks match the member initialisers, so an empty object restores the settings of a
    // fresh state.
    strategy_price_mode = text_or_default(data, "strategy_price_mode", "symmetric");
    symmetric_ratio = number_or_default(data, "symmetric_ratio", 2.0);
    upper_ratio = number_or_default(data, "upper_ratio", 3.0);
    lower_ratio = number_or_default(data, "lower_ratio", 2.0);
    manual_high_price = number_or_default(data, "manual_high_price", 0.0);
    manual_low_price = number_or_default(data, "manual_low_price", 0.0);
    strategy_type = text_or_default(data, "strategy_type", "oco");
}

} // namespace corvane
