#pragma once
// Connecting to the exchange and disconnecting from it: the connection objects built on the window's Session in
// their order, the header and the six trading panels switched between their forms, and the swap and spot
// instrument lists loaded once per connection.  Lives on the GUI thread; each operation is a task.
//
// One attempt at a time: while one runs, a further connect does nothing (never two hotkey workers or two pairs
// of pollers).  A disconnect or a close moves the session to a new generation; an attempt overtaken so ends at its
// next step and builds nothing more.  An attempt that fails stops and drops whatever it built, so no button,
// label or hotkey acts on the exchange while the header says "not connected".

#include <cstdint>
#include <optional>

#include <QCoroTask>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include "core/market_mode.h"

namespace corvane {

class MainWindow;

// set_enabled on the six panels that act on the exchange, in the window's order: open, close, cancel, strategy,
// spot execution, spot strategy.
void set_trading_panels_enabled(MainWindow& window, bool enabled);

class ConnectionFlow {
public:
    explicit ConnectionFlow(MainWindow& window);

    // Without an API key the settings dialog opens instead, and no connection follows.
    QCoro::Task<> connect_api();
    QCoro::Task<> disconnect_api();
    // Fetch the exchange's swap instruments ("-USDT-SWAP") or spot pairs ("-USDT") through the session's client,
    // store them sorted and show them in the context panel in their mode.  Errors are logged, never raised.
    QCoro::Task<> load_instruments();
    QCoro::Task<> load_spot_instruments();

    // Whether a connect attempt runs that no disconnect or close has overtaken.
    bool is_attempt_running() const;

private:
    // Stores and shows the USDT-quoted ids of an instruments reply; their number.
    qsizetype show_list(MarketMode mode, const nlohmann::ordered_json& reply);
    void end_attempt(std::uint64_t attempt);

    MainWindow& _window;
    std::uint64_t _attempts = 0;
    std::uint64_t _running_attempt = 0; // 0: none
    // The generation the running attempt works in; none while its teardown runs.
    std::optional<std::uint64_t> _attempt_generation;
};

} // namespace corvane
