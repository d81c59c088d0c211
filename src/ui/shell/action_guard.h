#pragma once
// What every trading action of the window shares: the services it reports through, the check it makes after each
// co_await, and the texts of its outcome.
//
// An action copies what it sends (client, instrument, sizes, modes) before it first suspends.  After each co_await
// it asks its guard: while the window lives and is not closing, the outcome goes to the host (status bar, boxes);
// once the window is gone or closing, to the log only.  A further request goes out only while the connection the
// action began on still runs.

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <QString>
#include <spdlog/common.h>

#include "core/market_mode.h"

namespace corvane {

class MarketDisplay;
class Session;
class WindowHost;

// The window's side of the actions.  `window_life` expires when the window begins to be destroyed.
struct ActionServices {
    std::weak_ptr<const void> window_life;
    Session& session;
    WindowHost& host;
};

class ActionGuard {
public:
    explicit ActionGuard(const ActionServices& services);

    bool window_alive() const { return !_window_life.expired(); }
    // The window lives and the connection of the action's start still runs (no disconnect, reconnect or close).
    bool current() const;
    // The host while the window lives and is not closing, else null.
    WindowHost* host() const;

private:
    std::weak_ptr<const void> _window_life;
    const Session* _session;
    WindowHost* _host;
    std::uint64_t _generation;
};

// Where an action runs, for the lines that a step it shares with other actions logs on its behalf (the log names
// the action's function, not the shared step's).
#define ACTION_SOURCE                                                                                                  \
    ::spdlog::source_loc                                                                                               \
    {                                                                                                                  \
        __FILE__, __LINE__, SPDLOG_FUNCTION                                                                            \
    }

// The connection an action began on ended before its next request went out: nothing of that request was sent.
class ConnectionEnded : public std::runtime_error {
public:
    ConnectionEnded();
};

// Ends an order's error text, log line and box when the exchange may have taken the order.
inline constexpr const char* unknown_outcome_note = "（结果未知，请核对持仓/挂单）";

// Whether an order that failed with `error` may still stand on the exchange: a time-out or transport error after
// bytes of the request left, a session closed while the request was out, a success reply without its order id or
// any other reply the program cannot read.  Only an exchange refusal and a failure that cannot have reached the
// exchange say for sure that nothing was placed.
bool outcome_unknown(const std::exception_ptr& error);

// The error's text, followed by unknown_outcome_note when `order_sent` and the outcome is unknown.
std::string order_error_text(const std::exception_ptr& error, bool order_sent);

// Whether the trading state of `mode` holds the current instrument's data (MarketDisplay::data_current); when it
// does not, the refusal is shown ("⚠️ 行情数据未更新，请稍候" and a warning line) and nothing may be
// sized.
bool data_current_or_refuse(const MarketDisplay& market, MarketMode mode, WindowHost& host);
// The checks an action that sizes an order from the state begins with: a client ("请先连接 API" without one),
// then data_current_or_refuse.
bool ready_to_size(bool connected, const MarketDisplay& market, MarketMode mode, WindowHost& host);

} // namespace corvane
