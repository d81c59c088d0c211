#pragma once
// What the swap and the spot composite-order managers share: the registry of their composite orders, the
// handling of their poller's reports with the cancel of an opposite leg, and the manager base that owns both.
//
// Lifetime.  The registry is held by shared references: by its manager, by every cancel thread until it ends and
// by every placement task while it runs, so dropping a manager never cuts a cancel or a placement short.  It is
// a QObject of the GUI thread and is always deleted there (deleteLater), whichever holder lets go last.  Its
// signals reach the manager's signals queued when they are emitted on a cancel thread; a log line that arrives
// once the manager is gone is written to the process log instead, so no outcome of a cancel is lost.
//
// Opposite-leg cancel.  A trigger starts at most one cancel thread at a time per composite order.  A cancel that
// counts as done, or the third one that does not, ends the watch (the pair leaves the poller and the record
// becomes FILLED); a failed cancel before that leaves the pair watched and ACTIVE, so the poller's next report of
// the same trigger tries again.  After the third failure, or a failure once the poller is gone (nothing would
// report the trigger again), an error names the leg that may still be live.  A later report that names the other
// leg to cancel means that the leg the tries aim at has traded or ended since: its own order state decides.
// Filled or cancelled, the watch ends and the leg that traded first is left alone; still open (partly filled),
// the tries go on at it under the same rule.  A pair therefore stays watched until that leg is seen in a final
// state, a cancel of it counts as done, or the tries run out.

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/combo_order.h"
#include "core/oco_polling_worker.h"
#include "core/sync_okx_client.h"

namespace corvane {

// The text of a caught error.
std::string error_text(std::exception_ptr error);
// The exchange's id of the order a placement reply names (ReplyFormatError when it names none).
std::string order_id(const nlohmann::ordered_json& reply);

// The texts and kind of an entry with an attached take-profit.
struct EntryTexts {
    const char* request; // followed by the instrument, " | 入场:", the entry price, " 止盈:", the take-profit price
    const char* placed; // followed by the first 12 characters of the entry id and "..."
    const char* general; // followed by the error's text
    const char* id_prefix;
    ComboOrderType type;
};

// The texts that tell the two managers' logs apart (the spot manager tags its lines with "[现货] ").
struct ComboLogTexts {
    const char* sync_cancel_failed; // followed by the error's text
    const char* sync_query_failed; // followed by the error's text
    const char* trigger; // followed by the first 12 characters of the other leg's id and "..."
    const char* pair_cancelled;
    const char* pair_cancel_failed;
    const char* pair_cancel_given_up; // followed by the other leg's id, " | " and the instrument
    const char* pair_cancel_unwatched; // followed by the other leg's id, " | " and the instrument
    const char* pair_leg_ended; // followed by the ended leg's id, " | " and the instrument
    const char* cancel_thread_failed; // followed by the error's text
    const char* completed; // followed by the first 16 characters of the combo id, "... | " and the reason
    const char* monitor_error; // followed by the first 16 characters of the combo id, "... | " and the error
    const char* cancel_combo; // followed by the type value, " | ", the first 16 characters of the id and "..."
    const char* cancel_combo_done;
    const char* cancel_combo_failed; // followed by the error's text
    const char* started;
    const char* stopped;
};

extern const ComboLogTexts swap_combo_texts;
extern const ComboLogTexts spot_combo_texts;

// The registry's copy of its records, each in its state at the moment of the copy.
using ComboOrderSnapshot = std::vector<std::pair<std::string, ComboOrder>>;

struct ComboManagerOptions {
    SyncClientOptions client {}; // the manager's own blocking client (opposite-leg cancels)
    PollerOptions poller {};
};

// Tries of the cancel of one opposite leg before the watch of its pair ends anyway.
inline constexpr int max_cancel_attempts = 3;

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
    // The general handler of a placement: logs `general` with the error's text (ERROR) and returns that text.
    ComboOrderResult failed(const char* general, std::exception_ptr error);

    // --- the registry (any thread; the lock covers the map access only, signals follow it) ---
    void add_combo(ComboOrderPtr combo);
    // Registers a one-cancels-the-other pair and has the poller watch it, when there is one.
    void add_pair(ComboOrderPtr combo);
    // Registers the entry that `reply` places (its take-profit is left to the exchange: not watched), logs it and
    // returns the result.  Throws ReplyFormatError when the reply names no order.
    ComboOrderResult add_entry(const EntryTexts& texts, const nlohmann::ordered_json& reply, const std::string& inst_id,
        const std::string& entry_price, const std::string& tp_price, const std::string& size);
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

    struct CancelTrack {
        int attempts = 0;
        bool in_flight = false;
        bool done = false;
        std::string target {}; // the leg the tries cancel
    };

    // One cancel try of `target` (attempt 1, 2, ...), or with attempt 0 first the state of `target`, which ends
    // the watch when final and makes the next try when still open.
    static void do_cancel(std::shared_ptr<ComboOrderRegistry> self, std::string combo_id, std::string target,
        std::string inst_id, int attempt);
    // The state of one order as the exchange reports it ("unknown" when it does not say); nullopt, logged, when
    // the query fails.
    std::optional<std::string> order_state(const std::string& inst_id, const std::string& order_id);
    // Counts the next try of a pair's cancel; 0 when the pair is no longer registered.
    int next_attempt(const std::string& combo_id);
    // Logs the outcome of one try and ends the watch when no further try will come; whether it ended.
    bool settle_cancel(const std::string& combo_id, const std::string& other_order_id, const std::string& inst_id,
        int attempt, bool success);
    void end_watch(const std::string& combo_id);
    void cancel_finished(const std::string& combo_id, bool watch_ended);

    std::shared_ptr<const OKXConfig> _config;
    const ComboLogTexts& _texts;
    ComboManagerOptions _options;
    SyncOKXClient _sync_client;

    mutable QMutex _mutex; // guards _active_combos and the status of its records
    ComboOrderTable _active_combos;

    std::mutex _track_mutex; // guards _processed_oco (the GUI thread and the cancel threads)
    std::map<std::string, CancelTrack> _processed_oco;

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

// The wire text of a price or size given as text: a plain decimal text unchanged ("2", "51000", "0.00100000"),
// any other form that reads as a finite number written plainly ("5e-05" -> "0.00005", "1e1" -> "10"); nullopt
// when it does not read as a finite number, so that nothing unreadable is ever sent.
std::optional<std::string> wire_number(const std::string& text);

// "attachAlgoOrds" of an entry with a take-profit executed at market price.
nlohmann::ordered_json take_profit_attachment(const std::string& tp_price, const std::string& tp_trigger_type);

// How the second leg of a one-cancels-the-other placement failed after the first leg was placed.
struct SecondLegFailure {
    bool rejected = false; // the exchange refused it: `code` and `msg` hold its reply
    std::string code {}, msg {};
    std::string text {}; // the error's text
    bool may_exist = false; // the order may have reached the exchange (time-out, broken reply, ...)
};

// The texts of withdrawing the first leg after its second leg failed.
struct WithdrawTexts {
    const char* withdrawing; // WARNING before the cancel
    const char* general; // ERROR prefix of the placement's handler, followed by the error's text
    const char* failed; // result prefix, followed by the exchange's message or the error's text
    const char* withdrawn; // result part after " | ", followed by the first leg's id
    const char* first_leg; // result part after " | ", followed by the first leg's id and `still_live`
    const char* still_live;
    const char* second_leg_unknown; // result part after " | "
};

// Cancels the first leg (best effort) and returns the failed result.  A rejection whose withdrawal succeeded
// reads "<failed><msg>" with the exchange's code; every other outcome also names the first leg and says whether
// it was withdrawn or may still be live, and whether the second leg may exist.
template<class Client>
QCoro::Task<ComboOrderResult> withdraw_first_leg(std::shared_ptr<ComboOrderRegistry> registry,
    std::shared_ptr<Client> client, std::string inst_id, std::string first_id, SecondLegFailure failure,
    WithdrawTexts texts)
{
    if (!failure.rejected)
        registry->log(std::string(texts.general) + failure.text, "ERROR");
    registry->log(texts.withdrawing, "WARNING");
    std::optional<std::string> cancel_error;
    try {
        auto cancel = client->cancel_order(inst_id, first_id);
        co_await std::move(cancel);
    } catch (...) {
        cancel_error = error_text(std::current_exception());
    }
    if (cancel_error)
        registry->log(std::string(texts.general) + *cancel_error, "ERROR");

    std::string message = std::string(texts.failed) + (failure.rejected ? failure.msg : failure.text);
    if (cancel_error)
        message += std::string(" | ") + texts.first_leg + first_id + texts.still_live;
    else if (!failure.rejected)
        message += std::string(" | ") + texts.withdrawn + first_id;
    if (failure.may_exist)
        message += std::string(" | ") + texts.second_leg_unknown;
    co_return ComboOrderResult::failed(
        std::move(message), failure.rejected ? std::optional<std::string>(failure.code) : std::nullopt);
}

// What an error says about an order that was sent: only a transport error that is sure nothing left the
// machine rules the order out.
SecondLegFailure second_leg_failure(const std::exception& error);

// The same for any error, `ApiError` being the client's error for a refusal by the exchange.
template<class ApiError> SecondLegFailure second_leg_failure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& rejected) {
        return { .rejected = true,
            .code = rejected.code(),
            .msg = rejected.msg(),
            .text = rejected.what(),
            .may_exist = false };
    } catch (const std::exception& caught) {
        return second_leg_failure(caught);
    } catch (...) {
        return { .rejected = false, .code = {}, .msg = {}, .text = "unknown error", .may_exist = true };
    }
}

// One one-cancels-the-other placement once its inputs are checked: a limit sell at the high price, then a limit
// buy at the low price.  Prices and sizes are the texts each leg sends.
struct PairPlacement {
    std::string inst_id;
    std::string high_price, low_price;
    std::string sell_size, buy_size;
    std::string td_mode; // swap only
};

struct PairTexts {
    std::string sell_placing; // INFO before the sell leg
    const char* sell_placed; // followed by the first 12 characters of the sell id and "..."
    std::string buy_placing; // INFO once the sell leg is placed
    const char* buy_placed; // followed by the first 12 characters of the buy id and "..."
    const char* id_prefix; // followed by the sell id, "_" and the buy id
    const char* completed; // followed by the first 16 characters of the combo id and "..."
    WithdrawTexts withdraw; // withdraw.general is also the placement's general handler
};

// `Legs` sends the two orders: static `sell` and `buy` (client, placement) -> the client's task, and `ApiError`,
// the client's error for a refusal by the exchange.  A buy leg that fails in any way withdraws the sell leg.
template<class Legs, class Client>
QCoro::Task<ComboOrderResult> place_pair(
    std::shared_ptr<ComboOrderRegistry> registry, std::shared_ptr<Client> client, PairPlacement order, PairTexts texts)
{
    std::string sell_id;
    std::exception_ptr error;
    try {
        registry->log(texts.sell_placing, "INFO");
        auto selling = Legs::sell(client, order);
        sell_id = order_id(co_await std::move(selling));
        registry->log(texts.sell_placed + id_head(sell_id, 12) + "...", "INFO");
        registry->log(texts.buy_placing, "INFO");
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return registry->failed(texts.withdraw.general, error);

    std::string buy_id;
    try {
        auto buying = Legs::buy(client, order);
        buy_id = order_id(co_await std::move(buying));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        auto withdrawal = withdraw_first_leg(registry, client, order.inst_id, sell_id,
            second_leg_failure<typename Legs::ApiError>(error), texts.withdraw);
        co_return co_await std::move(withdrawal);
    }

    try {
        registry->log(texts.buy_placed + id_head(buy_id, 12) + "...", "INFO");
        const std::string combo_id = texts.id_prefix + sell_id + "_" + buy_id;
        auto combo = std::make_shared<ComboOrder>(ComboOrder { .combo_id = combo_id,
            .combo_type = ComboOrderType::OCO,
            .inst_id = order.inst_id,
            .order1_id = sell_id,
            .order2_id = buy_id,
            .price1 = order.high_price,
            .price2 = order.low_price,
            .size = order.sell_size });
        registry->add_pair(combo);
        registry->log(texts.completed + id_head(combo_id, 16) + "...", "INFO");
        co_return ComboOrderResult::placed(std::move(combo));
    } catch (...) {
        error = std::current_exception();
    }
    co_return registry->failed(texts.withdraw.general, error);
}

// The QObject side that both managers share: the signals, start and stop, and the relays of the poller's reports.
class ComboOrderManagerBase : public QObject {
    Q_OBJECT
public:
    ~ComboOrderManagerBase() override;

    // Creates, connects and starts the poller (once per manager).
    void start();
    // Stops the poller and drops it: its order-state query under way is aborted, then its thread is waited for
    // within the poller's bound.
    void stop();

    bool cancel_order_sync(const std::string& inst_id, const std::string& order_id);
    ComboOrderSnapshot get_active_combos() const;

signals:
    void combo_added(const QString& combo_id);
    void combo_removed(const QString& combo_id);
    void combo_status_changed(const QString& combo_id, const QString& status);
    void log_message(const QString& message, const QString& level);

protected:
    ComboOrderManagerBase(std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts,
        ComboManagerOptions options, QObject* parent);

    std::shared_ptr<const OKXConfig> _config;
    std::shared_ptr<ComboOrderRegistry> _registry;

private slots:
    void _on_oco_triggered(
        const QString& combo_id, const QString& filled_order_id, const QString& other_order_id, const QString& inst_id);
    void _on_combo_completed(const QString& combo_id, const QString& reason);
    void _on_error(const QString& combo_id, const QString& error_msg);
    void _on_log(const QString& message, const QString& level);
};

} // namespace corvane
