/*
 * Cancels pending swap orders and places composite strategies for the instrument held in the trade
 * state. The two cancel actions build a pair of calls, one that lists a page of pending orders and
 * one that cancels a single order, and leave the rest to the shared cancel routines. A strategy
 * takes another path: it needs the session's manager and current market data, copies its inputs
 * out of the state, awaits the placement and passes the result or the exception to the strategy
 * reports.
 */
#include "ui/shell/swap_order_actions.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "api/okx_rest.h"
#include "core/combo_order_v2.h"
#include "core/session.h"
#include "core/trade_state.h"
#include "ui/shell/market_display.h"
#include "ui/shell/pending_order_cancels.h"
#include "ui/shell/strategy_outcome.h"
#include "ui/shell/window_host.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

// The listing and the cancels of one run: one client and one instrument, read when the run began.  None without a
// client: the run then does nothing.
PendingOrderCalls swap_calls(std::shared_ptr<api::OKXRestClient> client, std::string inst_id)
{
    if (!client)
        return {};
    PendingOrderCalls calls;
    // Both lambdas hold their own copy of the shared pointer and of the instrument, so the client
    // stays alive for the whole run and a switch of instrument meanwhile does not redirect later
    // requests.
    calls.list_page = [client, inst_id](std::string after) {
        api::QueryParams params { { "instId", inst_id }, { "instType", "SWAP" } };
        // The first page is asked for without a cursor; later pages pass on the one they are
        // given.
        if (!after.empty())
            params.emplace_back("after", std::move(after));
        return client->_request("GET", "/api/v5/trade/orders-pending", std::move(params));
    };
    calls.cancel = [client, inst_id](std::string ord_id) { return client->cancel_order(inst_id, std::move(ord_id)); };
    return calls;
}

const CancelTexts swap_cancel_texts { .cancelled = "撤单成功: ",
    .cancel_failed = "撤单异常: ",
    .all_cancelled = "已撤销 ",
    .all_failed = "全撤异常: ",
    .none_in_status = false };

QCoro::Task<ComboOrderResult> start_placement(ComboOrderManagerV2& manager, const std::string& strategy_type,
    const std::string& inst_id, const std::string& high, const std::string& low, const std::string& size,
    const std::string& td_mode)
{
    if (strategy_type == "oco")
        return manager.place_oco_order(inst_id, high, low, size, td_mode);
    // This call takes low before high, the other two take high before low. The prices are all
    // strings, so a swapped pair would still compile.
    if (strategy_type == "long_tp")
        return manager.place_long_tp_order(inst_id, low, high, size, td_mode);
    return manager.place_short_tp_order(inst_id, high, low, size, td_mode);
}

} // namespace

SwapOrderActions::SwapOrderActions(ActionServices services, TradeState& state, const MarketDisplay& market)
    : _services(std::move(services))
    , _state(state)
    , _market(market)
{
}

QCoro::Task<> SwapOrderActions::cancel_last_order()
{
    return cancel_newest_order(swap_calls(_services.session.okx_client(), _state.inst_id), ActionGuard(_services),
        swap_cancel_texts, ACTION_SOURCE);
}

QCoro::Task<> SwapOrderActions::cancel_all_orders()
{
    return cancel_every_order(swap_calls(_services.session.okx_client(), _state.inst_id), ActionGuard(_services),
        swap_cancel_texts, ACTION_SOURCE);
}

QCoro::Task<> SwapOrderActions::execute_strategy(QString strategy_type, double high, double low)
{
    const auto manager = _services.session.combo_manager();
    if (!manager) {
        refuse_strategy_without_manager(_services.host);
        co_return;
    }
    if (!data_current_or_refuse(_market, MarketMode::swap, _services.host))
        co_return;
    const ActionGuard guard(_services);
    try {
        const std::string type = strategy_type.toStdString();
        // Instrument, size and margin mode are copied before the wait below, during which the
        // state may change.
        const std::string inst_id = _state.inst_id;
        const std::string size = std::to_string(_state.target_size);
        const std::string td_mode = _state.margin_mode;
        // Four decimals serve the log only: a price of 0.00001234 reads 0.0000 here, while the
        // order gets its text from num::wire_text.
        LOG_INFO("执行策略: {} | {} | 高:{:.4f} 低:{:.4f} | {}张", type, inst_id, high, low, size);
        // The panel's prices as they are, in plain decimal form (a whole price keeps its ".0").
        QCoro::Task<ComboOrderResult> placing
            = start_placement(*manager, type, inst_id, num::wire_text(high), num::wire_text(low), size, td_mode);
        const ComboOrderResult result = co_await std::move(placing);
        report_strategy_result(guard, result, strategy_type, "", ACTION_SOURCE);
    } catch (...) {
        report_strategy_error(guard, std::current_exception(), "", ACTION_SOURCE);
    }
}

} // namespace corvane
