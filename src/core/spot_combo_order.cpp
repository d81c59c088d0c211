/*
 * Places spot order pairs and entries with an attached take-profit, and turns quote amounts into
 * base quantities for the buys. The manager's methods only hand copies of the shared registry and
 * client to the free coroutines place_oco() and place_entry(). These check and convert their input
 * first, so a refusal returns a failed result before a request is made. place_oco() then leaves
 * the two legs to place_pair(), while place_entry() sends one order and records it with
 * add_entry().
 */
#include "core/spot_combo_order.h"

#include <cmath>

#include "core/combo_order_placement.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

using api::Json;
using Registry = std::shared_ptr<ComboOrderRegistry>;
using Client = std::shared_ptr<api::OKXSpotRestClient>;

// Prefix of the conversion failures, except the price refusal, whose text the caller supplies.
// Being a plain pointer, it needs a std::string on the other side of +, hence the parentheses
// where it is used.
const char* const conversion_failed = "买入数量计算失败: ";

const WithdrawTexts oco_withdraw_texts {
    .withdrawing = "低价买入失败，撤销高价卖出...",
    .general = "[现货] 普通天地单异常: ",
    .failed = "低价买入下单失败: ",
    .withdrawn = "已撤销高价卖出 ",
    .first_leg = "高价卖出 ",
    .still_live = " 撤销失败，可能仍在挂单",
    .second_leg_unknown = "低价买入可能已在交易所挂单，请核对",
};

// Digits after the point for a quantity that is already cut to whole lots. A lot whose step has no
// decimals gets 8, not 0.
int lot_decimals(double lot_sz)
{
    const int decimals = num::step_decimals(lot_sz);
    if (lot_sz >= 0.0001)
        return decimals == 0 ? 8 : decimals;
    // Below the display form's plain range a power of ten ("1e-09") gets 8 decimals; any other lot gets 8, or its
    // own decimals when it has more, so that its grid quantities are written exactly.
    if (lot_sz <= 0 || num::shortest_text(lot_sz).starts_with("1e"))
        return 8;
    return std::max(8, decimals);
}

// The base quantity to buy for a quote amount.  A quantity that is not above zero (an amount worth less than one
// lot) buys nothing and is refused like the other conversion failures, before anything is sent.
std::variant<QuoteConversion, std::string> buy_quantity(
    const std::string& amount, const std::string& price, double lot_sz, const std::string& price_refusal)
{
    // Example: "1" at a price of "30000" is 0.0000333..., which a lot of 0.001 floors to zero, so
    // the buy is refused.
    auto converted = quote_to_base(amount, price, lot_sz, price_refusal);
    if (const auto* conversion = std::get_if<QuoteConversion>(&converted)) {
        // The check reads the finished text back, so it judges the quantity as it would be sent. A
        // negative amount, which quote_to_base() lets through, is stopped here too.
        const std::optional<double> quantity = num::parse_number(conversion->quantity);
        if (!quantity || *quantity <= 0)
            return "数量无效: " + conversion->quantity;
    }
    return converted;
}

// The two requests that place_pair() is instantiated with. Neither is a coroutine: each returns
// the task its client call creates.
struct Legs {
    static QCoro::Task<Json> sell(const Client& client, const PairPlacement& order)
    {
        // Marks the sell size as a base-currency quantity. The buy needs no such mark here, as its
        // size was converted to base beforehand.
        Json extra = Json::object();
        extra["tgt_ccy"] = "base_ccy";
        return client->place_limit_sell(order.inst_id, order.sell_size, order.high_price, {}, std::move(extra));
    }
    static QCoro::Task<Json> buy(const Client& client, const PairPlacement& order)
    {
        return client->place_limit_buy(order.inst_id, order.buy_size, order.low_price);
    }
};

// The parameters are taken by value so that the coroutine's frame owns them; references could
// dangle once it is suspended.
QCoro::Task<ComboOrderResult> place_oco(Registry registry, Client client, std::string inst_id, std::string high_price,
    std::string low_price, std::string sell_size, std::string buy_size, double lot_sz)
{
    // Logged before the checks, so a refused request leaves a trace as well.
    registry->log("📤 [现货] 下普通天地单 | " + inst_id + " | 高:" + high_price + " 低:" + low_price
            + " | 卖出:" + sell_size + " 买入:" + buy_size,
        "INFO");
    const auto high = wire_number(high_price);
    if (!high)
        co_return ComboOrderResult::failed("价格无效: " + high_price);
    const auto sell_sz = wire_number(sell_size);
    if (!sell_sz)
        co_return ComboOrderResult::failed("数量无效: " + sell_size);
    // The buy quantity is settled before the sell leg goes out: a refusal places nothing.
    const auto converted = buy_quantity(buy_size, low_price, lot_sz, "限价价格无效: ");
    if (const auto* refusal = std::get_if<std::string>(&converted))
        co_return ComboOrderResult::failed(*refusal);
    // From here on the name means this text and hides the function called above.
    const std::string buy_quantity = std::get<QuoteConversion>(converted).quantity;
    // Every argument is built before the co_await: g++ 12 may destroy temporaries of a co_await expression twice.
    PairPlacement order { inst_id, *high, *wire_number(low_price), *sell_sz, buy_quantity, {} };
    // The progress texts quote the sizes as the caller gave them, with the converted buy quantity
    // beside the USDT amount.
    PairTexts texts { .sell_placing = "下单: 高价卖出 " + sell_size + " (基础货币)...",
        .sell_placed = "✅ 高价卖出成功 | ID: ",
        .buy_placing = "下单: 低价买入 " + buy_size + " USDT (约 " + buy_quantity + " 基础货币)...",
        .buy_placed = "✅ 低价买入成功 | ID: ",
        .id_prefix = "spot_oco_",
        .completed = "🎉 [现货] 普通天地单下单完成 | ",
        .withdraw = oco_withdraw_texts };
    auto placing = place_pair<Legs>(registry, client, std::move(order), std::move(texts));
    co_return co_await std::move(placing);
}

// place_entry() serves both directions; the type in these records selects buy or sell there,
// besides the texts and the id prefix.
const EntryTexts long_tp_texts { "📤 [现货] 下看多天地单 | ",
    "✅ [现货] 看多天地单下单成功 | 主订单: ", "[现货] 看多天地单异常: ", "spot_long_tp_", ComboOrderType::LONG_TP };
const EntryTexts short_tp_texts { "📤 [现货] 下看空天地单 | ",
    "✅ [现货] 看空天地单下单成功 | 主订单: ", "[现货] 看空天地单异常: ", "spot_short_tp_", ComboOrderType::SHORT_TP };

// `convert`: the size is a quote amount to turn into a base quantity at the entry price.
QCoro::Task<ComboOrderResult> place_entry(Registry registry, Client client, EntryTexts texts, std::string inst_id,
    std::string entry_price, std::string tp_price, std::string size, std::string tp_trigger_type, bool convert,
    double lot_sz)
{
    registry->log(std::string(texts.request) + inst_id + " | 入场:" + entry_price + " 止盈:" + tp_price, "INFO");
    // Holds a base quantity after either branch: converted from the quote amount, or the given
    // size in its wire form.
    std::string sent_size;
    if (convert) {
        const auto converted = buy_quantity(size, entry_price, lot_sz, "入场价格无效: ");
        if (const auto* refusal = std::get_if<std::string>(&converted))
            co_return ComboOrderResult::failed(*refusal);
        const auto& conversion = std::get<QuoteConversion>(converted);
        sent_size = conversion.quantity;
        registry->log(
            "买入金额 " + num::shortest_text(conversion.amount) + " USDT 转换为 " + sent_size + " 基础货币", "INFO");
    } else {
        const auto sz = wire_number(size);
        if (!sz)
            co_return ComboOrderResult::failed("数量无效: " + size);
        sent_size = *sz;
    }
    const auto entry = wire_number(entry_price);
    const auto tp = wire_number(tp_price);
    // The message names one price: the entry price if that is bad, even when both are, otherwise
    // the take-profit.
    if (!entry || !tp)
        co_return ComboOrderResult::failed("价格无效: " + (entry ? tp_price : entry_price));

    std::exception_ptr error;
    try {
        // The take-profit travels inside the entry order, so one request places both and there is
        // no second leg to withdraw on failure.
        Json extra = Json::object();
        extra["attachAlgoOrds"] = take_profit_attachment(*tp, tp_trigger_type);
        auto placing = texts.type == ComboOrderType::LONG_TP
            ? client->place_limit_buy(inst_id, sent_size, *entry, {}, extra)
            : client->place_limit_sell(inst_id, sent_size, *entry, {}, extra);
        const Json reply = co_await std::move(placing);
        co_return add_entry(*registry, texts, reply, inst_id, *entry, *tp, sent_size);
    } catch (...) {
        // Covers building the attachment, the request and add_entry(), so a failure in one of them
        // reaches the caller as a result made by placement_failed() and not as an exception.
        error = std::current_exception();
    }
    co_return placement_failed(*registry, texts.general, error);
}

} // namespace

// Example: "100" at "30" with a lot of 0.1 is 3.333..., floored to 3.3, so the order never costs
// more than the amount at that price. The parsed amount is returned too, for the log line in
// place_entry().
std::variant<QuoteConversion, std::string> quote_to_base(
    const std::string& amount, const std::string& price, double lot_sz, const std::string& price_refusal)
{
    const auto amount_number = num::parse_number(amount);
    if (!amount_number)
        return conversion_failed + ("无法解析数字: " + amount);
    const auto price_number = num::parse_number(price);
    if (!price_number)
        return conversion_failed + ("无法解析数字: " + price);
    // Must precede the division. The wording comes from the caller, as the price is a limit price
    // for a pair and an entry price for a single order.
    if (*price_number <= 0)
        return price_refusal + price;
    if (std::isnan(lot_sz) || std::isinf(lot_sz))
        return conversion_failed + ("最小下单单位无效: " + num::shortest_text(lot_sz));
    // Whole lots on the decimal digits, so that 0.3 at a lot of 0.1 stays 0.3 rather than 2.999... lots.
    const double quantity = num::floor_to_step(*amount_number / *price_number, lot_sz);
    // Two finite numbers can still overflow: 1e300 divided by 1e-300 is infinite.
    if (!std::isfinite(quantity))
        return conversion_failed + ("数量超出范围: " + amount + " / " + price);
    return QuoteConversion { num::fixed_text(quantity, lot_decimals(lot_sz)), *amount_number };
}

SpotComboOrderManager::SpotComboOrderManager(std::shared_ptr<const OKXConfig> config,
    std::shared_ptr<api::OKXSpotRestClient> rest_client, QObject* parent, ComboManagerOptions options)
    : ComboOrderManagerBase(std::move(config), spot_combo_texts, std::move(options), parent)
    , _rest_client(std::move(rest_client))
{
}

// Not a coroutine itself: place_oco() runs on its own copies of the registry and client pointers,
// so a placement under way does not use this manager.
QCoro::Task<ComboOrderResult> SpotComboOrderManager::place_oco_order(std::string inst_id, std::string high_price,
    std::string low_price, std::string sell_size, std::string buy_size, double lot_sz)
{
    return place_oco(_registry, _rest_client, std::move(inst_id), std::move(high_price), std::move(low_price),
        std::move(sell_size), std::move(buy_size), lot_sz);
}

// Only the exact text "quote_ccy" makes the size a quote amount. With any other value it is a base
// quantity and lot_sz is not used.
QCoro::Task<ComboOrderResult> SpotComboOrderManager::place_long_tp_order(std::string inst_id, std::string entry_price,
    std::string tp_price, std::string size, std::string tp_trigger_type, std::string tgt_ccy, double lot_sz)
{
    return place_entry(_registry, _rest_client, long_tp_texts, std::move(inst_id), std::move(entry_price),
        std::move(tp_price), std::move(size), std::move(tp_trigger_type), tgt_ccy == "quote_ccy", lot_sz);
}

// A sell is sized in base currency, so the last argument is ignored and nothing is converted; the
// lot of 0.0 is never read.
QCoro::Task<ComboOrderResult> SpotComboOrderManager::place_short_tp_order(std::string inst_id, std::string entry_price,
    std::string tp_price, std::string size, std::string tp_trigger_type, std::string)
{
    return place_entry(_registry, _rest_client, short_tp_texts, std::move(inst_id), std::move(entry_price),
        std::move(tp_price), std::move(size), std::move(tp_trigger_type), false, 0.0);
}

// The registry and client pointers are passed along here as well, so the cancel is given what it
// works on without the manager.
QCoro::Task<bool> SpotComboOrderManager::cancel_combo_order(std::string combo_id)
{
    return ComboOrderRegistry::cancel_combo(_registry, _rest_client, std::move(combo_id));
}

} // namespace corvane
