#pragma once
// The swap mode's position actions: open at market with the margin pre-check, hedge (serialised per instrument by
// a lock of its own), and close part or all of a position.  Each is a task that reports through the window's host;
// see ActionGuard for what an action copies before it suspends and checks after.

#include <map>
#include <memory>
#include <string>

#include <QCoroTask>
#include <QString>

#include "ui/shell/action_guard.h"
#include "ui/shell/async_mutex.h"

namespace corvane {

class MarketDisplay;
class TradeState;

class SwapPositionActions {
public:
    SwapPositionActions(ActionServices services, TradeState& state, const MarketDisplay& market);

    // A market order of the planned size: ("buy", "long") opens long, ("sell", "short") opens short.
    QCoro::Task<> place_order(QString side, QString pos_side);
    // Opens, at market, the side opposite to `direction` ("long": hedge the long position) for `ratio` percent of
    // that position's quantity, rounded down to whole contracts.  Hedges of one instrument send one at a time.
    QCoro::Task<> _execute_hedge_async(QString direction, int ratio);
    // `ratio` percent (1 to 99) of the side's closable size, asked of the exchange, at market.
    QCoro::Task<> close_position_by_ratio(QString pos_side, int ratio);
    // The whole side, closed by the exchange at market.
    QCoro::Task<> close_all_positions(QString pos_side);

    // The instruments hedged so far, each with its lock (kept for the window's life).
    const std::map<std::string, std::shared_ptr<AsyncMutex>>& hedge_locks() const { return _hedge_locks; }

private:
    std::shared_ptr<AsyncMutex> hedge_lock(const std::string& inst_id);

    ActionServices _services;
    TradeState& _state;
    const MarketDisplay& _market;
    std::map<std::string, std::shared_ptr<AsyncMutex>> _hedge_locks;
};

} // namespace corvane
