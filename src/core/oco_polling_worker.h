#pragma once
// The order-status poller of one composite-order manager: a thread that asks the exchange for the state of both
// legs of every watched one-cancels-the-other pair, then pauses, and reports what its decision table finds.
//
// It cancels nothing and never removes a pair itself: the manager does both on its reports.  Everything it has
// to say leaves through log_message.  Pairs are copied out under the lock and queried outside it.
//
// Lifetime: a running QThread must never be destroyed.  Own a poller through make_shared_poller(): dropping the
// last reference while its thread still runs (a query outlasting stop()'s wait) hands the object to its own
// finished() signal, so it is deleted only once the thread has ended.

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/combo_order.h"
#include "core/sync_okx_client.h"
#include "utils/stop_signal.h"

namespace corvane {

struct PollerOptions {
    std::chrono::milliseconds slice { 100 }; // one tenth of a second of pause; each second of interval is 10 slices
    std::chrono::milliseconds stop_wait { 5000 }; // how long stop() waits for the thread
    SyncClientOptions client {};
};

class OCOPollingWorker : public QThread {
    Q_OBJECT
public:
    explicit OCOPollingWorker(
        std::shared_ptr<const OKXConfig> config, QObject* parent = nullptr, PollerOptions options = {});
    ~OCOPollingWorker() override;

    void add_oco_pair(ComboOrderPtr combo);
    void remove_oco_pair(const std::string& combo_id);
    ComboOrderTable get_oco_pairs() const;
    void set_enabled(bool enabled);
    void set_interval(int seconds);
    // Ends the loop and waits for the thread (options.stop_wait); a query under way finishes first.
    void stop();
    // Ends the loop without waiting: the thread leaves its pause at once, or before its next pair.
    void request_stop() { _stop.request(); }
    // Ends the loop and cuts the order-state query under way short (the poller only reads), so that the thread
    // ends at once instead of after the exchange's reply; nothing is reported for that query.
    void abort_queries();

    // The leg-state sets of the decision table.
    static bool is_filled_state(const std::string& state);
    static bool is_active_state(const std::string& state);
    static bool is_terminal_state(const std::string& state);
    // The state of the order an order-detail reply describes, "unknown" when the reply does not give one.
    static std::string _extract_status(const SyncOKXClient::Json& result);

signals:
    void oco_triggered(
        const QString& combo_id, const QString& filled_order_id, const QString& other_order_id, const QString& inst_id);
    void order_status_changed(const QString& combo_id, const QString& order_id, const QString& state);
    void combo_completed(const QString& combo_id, const QString& reason);
    void error_occurred(const QString& combo_id, const QString& error_msg);
    void log_message(const QString& message, const QString& level);

protected:
    void run() override;

private:
    void _check_all_pairs();
    void _check_single_pair(const std::string& combo_id, const ComboOrder& combo);
    void log(const std::string& message, const char* level);

    std::shared_ptr<const OKXConfig> _config;
    PollerOptions _options;
    SyncOKXClient _sync_client;
    ComboOrderTable _oco_pairs;
    mutable QMutex _mutex;
    StopSignal _stop;
    std::atomic<int> _poll_interval { 3 };
    std::atomic<bool> _enabled { true };
};

using PollerPtr = std::shared_ptr<OCOPollingWorker>;

// A poller owned by shared references, never deleted while its thread runs (see above).
PollerPtr make_shared_poller(std::shared_ptr<const OKXConfig> config, PollerOptions options = {});

} // namespace corvane
