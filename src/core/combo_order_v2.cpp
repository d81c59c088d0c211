/*
 * Places, cancels and clears the composite orders of swaps. Each placement first turns its texts
 * into wire numbers and is refused before any request if one does not read. A pair then goes
 * through place_pair, with Legs supplying its two orders, while a take-profit entry is one request
 * whose reply add_entry records. The work is done by free coroutines that own copies of the
 * registry and client references and never see the manager; its methods only forward to them.
 */
#include "core/combo_order_v2.h"

#include <variant>

#include "core/combo_order_placement.h"

namespace corvane {

namespace {

using api::Json;
using Registry = std::shared_ptr<ComboOrderRegistry>;
using Client = std::shared_ptr<api::OKXRestClient>;

// Here the first leg is the high sell and the second the low buy, so these texts cover a buy that
// fails once the sell is in.
const WithdrawTexts oco_withdraw_texts {
    .withdrawing = "低价多单失败，撤销高价空单...",
    .general = "普通天地单异常: ",
    .failed = "低价多单下单失败: ",
    .withdrawn = "已撤销高价空单 ",
    .first_leg = "高价空单 ",
    .still_live = " 撤销失败，可能仍在挂单",
    .second_leg_unknown = "低价多单可能已在交易所挂单，请核对",
};

// What sets a long entry apart from a short one, so that place_entry serves both. side and
// pos_side must agree: buy with long and sell with short open a position, while a crossed pair
// would reduce one.
struct Entry {
    EntryTexts texts;
    const char* side;
    const char* pos_side;
};

const Entry long_tp_entry { { "📤 下看多天地单 | ", "✅ 看多天地单下单成功 | 主订单: ", "看多天地单异常: ", "long_tp_",
                                ComboOrderType::LONG_TP },
    "buy", "long" };
const Entry short_tp_entry { { "📤 下看空天地单 | ", "✅ 看空天地单下单成功 | 主订单: ", "看空天地单异常: ", "short_tp_",
                                 ComboOrderType::SHORT_TP },
    "sell", "short" };

// The wire texts of the two prices and the size of a placement.
struct WireInputs {
    std::string first_price, second_price, size;
};

// Either the wire texts, or the refusal of the first price, then the size, that does not read.
std::variant<WireInputs, ComboOrderResult> wire_inputs(
    const std::string& first_price, const std::string& second_price, const std::string& size)
{
    const auto first = wire_number(first_price);
    const auto second = wire_number(second_price);
    const auto sz = wire_number(size);
    // Prices are judged before the size, and the first bad one is named: "70000" and "x" report
    // "x", two unreadable prices report the first.
    if (!first || !second)
        return ComboOrderResult::failed("价格无效: " + (first ? second_price : first_price));
    if (!sz)
        return ComboOrderResult::failed("数量无效: " + size);
    return WireInputs { *first, *second, *sz };
}

// The policy class that place_pair is instantiated with. Neither function is a coroutine: each
// hands back the client's task, so no frame of its own holds on to the reference parameters.
struct Legs {
    static QCoro::Task<Json> sell(const Client& client, const PairPlacement& order)
    {
        return client->place_order(
            order.inst_id, order.td_mode, "sell", "limit", order.sell_size, "short", order.high_price);
    }
    static QCoro::Task<Json> buy(const Client& client, const PairPlacement& order)
    {
        return client->place_order(
            order.inst_id, order.td_mode, "buy", "limit", order.buy_size, "long", order.low_price);
    }
};

QCoro::Task<ComboOrderResult> place_oco(Registry registry, Client client, std::string inst_id, std::string high_price,
    std::string low_price, std::string size, std::string td_mode)
{
    registry->log("📤 下普通天地单 | " + inst_id + " | 高:" + high_price + " 低:" + low_price, "INFO");
    auto inputs = wire_inputs(high_price, low_price, size);
    if (auto* refusal = std::get_if<ComboOrderResult>(&inputs))
        co_return std::move(*refusal);
    // Refers into inputs, which must stay unchanged while wire is used. The one size serves both
    // legs: high 70000, low 60000 and size 2 give a sell of 2 at 70000 and a buy of 2 at 60000.
    const WireInputs& wire = std::get<WireInputs>(inputs);
    // Every argument is built before the co_await: g++ 12 may destroy temporaries of a co_await expression twice.
    PairPlacement order { inst_id, wire.first_price, wire.second_price, wire.size, wire.size, td_mode };
    PairTexts texts { .sell_placing = "下单: 高价空单...",
        .sell_placed = "✅ 高价空单成功 | ID: ",
        .buy_placing = "下单: 低价多单...",
        .buy_placed = "✅ 低价多单成功 | ID: ",
        .id_prefix = "oco_",
        .completed = "🎉 普通天地单下单完成 | ",
        .withdraw = oco_withdraw_texts };
    auto placing = place_pair<Legs>(registry, client, std::move(order), std::move(texts));
    co_return co_await std::move(placing);
}

QCoro::Task<ComboOrderResult> place_entry(Registry registry, Client client, Entry kind, std::string inst_id,
    std::string entry_price, std::string tp_price, std::string size, std::string td_mode, std::string tp_trigger_type)
{
    registry->log(std::string(kind.texts.request) + inst_id + " | 入场:" + entry_price + " 止盈:" + tp_price, "INFO");
    auto inputs = wire_inputs(entry_price, tp_price, size);
    if (auto* refusal = std::get_if<ComboOrderResult>(&inputs))
        co_return std::move(*refusal);
    const WireInputs& wire = std::get<WireInputs>(inputs);

    // Carries a failure of the request, the wait or the recording out of the handler, so that the
    // caller gets a failed result instead of an exception.
    std::exception_ptr error;
    try {
        Json extra = Json::object();
        // The take-profit travels inside the entry request, so there is no second order to place.
        // A long entry at 60000 with a target of 65000 sends a limit buy at 60000 with 65000 in
        // the attachment.
        extra["attachAlgoOrds"] = take_profit_attachment(wire.second_price, tp_trigger_type);
        auto placing = client->place_order(
            inst_id, td_mode, kind.side, "limit", wire.size, kind.pos_side, wire.first_price, {}, extra);
        const Json reply = co_await std::move(placing);
        co_return add_entry(*registry, kind.texts, reply, inst_id, wire.first_price, wire.second_price, wire.size);
    } catch (...) {
        error = std::current_exception();
    }
    co_return placement_failed(*registry, kind.texts.general, error);
}

// Walks a copy of the table, so removing entries does not disturb the loop, and the ids stay valid
// after their records are erased. One FILLED, one CANCELED and one entry in another state give 2.
QCoro::Task<int> remove_completed(Registry registry)
{
    int removed = 0;
    for (const auto& [combo_id, combo] : registry->get_active_combos()) {
        if (combo.status == ComboOrderStatus::FILLED || combo.status == ComboOrderStatus::CANCELED) {
            registry->remove_combo(combo_id);
            ++removed;
        }
    }
    co_return removed;
}

} // namespace

ComboOrderManagerV2::ComboOrderManagerV2(std::shared_ptr<const OKXConfig> config,
    std::shared_ptr<api::OKXRestClient> rest_client, QObject* parent, ComboManagerOptions options)
    : ComboOrderManagerBase(std::move(config), swap_combo_texts, std::move(options), parent)
    , _rest_client(std::move(rest_client))
{
}

// Not a coroutine itself: no frame keeps this, so the task does not depend on the manager staying
// alive.
QCoro::Task<ComboOrderResult> ComboOrderManagerV2::place_oco_order(
    std::string inst_id, std::string high_price, std::string low_price, std::string size, std::string td_mode)
{
    return place_oco(_registry, _rest_client, std::move(inst_id), std::move(high_price), std::move(low_price),
        std::move(size), std::move(td_mode));
}

QCoro::Task<ComboOrderResult> ComboOrderManagerV2::place_long_tp_order(std::string inst_id, std::string entry_price,
    std::string tp_price, std::string size, std::string td_mode, std::string tp_trigger_type)
{
    return place_entry(_registry, _rest_client, long_tp_entry, std::move(inst_id), std::move(entry_price),
        std::move(tp_price), std::move(size), std::move(td_mode), std::move(tp_trigger_type));
}

QCoro::Task<ComboOrderResult> ComboOrderManagerV2::place_short_tp_order(std::string inst_id, std::string entry_price,
    std::string tp_price, std::string size, std::string td_mode, std::string tp_trigger_type)
{
    return place_entry(_registry, _rest_client, short_tp_entry, std::move(inst_id), std::move(entry_price),
        std::move(tp_price), std::move(size), std::move(td_mode), std::move(tp_trigger_type));
}

// False for an unknown id or when a cancel throws; in the latter case the record stays registered,
// so the call can be repeated.
QCoro::Task<bool> ComboOrderManagerV2::cancel_combo_order(std::string combo_id)
{
    return ComboOrderRegistry::cancel_combo(_registry, _rest_client, std::move(combo_id));
}

QCoro::Task<int> ComboOrderManagerV2::remove_completed_combos()
{
    return remove_completed(_registry);
}

void ComboOrderManagerV2::set_poll_enabled(bool enabled)
{
    // One read into a local keeps the poller alive for the call. The setting is not stored here,
    // so a poller set later does not receive it.
    if (const PollerPtr poller = _registry->poller())
        poller->set_enabled(enabled);
}

void ComboOrderManagerV2::set_poll_interval(int seconds)
{
    if (const PollerPtr poller = _registry->poller())
        poller->set_interval(seconds);
}

} // namespace corvane
