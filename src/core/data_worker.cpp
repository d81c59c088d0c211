/*
 * Polls the exchange from a background thread and announces successful snapshots by signal. The
 * loop and the immediate refresh take the same path: check for an API key, let the mode choose a
 * fetch, and emit when the snapshot reports success. The fetches send their queries through the
 * two request helpers, which turn an exception into a null reply. Instruments, mode and keys are
 * shared between threads and copied out under one mutex, which is not held during network traffic.
 * Stopping raises the stop signal first, then aborts the session, and reopens it only once the
 * thread has ended.
 */
#include "core/data_worker.h"

#include <utility>

#include <QDeadlineTimer>

#include "api/okx_transport.h"
#include "utils/config.h"
#include "utils/json_fields.h"
#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// Only a JSON boolean false turns `simulated` off. A missing entry, null, the text "false" and the
// number 0 all leave it on, since JSON values of these different types do not compare equal. The
// is_object() test comes first because value() throws on anything but an object.
api::SigningKeys keys_from(const Json& config)
{
    api::SigningKeys keys;
    // Each text is empty when absent or not a text.
    keys.api_key = json_fields::text_or_default(config, "api_key", {});
    keys.secret_key = json_fields::text_or_default(config, "secret_key", {});
    keys.passphrase = json_fields::text_or_default(config, "passphrase", {});
    // Demo trading unless the record says false in so many words.
    keys.simulated = !(config.is_object() && config.value("simulated", Json(true)) == Json(false));
    return keys;
}

platform::BlockingHttpOptions session_options(const DataRefreshTiming& timing)
{
    platform::BlockingHttpOptions options;
    // Connecting gets the same limit as the whole request, so a slow connection cannot use more
    // than the request's own time.
    options.timeout = timing.request_timeout;
    options.connect_timeout = timing.request_timeout;
    return options;
}

} // namespace

DataRefreshWorker::DataRefreshWorker(
    Json config, std::shared_ptr<const TradeState> trade_state, QObject* parent, DataRefreshTiming timing)
    : QThread(parent)
    , _timing(timing)
    , _config(keys_from(config))
    , _trade_state(std::move(trade_state))
    , _session(session_options(timing))
    , _base_url(default_rest_url())
{
    // Snapshots emitted on the worker thread reach receivers in other threads through queued
    // connections, which copy the argument by its registered meta-type.
    qRegisterMetaType<SwapSnapshot>();
    qRegisterMetaType<SpotSnapshot>();
}

DataRefreshWorker::~DataRefreshWorker()
{
    // stop() gives up after `stop_wait`, so the unlimited wait that follows is still needed when
    // the thread is slow to end.
    stop();
    // A running QThread must not be destroyed.
    wait();
}

std::pair<std::string, std::string> DataRefreshWorker::_replace_inst_id(std::string& field, const std::string& inst_id)
{
    // `field` must be one of the members this mutex guards. Swapping it and reading the mode under
    // one lock gives the log a pair that belonged together.
    std::lock_guard lock(_fields_mutex);
    return { std::exchange(field, inst_id), _mode };
}

void DataRefreshWorker::set_inst_id(const std::string& inst_id)
{
    const auto [old_id, mode] = _replace_inst_id(_inst_id, inst_id);
    LOG_DEBUG("🔄 [DataWorker] 合约inst_id已设置: {} -> {} | 当前模式: {}", old_id, inst_id, mode);
}

void DataRefreshWorker::set_spot_inst_id(const std::string& inst_id)
{
    const auto [old_id, mode] = _replace_inst_id(_spot_inst_id, inst_id);
    LOG_DEBUG("🔄 [DataWorker] 现货inst_id已设置: {} -> {} | 当前模式: {}", old_id, inst_id, mode);
}

void DataRefreshWorker::set_config(const Json& config)
{
    // The record is decoded before the lock is taken, so a fetching thread is held up only for the
    // move.
    api::SigningKeys keys = keys_from(config);
    std::lock_guard lock(_fields_mutex);
    _config = std::move(keys);
}

void DataRefreshWorker::set_mode(const std::string& mode)
{
    std::string old_mode;
    std::string inst_id;
    std::string spot_inst_id;
    {
        std::lock_guard lock(_fields_mutex);
        old_mode = std::exchange(_mode, mode);
        inst_id = _inst_id;
        spot_inst_id = _spot_inst_id;
    }
    if (old_mode != mode) {
        LOG_INFO("🔄 [DataWorker] 数据刷新模式切换: {} -> {} | _inst_id={} | _spot_inst_id={}", old_mode, mode, inst_id,
            spot_inst_id);
    } else {
        LOG_DEBUG("🔄 [DataWorker] 模式未变化: {} | _inst_id={} | _spot_inst_id={}", mode, inst_id, spot_inst_id);
    }
}

std::string DataRefreshWorker::mode() const
{
    std::lock_guard lock(_fields_mutex);
    return _mode;
}

api::SigningKeys DataRefreshWorker::_signing_keys() const
{
    // The copy is taken whole, so a request never signs with the key of one record and the secret
    // of another.
    std::lock_guard lock(_fields_mutex);
    return _config;
}

std::string DataRefreshWorker::_current_inst_id() const
{
    std::lock_guard lock(_fields_mutex);
    return _inst_id;
}

std::string DataRefreshWorker::_current_spot_inst_id() const
{
    std::lock_guard lock(_fields_mutex);
    return _spot_inst_id;
}

// --- transport ---------------------------------------------------------------------------------------------------

Json DataRefreshWorker::_request_public(const std::string& path, const api::QueryParams& params)
{
    try {
        const platform::HttpReply reply = _session.get(_base_url + api::request_path_with_query(path, params));
        return api::parse_reply(reply.body);
    } catch (const std::exception& e) {
        LOG_ERROR("公共API请求失败: {}", e.what());
        // Null is the agreed sign of failure: the passes treat it as an unusable reply and go on
        // to their remembered values or give up, without needing a handler for each request.
        return nullptr;
    }
}

Json DataRefreshWorker::_request_private(
    const std::string& method, const std::string& path, const api::QueryParams& params)
{
    try {
        // The query text is built once: the same text is signed and sent.
        const std::string request_path = api::request_path_with_query(path, params);
        // The keys are copied for each request, so a set_config() during a pass takes effect from
        // the next private request on.
        const api::HeaderList headers = api::signed_headers(
            _signing_keys(), method, request_path, {}, api::system_utc_now, { .with_broker = false });
        const platform::HttpReply reply = _session.request(method, _base_url + request_path, headers, {});
        return api::parse_reply(reply.body);
    } catch (const std::exception& e) {
        LOG_ERROR("私有API请求失败: {}", e.what());
        return nullptr;
    }
}

// --- loop, stop and immediate refresh ----------------------------------------------------------------------------

void DataRefreshWorker::run()
{
    LOG_INFO("数据刷新线程启动");
    // With the default timing the pause after a fetch is 100 ms * (1 * 10) = 1000 ms, so one round
    // lasts a second plus the time its requests take.
    while (!_stop.requested()) {
        try {
            // Without a key even the public queries are skipped. The `continue` also bypasses the
            // pause at the bottom, so `idle_pause` is the whole delay before the next look.
            if (_signing_keys().api_key.empty()) {
                _stop.wait_for(_timing.idle_pause);
                continue;
            }
            // The mode is read once for the choice. A switch during the fetch does not cancel it,
            // so a snapshot of the previous mode can still be emitted after set_mode() returns.
            if (mode() == "SPOT") {
                LOG_DEBUG("📊 [DataWorker循环] 当前模式: SPOT | _spot_inst_id={}", _current_spot_inst_id());
                const SpotSnapshot snapshot = _fetch_spot_data();
                if (snapshot.success) {
                    LOG_DEBUG("📊 [DataWorker循环] 现货数据获取成功，发送spot_data_updated信号 | 价格: {}",
                        num::shortest_text(snapshot.price));
                    emit spot_data_updated(snapshot);
                } else {
                    LOG_WARNING(
                        "📊 [DataWorker循环] 现货数据获取失败，不发送信号 | _spot_inst_id={}", _current_spot_inst_id());
                }
            } else {
                LOG_DEBUG("📊 [DataWorker循环] 当前模式: SWAP | _inst_id={}", _current_inst_id());
                const SwapSnapshot snapshot = _fetch_data();
                if (snapshot.success) {
                    LOG_DEBUG("📊 [DataWorker循环] 合约数据获取成功，发送data_updated信号 | 价格: {}",
                        num::shortest_text(snapshot.price));
                    emit data_updated(snapshot);
                } else {
                    LOG_WARNING("📊 [DataWorker循环] 合约数据获取失败，不发送信号 | _inst_id={} | success=False",
                        _current_inst_id());
                }
            }
        } catch (const std::exception& e) {
            LOG_ERROR("刷新循环异常: {}", e.what());
        } catch (...) {
            LOG_ERROR("刷新循环异常: {}", "unknown error");
        }
        // The wait ends as soon as a stop is requested, so the pause needs no cutting into slices.
        _stop.wait_for(_timing.pause_slice * (_refresh_interval * 10));
    }
    LOG_INFO("数据刷新线程停止");
}

void DataRefreshWorker::stop()
{
    // The signal is raised before the abort so that the loop already sees it when the aborted pass
    // returns.
    _stop.request();
    // A stop must not wait for the exchange (a disconnect or a close during a network stall would freeze the
    // window): the request under way ends now, and every later one of the pass fails at once.
    _session.abort();
    // The session reopens only if the thread has ended or was never started. After a timeout it
    // stays aborted, so a pass still running cannot begin new traffic; an immediate refresh then
    // fails too.
    if (wait(QDeadlineTimer(_timing.stop_wait)))
        _session.resume();
}

void DataRefreshWorker::trigger_refresh()
{
    try {
        // This does not look at the stop signal, which is why a refresh still works after a
        // completed stop(). It may also overlap a pass of the worker thread.
        if (_signing_keys().api_key.empty())
            return;
        if (mode() == "SPOT") {
            const SpotSnapshot snapshot = _fetch_spot_data();
            if (snapshot.success)
                emit spot_data_updated(snapshot);
        } else {
            const SwapSnapshot snapshot = _fetch_data();
            if (snapshot.success)
                emit data_updated(snapshot);
        }
    } catch (const std::exception& e) {
        LOG_ERROR("触发数据刷新异常: {}", e.what());
    } catch (...) {
        LOG_ERROR("触发数据刷新异常: {}", "unknown error");
    }
}

} // namespace corvane
