/*
 * Converts balances, leverage and position values into contract counts, and contract counts back
 * into margin amounts. calc_max_available_size fills the upper limits that get_slider_max reads;
 * calc_target_size fills the open, close and target sizes that get_size_for_action picks from.
 * Both work from the current fields and nothing here reruns them, so they have to be called again
 * after a price, balance, leverage or setting changes, from_dict included.
 */
#include "core/trade_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "utils/json_fields.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

// Contracts from a quotient, fraction cut off; a quotient beyond the integer range is clamped and NaN counts as 0.
std::int64_t truncated(double quotient)
{
    return num::truncate_to_int(quotient).value_or(0);
}

// Contracts from a quotient, rounded up; an exact whole quotient stays as it is.
std::int64_t rounded_up(double quotient)
{
    return num::truncate_to_int(std::ceil(quotient)).value_or(0);
}

} // namespace

TradeState::TradeState(QObject* parent)
    : QObject(parent)
{
}

std::string TradeState::user_selected_margin_mode() const
{
    // The return value is a copy made under the lock, so the caller's text stays valid when
    // another thread sets the mode.
    std::lock_guard lock(_margin_mode_mutex);
    return _user_selected_margin_mode;
}

void TradeState::set_user_selected_margin_mode(const std::string& mode)
{
    std::lock_guard lock(_margin_mode_mutex);
    _user_selected_margin_mode = mode;
}

std::int64_t TradeState::calc_max_available_size()
{
    if (current_price > 0 && ct_val > 0) {
        // Value of one contract: ct_val 0.01 at a price of 50000 gives 500, so a balance of 1000
        // at leverage 10 opens at most 20.
        const double unit_value = ct_val * current_price;
        if (margin_mode == "cross") {
            max_open_long_size = truncated(available_balance * lever_cross / unit_value);
            max_open_short_size = max_open_long_size;
        } else {
            max_open_long_size = truncated(available_balance * lever_long / unit_value);
            max_open_short_size = truncated(available_balance * lever_short / unit_value);
        }
        max_long_pos_size = long_pos_value > 0 ? truncated(long_pos_value / unit_value) : 0;
        max_short_pos_size = short_pos_value > 0 ? truncated(short_pos_value / unit_value) : 0;
        // The leading 1 keeps the maximum at one contract when the quotients all truncate to 0.
        max_available_size = std::max<std::int64_t>(
            { 1, max_open_long_size, max_open_short_size, max_long_pos_size, max_short_pos_size });
    } else {
        max_available_size = 1;
        max_open_long_size = 0;
        max_open_short_size = 0;
        max_long_pos_size = 0;
        max_short_pos_size = 0;
    }
    return max_available_size;
}

std::int64_t TradeState::get_slider_max() const
{
    return std::max<std::int64_t>({ max_available_size, max_long_pos_size, max_short_pos_size, 1 });
}

std::int64_t TradeState::calc_target_size()
{
    if (size_mode != "ratio") {
        // Contracts mode: the composite orders never go below one contract, the market sizes take the value as is.
        target_size = std::max<std::int64_t>(1, fixed_size);
        open_long_size = fixed_size;
        open_short_size = fixed_size;
        close_long_size = fixed_size;
        close_short_size = fixed_size;
        return target_size;
    }
    // Without a usable price nothing can be converted: opening falls back to one contract, and the
    // close sizes of 0 make get_size_for_action take the open size.
    if (!(current_price > 0 && ct_val > 0)) {
        target_size = 1;
        open_long_size = 1;
        open_short_size = 1;
        close_long_size = 0;
        close_short_size = 0;
        return target_size;
    }
    const double unit_value = ct_val * current_price;
    const double ratio = ratio_percent / 100.0;
    // The share of the balance put up as margin: 10 % of 1100 is 110, times leverage 10 is 1100,
    // and at 500 per contract the quotient 2.2 is rounded up to 3.
    const double base_margin = available_balance * ratio;
    if (margin_mode == "cross") {
        const double buying_power = base_margin * lever_cross;
        open_long_size = std::max<std::int64_t>(1, rounded_up(buying_power / unit_value));
        open_short_size = open_long_size;
    } else {
        open_long_size = std::max<std::int64_t>(1, rounded_up(base_margin * lever_long / unit_value));
        open_short_size = std::max<std::int64_t>(1, rounded_up(base_margin * lever_short / unit_value));
    }
    // Outside cross mode the two sides can differ, and the target follows the long side.
    target_size = open_long_size;
    // Leverage plays no part in closing: 10 % of a position worth 1200 is 120, or 0.24 contracts
    // at 500 each, which becomes 1; no position gives 0.
    close_long_size
        = long_pos_value > 0 ? std::max<std::int64_t>(1, rounded_up(long_pos_value * ratio / unit_value)) : 0;
    close_short_size
        = short_pos_value > 0 ? std::max<std::int64_t>(1, rounded_up(short_pos_value * ratio / unit_value)) : 0;
    return target_size;
}

std::int64_t TradeState::get_size_for_action(const std::string& side, const std::string& pos_side) const
{
    if (side == "buy" && pos_side == "long")
        return open_long_size;
    if (side == "sell" && pos_side == "short")
        return open_short_size;
    // A close size of 0 or less falls back to the open size of the same position side.
    if (side == "sell" && pos_side == "long")
        return close_long_size > 0 ? close_long_size : open_long_size;
    if (side == "buy" && pos_side == "short")
        return close_short_size > 0 ? close_short_size : open_short_size;
    // Reached by any other pairing, such as a pos_side of "net".
    return target_size;
}

namespace {

double margin_for(std::int64_t size, double ct_val, double price, int lever)
{
    // Zero leverage would divide by zero, so it gives 0.0 just as a missing price does. Two
    // contracts of 0.01 at 50000 with leverage 10 need 100.
    if (price > 0 && ct_val > 0 && lever > 0)
        return static_cast<double>(size) * ct_val * price / lever;
    return 0.0;
}

} // namespace

double TradeState::calc_amount_for_size(std::int64_t size) const
{
    // Uses the general leverage field, not the mode-dependent ones that the next two methods
    // choose from.
    return margin_for(size, ct_val, current_price, leverage);
}

double TradeState::calc_amount_for_long_size(std::int64_t size) const
{
    return margin_for(size, ct_val, current_price, margin_mode == "cross" ? lever_cross : lever_long);
}

double TradeState::calc_amount_for_short_size(std::int64_t size) const
{
    return margin_for(size, ct_val, current_price, margin_mode == "cross" ? lever_cross : lever_short);
}

std::pair<double, double> TradeState::calc_strategy_prices() const
{
    // Shown in the strategy panel only; the bracket orders take their prices from the panel.
    return raw_strategy_prices(current_price);
}

nlohmann::ordered_json TradeState::to_dict() const
{
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["inst_id"] = inst_id;
    d["size_mode"] = size_mode;
    d["ratio_percent"] = ratio_percent;
    d["fixed_size"] = fixed_size;
    write_strategy_settings(d);
    d["lever_long"] = lever_long;
    d["lever_short"] = lever_short;
    d["lever_cross"] = lever_cross;
    // Goes through the locking getter; margin_mode itself is not stored.
    d["user_selected_margin_mode"] = user_selected_margin_mode();
    return d;
}

void TradeState::from_dict(const nlohmann::ordered_json& data)
{
    // Checked ahead of the assignments, so a refused form leaves the state as it was.
    if (!data.is_object())
        throw std::invalid_argument("trading state: stored form is not an object");
    using namespace json_fields;
    inst_id = text_or_default(data, "inst_id", "BTC-USDT-SWAP");
    size_mode = text_or_default(data, "size_mode", "ratio");
    ratio_percent = whole_or_default<int>(data, "ratio_percent", 10);
    fixed_size = whole_or_default<std::int64_t>(data, "fixed_size", 1);
    read_strategy_settings(data);
    lever_long = whole_or_default<int>(data, "lever_long", 10);
    lever_short = whole_or_default<int>(data, "lever_short", 10);
    lever_cross = whole_or_default<int>(data, "lever_cross", 10);
    set_user_selected_margin_mode(text_or_default(data, "user_selected_margin_mode", "cross"));
}

} // namespace corvane
