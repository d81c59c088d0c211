#pragma once
// The swap mode's pending-order actions: cancel the newest or every pending order of the current instrument, and
// place a composite strategy (one-cancels-the-other pair or an entry with take-profit) through the swap
// composite-order manager.  Each is a task that reports through the window's host; see ActionGuard for what an
// action copies before it suspends and checks after.

#include <QCoroTask>
#include <QString>

#include "ui/shell/action_guard.h"

namespace corvane {

class MarketDisplay;
class TradeState;

class SwapOrderActions {
public:
    SwapOrderActions(ActionServices services, TradeState& state, const MarketDisplay& market);

    // The newest pending order of the instrument (by creation time) is cancelled.  Silent without a client;
    // failures go to the log only.
    QCoro::Task<> cancel_last_order();
    // Every pending order of the instrument, one cancel at a time.
    QCoro::Task<> cancel_all_orders();
    // "oco", "long_tp", or anything else as "short_tp", at the panel's prices, sized with target_size.
    QCoro::Task<> execute_strategy(QString strategy_type, double high, double low);

private:
    ActionServices _services;
    TradeState& _state;
    const MarketDisplay& _market;
};

} // namespace corvane
