#pragma once
// The registry of a composite-order manager: its composite orders, the poller that watches its pairs, and the
// handling of the poller's reports (the cancel of an opposite leg is opposite_leg_cancel's).
//
// Lifetime.  The registry is held by shared references: by its manager, by every cancel thread until it ends and
// by every placement task while it runs, so dropping a manager never cuts a cancel or a placement short.  It is
// a QObject of the GUI thread and is always deleted there (deleteLater), whichever holder lets go last.  Its
// signals reach the manager's signals queued when they are emitted on a cancel thread; a log line that arrives
// once the manager is gone is written to the process log instead, so no outcome of a cancel is lost.

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/combo_log_texts.h"
#include "core/combo_order.h"
#include "core/oco_polling_worker.h"
#include "core/opposite_leg_cancel.h"
#include "core/sync_okx_client.h"

namespace corvane {

// The text of a caught error.
std::string error_text(std::exception_ptr error);

// The registry's copy of its records, each in its state at the moment of the copy.
using ComboOrderSnapshot = std::vector<std::pair<std::string, ComboOrder>>;

struct ComboManagerOptions {
    SyncClientOptions client {}; // the manager's own blocking client (opposite-leg cancels)
    PollerOptions poller {};
};

class ComboOrderRegistry : public QObject, public std::enable_shared_from_this<ComboOrderRegistry> {
    Q_OBJECT
public:
    // Always held by shared references; the last one deletes it on its own thread.
    static std::shared_ptr<ComboOrderRegistry> create(
        std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options);

    const ComboLogTexts& texts() const { return _texts; }
    const std::shared_ptr<const OKXConfig>& config() const { return _config; }
    const ComboManagerOptions& options() const { return _options; }
    void log(const std::string& message, const char* level);

    // --- the registry (any thread; the lock covers the map access only, signals follow it) ---
    void add_combo(ComboOrderPtr combo);
    // Registers a one-cancels-the-other pair and has the poller watch it, when there is one.
    void add_pair(ComboOrderPtr combo);
    void remove_combo(const std::string& combo_id);
    ComboOrderPtr get_combo(const std::string& combo_id) const;
    void update_combo_status(const std::string& combo_id, ComboOrderStatus status);
    ComboOrderSnapshot get_active_combos() const;

    // --- the poller between start and stop (read once by each user) ---
    PollerPtr poller() const;
    void set_poller(PollerPtr poller);
    PollerPtr take_poller();

    // Blocking: whether the cancel counts as done (code "0", or a first record with sCode 51400 / 51401).
    bool cancel_order_sync(const std::string& inst_id, const std::string& order_id);
    // Blocking: the state of one order as the exchange reports it ("unknown" when it does not say); nullopt,
    // logged, when the query fails.
    std::optional<std::string> order_state(const std::string& inst_id, const std::string& order_id);
    // The pair leaves the poller and its record becomes FILLED.
    void end_watch(const std::string& combo_id);

    // --- the poller's reports, on the GUI thread ---
    void on_oco_triggered(const std::string& combo_id, const std::string& other_order_id, const std::string& inst_id);
    void on_combo_completed(const std::string& combo_id, const std::string& reason);
    void on_error(const std::string& combo_id, const std::string& error_msg);

    // Cancels every order of a registered composite order through the asynchronous client, then unregisters it.
    template<class Client>
    static QCoro::Task<bool> cancel_combo(
        std::shared_ptr<ComboOrderRegistry> self, std::shared_ptr<Client> client, std::string combo_id);

signals:
    void combo_added(const QString& combo_id);
    void combo_removed(const QString& combo_id);
    void combo_status_changed(const QString& combo_id, const QString& status);
    void log_message(const QString& message, const QString& level);

private:
    ComboOrderRegistry(
        std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options);

    std::shared_ptr<const OKXConfig> _config;
    const ComboLogTexts& _texts;
    ComboManagerOptions _options;
    SyncOKXClient _sync_client;

    mutable QMutex _mutex; // guards _active_combos and the status of its records
    ComboOrderTable _active_combos;

    OppositeLegCancel _opposite_leg_cancel;

    mutable std::mutex _poller_mutex; // guards the _polling_worker reference
    PollerPtr _polling_worker;
};

template<class Client>
QCoro::Task<bool> ComboOrderRegistry::cancel_combo(
    std::shared_ptr<ComboOrderRegistry> self, std::shared_ptr<Client> client, std::string combo_id)
{
    const ComboOrderPtr combo = self->get_combo(combo_id);
    if (!combo) {
        self->log("组合单不存在: " + combo_id, "WARNING");
        co_return false;
    }
    const ComboLogTexts& texts = self->texts();
    self->log(
        std::string(texts.cancel_combo) + std::string(value(combo->combo_type)) + " | " + id_head(combo_id, 16) + "...",
        "INFO");
    try {
        auto first = client->cancel_order(combo->inst_id, combo->order1_id);
        co_await std::move(first);
        if (combo->combo_type == ComboOrderType::OCO) {
            if (combo->order2_id && !combo->order2_id->empty()) {
                auto second = client->cancel_order(combo->inst_id, *combo->order2_id);
                co_await std::move(second);
            }
            if (const PollerPtr poller = self->poller())
                poller->remove_oco_pair(combo_id);
        }
        self->remove_combo(combo_id);
        self->log(texts.cancel_combo_done, "INFO");
        co_return true;
    } catch (...) {
        self->log(texts.cancel_combo_failed + error_text(std::current_exception()), "ERROR");
    }
    co_return false;
}

} // namespace corvane
