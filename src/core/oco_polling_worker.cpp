/*
 * Asks the exchange for both legs of each watched pair and turns the two states into at most one
 * decision per pair and pass. run() alternates a pass over a snapshot of the pair table with a
 * pause that a stop request ends early. Other threads change the table under _mutex, the interval
 * and the enabled flag through atomics, and end the loop through _stop. No pass remembers what an
 * earlier one reported, so a pair still in the table with matching states is reported again, and
 * receivers must tolerate repeats.
 */
#include "core/oco_polling_worker.h"

#include <QMutexLocker>

#include <vector>

#include "utils/json_fields.h"
#include "utils/last_resort.h"

namespace corvane {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Members initialise in their declaration order, so _sync_client, declared after _config and
// _options, is built from the stored members and not from the moved-from parameters.
OCOPollingWorker::OCOPollingWorker(std::shared_ptr<const OKXConfig> config, QObject* parent, PollerOptions options)
    : QThread(parent)
    , _config(std::move(config))
    , _options(std::move(options))
    , _sync_client(_config, _options.client)
{
}

OCOPollingWorker::~OCOPollingWorker() = default;

// "partially_filled" counts here and in is_active_state(): such a leg has traded, yet can still be
// cancelled. It is therefore not terminal.
bool OCOPollingWorker::is_filled_state(const std::string& state)
{
    return state == "filled" || state == "partially_filled";
}

bool OCOPollingWorker::is_active_state(const std::string& state)
{
    return state == "live" || state == "partially_filled";
}

bool OCOPollingWorker::is_terminal_state(const std::string& state)
{
    return state == "filled" || state == "canceled";
}

void OCOPollingWorker::log(const std::string& message, const char* level)
{
    emit log_message(q(message), QString::fromLatin1(level));
}

void OCOPollingWorker::run()
{
    // Nothing may leave the thread body: every report is a signal, and a failing emit ends the thread.
    try {
        log("🔄 OCO 轮询线程启动", "INFO");
        while (!_stop.requested()) {
            // A disabled poller skips the pass but still pauses, so enabling it takes effect after
            // the current pause at the latest.
            if (_enabled) {
                try {
                    _check_all_pairs();
                } catch (const std::exception& error) {
                    log(std::string("轮询异常: ") + error.what(), "ERROR");
                } catch (...) {
                    log("轮询异常: unknown error", "ERROR");
                }
            }
            // Wide enough for any interval set_interval accepts.
            _stop.wait_for(_options.slice * (static_cast<long long>(_poll_interval.load()) * 10));
        }
        log("🛑 OCO 轮询线程停止", "INFO");
    } catch (...) {
        report_unhandled("OCO poller thread");
    }
}

void OCOPollingWorker::_check_all_pairs()
{
    std::vector<std::pair<std::string, ComboOrderPtr>> pairs_to_check;
    {
        QMutexLocker locker(&_mutex);
        // Entries are copied so that slow queries do not hold the mutex. A pair removed during the
        // pass is still checked from this copy, so one late report about it is possible.
        pairs_to_check = _oco_pairs.entries();
    }
    if (pairs_to_check.empty()) {
        log("🔍 轮询：当前没有活跃的 OCO 对", "DEBUG");
        return;
    }
    log("🔍 轮询检查 " + std::to_string(pairs_to_check.size()) + " 个 OCO 对", "DEBUG");
    for (const auto& [combo_id, combo] : pairs_to_check) {
        if (_stop.requested())
            return;
        // A query cut short by abort_queries() is no failure of the pair: nothing is reported for it.
        try {
            _check_single_pair(combo_id, *combo);
        } catch (const std::exception& error) {
            if (_stop.requested())
                return;
            emit error_occurred(q(combo_id), QString::fromUtf8(error.what()));
            log("检查 OCO 对失败 " + id_head(combo_id, 8) + "...: " + error.what(), "ERROR");
        } catch (...) {
            if (_stop.requested())
                return;
            emit error_occurred(q(combo_id), QStringLiteral("unknown error"));
            log("检查 OCO 对失败 " + id_head(combo_id, 8) + "...: unknown error", "ERROR");
        }
    }
}

// Both legs are queried one after the other, so the states may be slightly apart in time. The
// first matching row decides: "filled" with "live" triggers, "filled" with "canceled" completes,
// and "live" with "live" reports nothing.
void OCOPollingWorker::_check_single_pair(const std::string& combo_id, const ComboOrder& combo)
{
    const std::string& leg1 = combo.order1_id;
    const std::string leg2 = combo.order2_id.value_or(std::string());
    const auto reply1 = _sync_client.get_order_detail(combo.inst_id, leg1);
    const auto reply2 = _sync_client.get_order_detail(combo.inst_id, leg2);
    const std::string state1 = _extract_status(reply1);
    const std::string state2 = _extract_status(reply2);
    log("📊 OCO 状态 | 订单1: " + state1 + " | 订单2: " + state2, "DEBUG");

    const auto trigger = [&](const char* text, const std::string& ended, const std::string& other) {
        log(std::string(text) + combo.inst_id, "WARNING");
        emit oco_triggered(q(combo_id), q(ended), q(other), q(combo.inst_id));
    };
    // With both legs "partially_filled" this row and the next both match; being first, this one
    // names leg 1 as filled and leg 2 as the other.
    if (is_filled_state(state1) && is_active_state(state2))
        trigger("🎯 OCO 触发 | 订单1 已成交，撤销订单2 | ", leg1, leg2);
    else if (is_filled_state(state2) && is_active_state(state1))
        trigger("🎯 OCO 触发 | 订单2 已成交，撤销订单1 | ", leg2, leg1);
    else if (state1 == "canceled" && is_active_state(state2))
        trigger("🎯 OCO 触发 | 订单1 已撤销，撤销订单2 | ", leg1, leg2);
    else if (state2 == "canceled" && is_active_state(state1))
        trigger("🎯 OCO 触发 | 订单2 已撤销，撤销订单1 | ", leg2, leg1);
    else if (is_terminal_state(state1) && is_terminal_state(state2))
        emit combo_completed(q(combo_id), q("订单1=" + state1 + ", 订单2=" + state2));
}

std::string OCOPollingWorker::_extract_status(const SyncOKXClient::Json& result)
{
    // An exchange error is no failure of the check: the leg is "unknown" and matches no row that reports.
    if (!result.is_object())
        return "unknown";
    const auto code = result.find("code");
    const auto data = result.find("data");
    // The code is compared with the text "0"; a numeric 0 does not match and gives "unknown".
    if (code == result.end() || *code != "0" || data == result.end() || !data->is_array() || data->empty())
        return "unknown";
    const auto& first = data->front();
    if (!first.is_object())
        return "unknown";
    return json_fields::text_or_default(first, "state", "unknown");
}

void OCOPollingWorker::add_oco_pair(ComboOrderPtr combo)
{
    // Both ids are copied first because the pointer is moved into the table before the log line is
    // built.
    const std::string combo_id = combo->combo_id;
    const std::string inst_id = combo->inst_id;
    {
        QMutexLocker locker(&_mutex);
        _oco_pairs.put(std::move(combo));
    }
    // Logged after the lock is released: a directly connected slot that calls back into the poller
    // would otherwise block on the non-recursive mutex.
    log("📌 添加 OCO 对 | " + id_head(combo_id, 8) + "... | " + inst_id, "INFO");
}

void OCOPollingWorker::remove_oco_pair(const std::string& combo_id)
{
    {
        QMutexLocker locker(&_mutex);
        _oco_pairs.erase(combo_id);
    }
    log("🗑️ 移除 OCO 对 | " + id_head(combo_id, 8) + "...", "INFO");
}

ComboOrderTable OCOPollingWorker::get_oco_pairs() const
{
    // The returned copy is made before the locker is destroyed, so the caller gets a consistent
    // table.
    QMutexLocker locker(&_mutex);
    return _oco_pairs;
}

void OCOPollingWorker::set_enabled(bool enabled)
{
    _enabled = enabled;
    log(std::string("轮询已") + (enabled ? "启用" : "禁用"), "INFO");
}

void OCOPollingWorker::set_interval(int seconds)
{
    // Zero and negative values become 1, so the loop cannot spin without a pause. With the default
    // 100 ms slice, 3 seconds gives 100 * 3 * 10 = 3000 ms. A pause under way keeps its old
    // length.
    const int stored = std::max(1, seconds);
    _poll_interval = stored;
    log("轮询间隔设置为 " + std::to_string(stored) + " 秒", "INFO");
}

void OCOPollingWorker::abort_queries()
{
    // The stop request comes first, so that when the aborted query throws, _check_all_pairs()
    // already sees the stop and reports no error.
    _stop.request();
    _sync_client.abort();
}

void OCOPollingWorker::stop()
{
    _stop.request();
    // The wait is bounded, so the thread may still be running when this returns.
    wait(QDeadlineTimer(_options.stop_wait));
}

PollerPtr make_shared_poller(std::shared_ptr<const OKXConfig> config, PollerOptions options)
{
    return PollerPtr(
        new OCOPollingWorker(std::move(config), nullptr, std::move(options)), [](OCOPollingWorker* poller) {
            // The last reference may drop on any thread and while the thread still runs (a query outlasting stop()'s
            // wait): end the loop, and delete the object on its own thread once the thread has ended.
            poller->request_stop();
            // Direct deletion needs both conditions: the caller is on the thread the object
            // belongs to, and the worker thread is not running.
            if (QThread::currentThread() == poller->thread() && !poller->isRunning()) {
                delete poller;
                return;
            }
            // Connected before isRunning() is asked again: a thread that ended before the
            // connection emits no further finished(), and the second check catches that case. If
            // both paths schedule the deletion, Qt still deletes the object once.
            QObject::connect(poller, &QThread::finished, poller, &QObject::deleteLater);
            if (!poller->isRunning())
                poller->deleteLater();
        });
}

} // namespace corvane
