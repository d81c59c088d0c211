#pragma once
// The cancels of pending orders that both modes share: the newest pending order of an instrument, or every one of
// them, one cancel request at a time.  A run lists and cancels with the client and the instrument it began with.
// Cancel-all pages on (with the exchange's "after" cursor) while the listing gives full pages, so its success
// text comes only once nothing listed is left.  Success goes to the status bar, failures only to the log.

#include <cstddef>
#include <functional>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <spdlog/common.h>

#include "ui/shell/action_guard.h"

namespace corvane {

// A pending-orders listing gives at most this many orders; a full page may have more behind it.
inline constexpr std::size_t pending_page_size = 100;

// How one run reaches the exchange, for one instrument and one client fixed when the run began.  Empty when there
// is no client: a run with no listing does nothing.
struct PendingOrderCalls {
    // A listing page; `after` is the order id the page continues after, empty for the first page.
    std::function<QCoro::Task<nlohmann::ordered_json>(std::string after)> list_page;
    std::function<QCoro::Task<nlohmann::ordered_json>(std::string ord_id)> cancel;
};

// The texts of one mode's cancels.
struct CancelTexts {
    const char* cancelled; // info, followed by the order id
    const char* cancel_failed; // error, followed by the error's text
    const char* all_cancelled; // info, followed by the count and " 个订单"
    const char* all_failed; // error, followed by the error's text
    bool none_in_status; // "没有待撤销的订单" in the status bar; otherwise in the log (info)
};

// Cancels the newest pending order.  Logs as the action at `where`; never throws.
QCoro::Task<> cancel_newest_order(
    PendingOrderCalls calls, ActionGuard guard, CancelTexts texts, spdlog::source_loc where);
// Cancels every pending order, in the listing's order, page after page.  Logs as the action at `where`; never
// throws.  The first failure ends the run: what was cancelled stays cancelled, the rest is not tried.
QCoro::Task<> cancel_every_order(
    PendingOrderCalls calls, ActionGuard guard, CancelTexts texts, spdlog::source_loc where);

} // namespace corvane
