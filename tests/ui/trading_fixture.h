#pragma once
// What the tests of the window's trading actions share: the real window on the recording host, the fake exchange
// with the real REST clients and composite-order managers installed in the window's session (as a connect leaves
// them), snapshots applied as the data-refresh worker delivers them, and the run of an action to its end.

#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QStringList>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "core/combo_order_v2.h"
#include "core/data_snapshot.h"
#include "core/spot_combo_order.h"
#include "support/rest_fixture.h"
#include "window_fixture.h"

namespace corvane::test {

inline const char* const order_path = "/api/v5/trade/order";
inline const char* const cancel_path = "/api/v5/trade/cancel-order";
inline const char* const pending_path = "/api/v5/trade/orders-pending";
inline const char* const positions_path = "/api/v5/account/positions";
inline const char* const close_path = "/api/v5/trade/close-position";

// Starts `task` detached from the caller (the window it belongs to may go meanwhile); the flag is set when it
// has ended, whatever way.
std::shared_ptr<bool> start(QCoro::Task<> task);
// Runs the event loop until the flag is set (a minute at most, however busy the machine); false when it is not.
bool wait_for(const std::shared_ptr<bool>& done, int timeout_ms = 60000);
// start, then wait_for.
bool finish(QCoro::Task<> task);

// The window with its protected hedge task reachable.
class TradingWindow : public MainWindow {
public:
    using MainWindow::_execute_hedge_async;
    using MainWindow::MainWindow;
};

struct TradingFixture {
    TradingFixture();
    ~TradingFixture();

    // Installs both clients and both managers in the window's session, as a successful connect leaves them.
    void connect();
    // Applies a snapshot as the data-refresh worker delivers it: its instrument and margin mode are the window's
    // current ones unless given.
    void apply_swap(SwapSnapshot snapshot);
    void apply_spot(SpotSnapshot snapshot);

    // The bodies of the POST requests to `path`, compact JSON in field order.
    QStringList bodies(const char* path) const;
    // The raw queries of the GET requests to `path`.
    QStringList queries(const char* path) const;
    int request_count() const { return int(rest.fake.requests().size()); }
    // The recorded boxes as "kind|title|text".
    QStringList boxes() const;
    const QStringList& statuses() const { return win.host.statuses; }
    // The captured messages, and those at one level.
    QStringList logs() const { return win.log.messages(); }
    QStringList logs(spdlog::level::level_enum level) const { return win.log.messages(level); }
    void clear_records();

    WindowFixture win;
    RestFixture rest;
    std::unique_ptr<TradingWindow> window;
    std::shared_ptr<api::OKXRestClient> okx_client;
    std::shared_ptr<api::OKXSpotRestClient> spot_client;
    std::shared_ptr<ComboOrderManagerV2> combo_manager;
    std::shared_ptr<SpotComboOrderManager> spot_combo_manager;
};

// A pending order of `inst_id` as the fake keeps it, with a given creation time (empty: none) and its id back.
std::string add_pending(FakeOkx& fake, const std::string& inst_id, const std::string& c_time = {});

} // namespace corvane::test
