#pragma once
// The spot mode's actions: market buys and sells by the sliders' percentages or in full, the cancels of the newest
// or every pending order of the pair, and the composite strategies through the spot composite-order manager.  Each
// is a task that reports through the window's host; see ActionGuard for what an action copies before it suspends
// and checks after.  A buy is sized as an amount of the quote currency, a sell as a quantity of the base currency.

#include <string>
#include <utility>

#include <QCoroTask>
#include <QString>
#include <spdlog/common.h>

#include "ui/shell/action_guard.h"

namespace corvane {

class MarketDisplay;
class SpotTradeState;
struct MarketOrderTexts;

class SpotActions {
public:
    SpotActions(ActionServices services, SpotTradeState& spot_state, const MarketDisplay& market);

    QCoro::Task<> spot_buy();
    QCoro::Task<> spot_sell();
    QCoro::Task<> spot_buy_all();
    QCoro::Task<> spot_sell_all();
    QCoro::Task<> spot_cancel_last_order();
    QCoro::Task<> spot_cancel_all_orders();
    // "oco" and "long_tp" are sized by the buy amount (and "oco" by the sell quantity too), anything else by the
    // sell quantity as "short_tp".
    QCoro::Task<> spot_execute_strategy(QString strategy_type, double high, double low);

private:
    // One of the spot state's sizings: the size with its verdict or refusal text.
    using SizingGetter = std::pair<double, std::string> (*)(SpotTradeState&);

    // A market order of the size `sizing_of` gives once the client and data checks passed: refused (with the refusal
    // shown), or sent with the client and the pair of this moment.  Logs as the action at `where`.
    QCoro::Task<> place_market_order(SizingGetter sizing_of, MarketOrderTexts texts, spdlog::source_loc where);

    ActionServices _services;
    SpotTradeState& _spot_state;
    const MarketDisplay& _market;
};

} // namespace corvane
