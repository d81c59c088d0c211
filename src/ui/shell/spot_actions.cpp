/*
 * Sizes, sends and reports the spot orders. The four market actions share one coroutine and differ
 * only in the getter that sizes them and in their table of texts; a strategy is sized from the
 * same state and handed to the composite-order manager; the cancels pass a pair of calls to shared
 * helpers. Client, pair and sizes are read before an action first suspends, so a change of pair
 * while a reply is pending cannot redirect it. After that, results are reported through an
 * ActionGuard, and the market orders skip the window when it gives no host.
 */
#include "ui/shell/spot_actions.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "api/okx_spot_rest.h"
#include "core/session.h"
#include "core/spot_combo_order.h"
#include "core/spot_trade_state.h"
#include "ui/shell/market_display.h"
#include "ui/shell/pending_order_cancels.h"
#include "ui/shell/strategy_outcome.h"
#include "ui/shell/window_host.h"
#include "utils/json_fields.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

// The texts of one kind of spot market order.
struct MarketOrderTexts {
    bool buy; // spends quote currency; a sell sells base currency
    const char* insufficient; // status of a getter's "insufficient" verdict; null: the getter gives a reason text
    const char* invalid; // status of a size that is not above zero; null: "⚠️ " and the getter's reason
    const char* placing; // info, followed by the pair, " | ", the size and `unit`
    const char* unit;
    const char* placed; // info, followed by the order id
    const char* status; // the success text
    const char* failed; // error, followed by the error's text
};

namespace {

const MarketOrderTexts buy_texts { true, "⚠️ 买入金额不足最小交易单位", "⚠️ 无效的买入金额",
    "现货买入: ", " USDT", "现货买入成功: ", "✅ 买入成功", "现货买入异常: " };
const MarketOrderTexts sell_texts { false, "⚠️ 卖出数量不足最小下单量", "⚠️ 无效的卖出数量",
    "现货卖出: ", "", "现货卖出成功: ", "✅ 卖出成功", "现货卖出异常: " };
// With both refusal texts null, the check for the "insufficient" verdict is skipped, and a size
// not above zero shows the getter's own text.
const MarketOrderTexts buy_all_texts { true, nullptr, nullptr, "现货全部买入: ", " USDT",
    "现货全部买入成功: ", "✅ 全部买入成功", "现货全部买入异常: " };
const MarketOrderTexts sell_all_texts { false, nullptr, nullptr, "现货全部卖出: ", "",
    "现货全部卖出成功: ", "✅ 全部卖出成功", "现货全部卖出异常: " };

using Json = nlohmann::ordered_json;
using Client = std::shared_ptr<api::OKXSpotRestClient>;
using Sizing = std::pair<double, std::string>;

const CancelTexts spot_cancel_texts { .cancelled = "现货撤单成功: ",
    .cancel_failed = "现货撤单异常: ",
    .all_cancelled = "现货已撤销 ",
    .all_failed = "现货全撤异常: ",
    .none_in_status = true };

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The listing and the cancels of one run: one client and one pair, read when the run began.  None without a client:
// the run then does nothing.
PendingOrderCalls spot_calls(Client client, std::string inst_id)
{
    if (!client)
        return {};
    // Both lambdas hold copies of the shared client and the pair, so the client stays alive as
    // long as they do, even if the session lets go of it.
    PendingOrderCalls calls;
    calls.list_page = [client, inst_id](std::string after) {
        // An empty cursor asks for the first page. The later pages need the "after" parameter, so
        // their request is put together by hand.
        if (after.empty())
            return client->get_pending_orders(inst_id);
        api::QueryParams params { { "instType", "SPOT" }, { "instId", inst_id }, { "after", std::move(after) } };
        return client->_request("GET", "/api/v5/trade/orders-pending", std::move(params));
    };
    calls.cancel = [client, inst_id](std::string ord_id) { return client->cancel_order(inst_id, std::move(ord_id)); };
    return calls;
}

// Written as a negated comparison so that a NaN size counts as insufficient too; `sizing.first <=
// 0` would let it through.
bool insufficient(const Sizing& sizing)
{
    return sizing.second == SpotTradeState::verdict_insufficient || !(sizing.first > 0);
}

// What one spot strategy places: the type decides which of the sizes (a size it does not use stays empty) and the
// size step are used.
struct SpotPlacement {
    std::string type, inst_id, high, low;
    std::string buy_size; // quote amount, two decimals
    std::string sell_size; // base quantity, eight decimals
    double lot_sz = 0.0;
};

// Hands on the manager's task without being a coroutine itself. Mind the order of the arguments,
// which the compiler cannot check as they are all strings: long_tp takes low before high, the
// other two high before low, and oco takes the sell size before the buy size. Any type other than
// "oco" and "long_tp" ends up as a short_tp order, which gets no lot size.
QCoro::Task<ComboOrderResult> start_placement(SpotComboOrderManager& manager, const SpotPlacement& p)
{
    if (p.type == "oco")
        return manager.place_oco_order(p.inst_id, p.high, p.low, p.sell_size, p.buy_size, p.lot_sz);
    if (p.type == "long_tp")
        return manager.place_long_tp_order(p.inst_id, p.low, p.high, p.buy_size, "last", "quote_ccy", p.lot_sz);
    return manager.place_short_tp_order(p.inst_id, p.high, p.low, p.sell_size, "last", "base_ccy");
}

} // namespace

SpotActions::SpotActions(ActionServices services, SpotTradeState& spot_state, const MarketDisplay& market)
    : _services(std::move(services))
    , _spot_state(spot_state)
    , _market(market)
{
}

// Everything up to the first co_await runs within the caller's turn, so the refusals show at once
// and the size belongs to the moment of the click. An exception from the sizing lies outside the
// try block and passes to whoever started the task.
QCoro::Task<> SpotActions::place_market_order(SizingGetter sizing_of, MarketOrderTexts texts, spdlog::source_loc where)
{
    // A shared pointer held in the frame: the client outlives the request even if the session
    // drops it meanwhile.
    const Client client = _services.session.spot_client();
    WindowHost& host = _services.host;
    if (!ready_to_size(client != nullptr, _market, MarketMode::spot, host))
        co_return;
    const Sizing sizing = sizing_of(_spot_state);
    // The verdict first: an amount the state refused is 0.0 and shows that refusal, not the next.
    if (texts.insufficient && sizing.second == SpotTradeState::verdict_insufficient) {
        host.show_status(QString::fromUtf8(texts.insufficient), 3000);
        co_return;
    }
    // Also refuses NaN, for which every comparison is false.
    if (!(sizing.first > 0)) {
        host.show_status(
            texts.invalid ? QString::fromUtf8(texts.invalid) : QStringLiteral("⚠️ ") + q(sizing.second), 3000);
        co_return;
    }
    const std::string inst_id = _spot_state.inst_id;
    // The same text is logged and sent, so the log shows exactly the size that was ordered.
    const std::string sz = num::wire_text(sizing.first);
    logger().log(where, spdlog::level::info, "{}{} | {}{}{}", texts.placing, inst_id,
        texts.buy ? "金额: " : "数量: ", sz, texts.unit);
    // Made before the suspension, while the services are certain to be there; the catch block
    // needs it as well.
    const ActionGuard guard(_services);
    try {
        // The currency has to match the getter: "100" with quote_ccy spends 100 USDT, whereas with
        // base_ccy it would mean 100 units of the coin.
        QCoro::Task<Json> placing = texts.buy ? client->place_market_buy(inst_id, sz, "quote_ccy")
                                              : client->place_market_sell(inst_id, sz, "base_ccy");
        // From here on only the frame's own copies and the guard are used, neither the members nor
        // `host`, since the window may be gone when the reply comes.
        const Json reply = co_await std::move(placing);
        const std::string ord_id = api::field_text(json_fields::first_record(reply), "ordId");
        logger().log(where, spdlog::level::info, "{}{}", texts.placed, ord_id);
        if (WindowHost* reporter = guard.host())
            reporter->show_status(QString::fromUtf8(texts.status), 3000);
    } catch (...) {
        const std::string text = order_error_text(std::current_exception(), true);
        logger().log(where, spdlog::level::err, "{}{}", texts.failed, text);
        // Without a host the failure is only logged; there is no window left to hold the dialog.
        if (WindowHost* reporter = guard.host())
            reporter->show_critical(reporter->dialog_parent(), QStringLiteral("错误"), q(text));
    }
}

// The lambda captures nothing, which lets it convert to the plain function pointer SizingGetter.
// ACTION_SOURCE is taken here and not in the shared coroutine, so the log lines carry this
// action's place; the three actions below do the same.
QCoro::Task<> SpotActions::spot_buy()
{
    return place_market_order(
        [](SpotTradeState& state) { return state.get_buy_order_amount(); }, buy_texts, ACTION_SOURCE);
}

QCoro::Task<> SpotActions::spot_sell()
{
    return place_market_order(
        [](SpotTradeState& state) { return state.get_sell_order_qty(); }, sell_texts, ACTION_SOURCE);
}

QCoro::Task<> SpotActions::spot_buy_all()
{
    return place_market_order(
        [](SpotTradeState& state) { return state.get_all_buy_amount(); }, buy_all_texts, ACTION_SOURCE);
}

QCoro::Task<> SpotActions::spot_sell_all()
{
    return place_market_order(
        [](SpotTradeState& state) { return state.get_all_sell_qty(); }, sell_all_texts, ACTION_SOURCE);
}

// The client and the pair are read here, before the helper starts, so all its requests concern the
// pair shown at the click.
QCoro::Task<> SpotActions::spot_cancel_last_order()
{
    return cancel_newest_order(spot_calls(_services.session.spot_client(), _spot_state.inst_id), ActionGuard(_services),
        spot_cancel_texts, ACTION_SOURCE);
}

QCoro::Task<> SpotActions::spot_cancel_all_orders()
{
    return cancel_every_order(spot_calls(_services.session.spot_client(), _spot_state.inst_id), ActionGuard(_services),
        spot_cancel_texts, ACTION_SOURCE);
}

// Sizes the strategy, places it and reports the outcome. Every refusal comes before
// start_placement, so a refused strategy has sent nothing. The sizing lies inside the try block
// here, so its exceptions are reported like those of the order.
QCoro::Task<> SpotActions::spot_execute_strategy(QString strategy_type, double high, double low)
{
    const auto manager = _services.session.spot_combo_manager();
    WindowHost& host = _services.host;
    if (!manager) {
        refuse_strategy_without_manager(host);
        co_return;
    }
    if (!data_current_or_refuse(_market, MarketMode::spot, host))
        co_return;
    const ActionGuard guard(_services);
    try {
        SpotPlacement placement;
        placement.type = strategy_type.toStdString();
        placement.inst_id = _spot_state.inst_id;
        // "oco" and "long_tp" spend quote currency; every other type sells base currency.
        const bool spends_quote = placement.type == "oco" || placement.type == "long_tp";
        std::string unit;
        if (spends_quote) {
            const Sizing buy = _spot_state.get_buy_order_amount();
            if (insufficient(buy)) {
                host.show_status(QStringLiteral("⚠️ 买入金额不足最小交易单位"), 3000);
                LOG_WARNING("现货策略执行失败：买入金额不足");
                co_return;
            }
            // An amount of 25.5 becomes "25.50"; a base quantity of 0.5 becomes "0.50000000"
            // further down.
            placement.buy_size = num::fixed_text(buy.first, 2);
            unit = "USDT";
        } else {
            const Sizing sell = _spot_state.get_sell_order_qty();
            if (insufficient(sell)) {
                host.show_status(QStringLiteral("⚠️ 卖出数量不足最小下单量"), 3000);
                LOG_WARNING("现货策略执行失败：卖出数量不足");
                co_return;
            }
            placement.sell_size = num::fixed_text(sell.first, 8);
            unit = _spot_state.get_base_ccy();
        }
        LOG_INFO("[现货] 执行策略: {} | {} | 高:{:.4f} 低:{:.4f} | {} {}", placement.type, placement.inst_id, high, low,
            spends_quote ? placement.buy_size : placement.sell_size, unit);
        // The prices are converted from the full values, not from the rounded log text: 0.123456
        // is logged as 0.1235.
        placement.high = num::wire_text(high);
        placement.low = num::wire_text(low);
        placement.lot_sz = _spot_state.lot_sz;
        // The pair sells base currency as well.
        if (placement.type == "oco") {
            const Sizing sell = _spot_state.get_sell_order_qty();
            // Checked before either side is placed: a pair whose buy is large enough but whose
            // sell is not places neither.
            if (insufficient(sell)) {
                host.show_status(QStringLiteral("⚠️ 卖出数量不足最小下单量"), 3000);
                LOG_WARNING("现货OCO策略执行失败：卖出数量不足");
                co_return;
            }
            placement.sell_size = num::fixed_text(sell.first, 8);
            LOG_INFO("[现货] OCO订单详情 | 卖出:{} {} | 买入:{} {}", placement.sell_size, _spot_state.get_base_ccy(),
                placement.buy_size, _spot_state.get_quote_ccy());
        }
        QCoro::Task<ComboOrderResult> placing = start_placement(*manager, placement);
        // The placement and strategy_type live in this frame, so both are still valid after the
        // wait.
        const ComboOrderResult result = co_await std::move(placing);
        report_strategy_result(guard, result, strategy_type, "[现货] ", ACTION_SOURCE);
    } catch (...) {
        report_strategy_error(guard, std::current_exception(), "[现货] ", ACTION_SOURCE);
    }
}

} // namespace corvane
