#pragma once
// The data-refresh worker: a thread that fetches a snapshot of the exchange for the current mode and instrument
// about once a second and hands every successful one to the GUI thread, plus an immediate refresh that runs one
// fetch on the caller's thread.
//
// It only reads from the exchange (signed GETs for the account, unsigned ones for market data), through one
// persistent blocking session that the worker thread and an immediate refresh on the GUI thread may use at the
// same time.  The mode, the two instruments and the API settings are written by the GUI thread and read by
// whichever thread fetches, each under a mutex held only to copy the value.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

#include "api/okx_signing.h"
#include "core/data_snapshot.h"
#include "platform/blocking_http_session.h"
#include "utils/stop_signal.h"

namespace corvane {

class TradeState;

// The worker's waits.  The defaults are the program's; tests shorten them.
struct DataRefreshTiming {
    std::chrono::milliseconds request_timeout { 10000 }; // each request, connecting included
    std::chrono::milliseconds pause_slice { 100 }; // a tenth of the pause after each fetch
    std::chrono::milliseconds idle_pause { 1000 }; // how often the loop looks for an API key while there is none
    std::chrono::milliseconds stop_wait { 3000 }; // how long stop() waits for the thread to end
};

class DataRefreshWorker : public QThread {
    Q_OBJECT
public:
    // `config` is the API settings record: "api_key", "secret_key", "passphrase" (texts, empty when absent) and
    // "simulated" (demo trading unless it is false).  `trade_state`, when given, supplies the trader's margin
    // mode; the worker keeps it alive, also when a worker that did not stop in its wait outlives the window.  The base
    // URL is the exchange's REST URL (default_rest_url(), which CORVANE_REST_URL overrides), fixed for the worker's
    // life.
    explicit DataRefreshWorker(nlohmann::ordered_json config, std::shared_ptr<const TradeState> trade_state = nullptr,
        QObject* parent = nullptr, DataRefreshTiming timing = {});
    // Stops the thread and waits until it has ended (see stop()).
    ~DataRefreshWorker() override;

    // Setters for the GUI thread; a fetch in progress keeps the instrument it started with.
    void set_inst_id(const std::string& inst_id);
    void set_spot_inst_id(const std::string& inst_id);
    void set_config(const nlohmann::ordered_json& config);
    // "SPOT" selects the spot snapshot, every other text the swap snapshot.
    void set_mode(const std::string& mode);
    std::string mode() const;

    // Ends the loop at once: the worker only reads, so a request in flight is aborted rather than waited for,
    // and the thread ends without delivering that fetch.  Waits up to stop_wait for the thread; once it has
    // ended the session serves the immediate refresh again.  A stop requested before the thread starts is kept:
    // the thread then ends at once.  The worker is not restarted.
    void stop();

    // One fetch of the current mode on the calling thread; a successful snapshot is emitted from this thread,
    // so a receiver living here has run before this returns.  Does nothing without an API key.
    void trigger_refresh();

signals:
    void data_updated(const corvane::SwapSnapshot& snapshot);
    void spot_data_updated(const corvane::SpotSnapshot& snapshot);
    // The error that ended a fetch, emitted on the fetching thread.
    void error_occurred(const QString& message);

protected:
    void run() override;

private:
    // Stores an instrument field; gives the old value and the mode, for the log.
    std::pair<std::string, std::string> _replace_inst_id(std::string& field, const std::string& inst_id);
    api::SigningKeys _signing_keys() const;
    std::string _current_inst_id() const;
    std::string _current_spot_inst_id() const;

    // Transport: the decoded JSON reply whatever its HTTP status, or null (logged) when the request or the
    // decoding failed.  No retry.
    nlohmann::ordered_json _request_public(const std::string& path, const api::QueryParams& params = {});
    nlohmann::ordered_json _request_private(
        const std::string& method, const std::string& path, const api::QueryParams& params = {});

    // The snapshot passes (data_worker_passes.cpp).  They never throw: an error ends the pass, is logged and emitted
    // as error_occurred, and the snapshot comes back without `success`.
    SwapSnapshot _fetch_data();
    // Leverages and positions; false when no leverage of the margin mode is known for the instrument.
    bool _fetch_leverage_info(SwapSnapshot& result);
    bool _fetch_leverage_config(const std::string& margin_mode, SwapSnapshot& result);
    SpotSnapshot _fetch_spot_data();
    double _fetch_quote_lot_size(const std::string& base_ccy, const std::string& quote_ccy);

    DataRefreshTiming _timing;
    StopSignal _stop;

    mutable std::mutex _fields_mutex; // guards the four fields below, for a copy at a time
    api::SigningKeys _config;
    std::string _inst_id = "BTC-USDT-SWAP";
    std::string _spot_inst_id = "BTC-USDT";
    std::string _mode = "SWAP";

    std::shared_ptr<const TradeState> _trade_state;
    const int _refresh_interval = 1; // seconds of pause after each fetch
    platform::BlockingHttpSession _session;
    const std::string _base_url;
    SizingMemory _sizing;
};

} // namespace corvane
