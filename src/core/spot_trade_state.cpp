/*
 * Turns spot balances and percentages into order sizes, derives bracket prices and converts the
 * settings to and from JSON. The two ratio-based getters run calc_operate_amounts first, which
 * rewrites both operate fields through _share_on_grid, and then compare the result with the
 * minimums. The two get_all getters size the full balance and leave the fields as they are. Sizes
 * are cut down to a step, while bracket prices go to the nearest tick.
 */
#include "core/spot_trade_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "utils/json_fields.h"
#include "utils/number_text.h"

namespace corvane {

std::string spot_base_ccy(const std::string& inst_id)
{
    return inst_id.substr(0, inst_id.find('-'));
}

std::string spot_quote_ccy(const std::string& inst_id)
{
    const auto first = inst_id.find('-');
    if (first == std::string::npos)
        return "USDT";
    const auto second = inst_id.find('-', first + 1);
    // For "BTC-USDT-SWAP" the dashes sit at 3 and 8, so four characters from index 4 give "USDT";
    // with a single dash the rest of the id is taken.
    return inst_id.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

SpotTradeState::SpotTradeState(QObject* parent)
    : QObject(parent)
{
}

double SpotTradeState::adjust_to_lot_size(double qty, bool use_quote) const
{
    // A balance that is not a number (or infinite) never becomes a size: 0.0 reaches every verdict as a refusal.
    if (!std::isfinite(qty))
        return 0.0;
    const double step = use_quote ? quote_lot_sz : lot_sz;
    // Written as a negated comparison so that a NaN step counts as no step too.
    if (!(step > 0))
        return qty;
    if (qty <= 0)
        return 0.0;
    // On the decimal digits: a balance of 0.29 with step 0.01 stays 0.29 (the binary quotient is 28.999...).
    return num::floor_to_step(qty, step);
}

std::pair<double, double> SpotTradeState::calc_operate_amounts()
{
    buy_operate_amount = _share_on_grid(quote_ccy_available, buy_ratio_percent, true);
    sell_operate_qty = _share_on_grid(base_ccy_available, sell_ratio_percent, false);
    return { buy_operate_amount, sell_operate_qty };
}

double SpotTradeState::_share_on_grid(double balance, int percent, bool use_quote) const
{
    // Serves only the edge cases below; the normal result is computed afresh from balance and
    // percent, not from this binary product.
    const double share = balance * (percent / 100.0);
    const double step = use_quote ? quote_lot_sz : lot_sz;
    if (!std::isfinite(share) || !(step > 0) || share <= 0)
        return adjust_to_lot_size(share, use_quote);
    // The share is taken on the decimal digits too: 10 % of 2.3 is 0.23, while the binary product
    // 0.22999999999999998 would sell one lot less.
    return num::floor_percent_to_step(balance, percent, step);
}

std::pair<double, std::string> SpotTradeState::get_buy_order_amount()
{
    // Refreshes the amount from the current balance. At a price of 50000 with min_sz 0.0001, 10 %
    // of 60 gives 6, or 0.00012 coins, and passes; 10 % of 40 gives 4, or 0.00008, and is refused.
    calc_operate_amounts();
    // Without a price (no snapshot yet) the coin quantity cannot be known, so only the amount step is checked.
    if (current_price > 0 && buy_operate_amount / current_price < min_sz)
        return { 0.0, verdict_insufficient };
    if (buy_operate_amount < quote_lot_sz)
        return { 0.0, verdict_insufficient };
    return { buy_operate_amount, verdict_buy };
}

std::pair<double, std::string> SpotTradeState::get_sell_order_qty()
{
    calc_operate_amounts();
    if (sell_operate_qty < min_sz)
        return { 0.0, verdict_insufficient };
    return { sell_operate_qty, verdict_sell };
}

std::pair<double, std::string> SpotTradeState::get_all_buy_amount() const
{
    if (quote_ccy_available <= 0)
        return { 0.0, "计价货币余额为0" };
    // The cap holds the amount to the balance whatever the floor returns. A balance of 0.005 with
    // step 0.01 floors to 0.0 and is refused below.
    const double amount = std::min(adjust_to_lot_size(quote_ccy_available, true), quote_ccy_available);
    if (amount < quote_lot_sz)
        return { 0.0, "计价货币余额不足最小交易单位" };
    if (current_price > 0 && amount / current_price < min_sz)
        return { 0.0, "买入金额对应的币数量不足最小下单量" };
    return { amount, "" };
}

std::pair<double, std::string> SpotTradeState::get_all_sell_qty() const
{
    if (base_ccy_available <= 0)
        return { 0.0, "基础货币余额为0" };
    const double qty = std::min(adjust_to_lot_size(base_ccy_available, false), base_ccy_available);
    if (qty < min_sz)
        return { 0.0, "基础货币余额不足最小下单量" };
    return { qty, "" };
}

std::pair<double, double> SpotTradeState::calc_strategy_prices() const
{
    const auto [high, low] = raw_strategy_prices(current_price);
    // Each side is snapped on its own: 1234.56 with a symmetric 2 % and tick 0.01 gives 1259.2512
    // and 1209.8688, hence 1259.25 and 1209.87.
    return { _adjust_price(high), _adjust_price(low) };
}

double SpotTradeState::_adjust_price(double price) const
{
    if (!(tick_sz > 0))
        return price;
    return num::round_to_step(price, tick_sz);
}

nlohmann::ordered_json SpotTradeState::to_dict() const
{
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["inst_id"] = inst_id;
    d["ratio_percent"] = ratio_percent;
    d["buy_ratio_percent"] = buy_ratio_percent;
    d["sell_ratio_percent"] = sell_ratio_percent;
    write_strategy_settings(d);
    return d;
}

void SpotTradeState::from_dict(const nlohmann::ordered_json& data)
{
    if (!data.is_object())
        throw std::invalid_argument("spot trading state: stored form is not an object");
    using namespace json_fields;
    inst_id = text_or_default(data, "inst_id", "BTC-USDT");
    // Must be read ahead of the side ratios, which fall back to it: a form holding only
    // ratio_percent 25 sets all three to 25.
    ratio_percent = whole_or_default<int>(data, "ratio_percent", 10);
    buy_ratio_percent = whole_or_default<int>(data, "buy_ratio_percent", ratio_percent);
    sell_ratio_percent = whole_or_default<int>(data, "sell_ratio_percent", ratio_percent);
    read_strategy_settings(data);
}

} // namespace corvane
