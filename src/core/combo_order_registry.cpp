#include "core/combo_order_registry.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include "api/okx_transport.h"
#include "platform/http_errors.h"
#include "utils/logger.h"
#include "utils/number_text.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace corvane {

const ComboLogTexts swap_combo_texts {
    .sync_cancel_failed = "同步撤单失败: ",
    .sync_query_failed = "同步查询订单失败: ",
    .trigger = "🎯 处理 OCO 触发 | 撤销订单 ",
    .pair_cancelled = "✅ 配对订单撤销成功",
    .pair_cancel_failed = "❌ 配对订单撤销失败",
    .pair_cancel_given_up = "❌ 配对订单撤销失败 3 次，订单可能仍在挂单 | ",
    .pair_cancel_unwatched = "❌ 配对订单撤销失败，轮询已停止，订单可能仍在挂单 | ",
    .pair_leg_ended = "✅ 配对订单已结束，停止监控 | ",
    .cancel_thread_failed = "配对订单撤销线程异常: ",
    .completed = "组合单完成 | ",
    .monitor_error = "OCO 监控错误 | ",
    .cancel_combo = "🗑️ 撤销组合单 | ",
    .cancel_combo_done = "✅ 组合单撤销成功",
    .cancel_combo_failed = "撤销组合单失败: ",
    .started = "✅ 组合单管理器启动",
    .stopped = "🛑 组合单管理器停止",
};

const ComboLogTexts spot_combo_texts {
    .sync_cancel_failed = "[现货] 同步撤单失败: ",
    .sync_query_failed = "[现货] 同步查询订单失败: ",
    .trigger = "🎯 [现货] 处理 OCO 触发 | 撤销订单 ",
    .pair_cancelled = "✅ [现货] 配对订单撤销成功",
    .pair_cancel_failed = "❌ [现货] 配对订单撤销失败",
    .pair_cancel_given_up = "❌ [现货] 配对订单撤销失败 3 次，订单可能仍在挂单 | ",
    .pair_cancel_unwatched = "❌ [现货] 配对订单撤销失败，轮询已停止，订单可能仍在挂单 | ",
    .pair_leg_ended = "✅ [现货] 配对订单已结束，停止监控 | ",
    .cancel_thread_failed = "[现货] 配对订单撤销线程异常: ",
    .completed = "[现货] 组合单完成 | ",
    .monitor_error = "[现货] OCO 监控错误 | ",
    .cancel_combo = "🗑️ [现货] 撤销组合单 | ",
    .cancel_combo_done = "✅ [现货] 组合单撤销成功",
    .cancel_combo_failed = "[现货] 撤销组合单失败: ",
    .started = "✅ 现货组合单管理器启动",
    .stopped = "🛑 现货组合单管理器停止",
};

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string error_text(std::exception_ptr error)
{
    return log_detail::error_text(std::move(error));
}

namespace {

// Digits with at most one point between digits and an optional leading minus: "2", "51000", "0.00100000".
bool is_plain_decimal(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto point = text.find('.');
    if (point == std::string_view::npos)
        return digits(text);
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

} // namespace

std::optional<std::string> wire_number(const std::string& text)
{
    const std::optional<double> number = num::parse_number(text);
    if (!number)
        return std::nullopt;
    // The trader's text goes out as it stands: re-forming it would turn a count of 2 contracts into "2.0".
    if (is_plain_decimal(text))
        return text;
    // Exponent forms ("5e-05"), and a sign or blanks around the number, are written plainly; a whole number
    // without the ".0" of the display form, as the trader would have written it.
    std::string wire = num::wire_text(*number);
    if (wire.ends_with(".0"))
        wire.resize(wire.size() - 2);
    return wire;
}

nlohmann::ordered_json take_profit_attachment(const std::string& tp_price, const std::string& tp_trigger_type)
{
    return nlohmann::ordered_json::array(
        { { { "tpTriggerPx", tp_price }, { "tpOrdPx", "-1" }, { "tpTriggerPxType", tp_trigger_type } } });
}

SecondLegFailure second_leg_failure(const std::exception& error)
{
    SecondLegFailure failure;
    failure.text = error.what();
    const auto* http = dynamic_cast<const platform::HttpError*>(&error);
    failure.may_exist = http == nullptr || http->may_have_reached_peer();
    return failure;
}

// --- the registry ---------------------------------------------------------------------------------------------

ComboOrderRegistry::ComboOrderRegistry(
    std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options)
    : _config(std::move(config))
    , _texts(texts)
    , _options(std::move(options))
    , _sync_client(_config, _options.client)
{
}

std::shared_ptr<ComboOrderRegistry> ComboOrderRegistry::create(
    std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options)
{
    // deleteLater is safe from any thread and deletes on the registry's own thread, after the signals it queued.
    return std::shared_ptr<ComboOrderRegistry>(new ComboOrderRegistry(std::move(config), texts, std::move(options)),
        [](ComboOrderRegistry* registry) { registry->deleteLater(); });
}

void ComboOrderRegistry::log(const std::string& message, const char* level)
{
    emit log_message(q(message), QString::fromLatin1(level));
}

std::string order_id(const nlohmann::ordered_json& reply)
{
    return api::field_text(api::first_record(reply), "ordId");
}

ComboOrderResult ComboOrderRegistry::failed(const char* general, std::exception_ptr error)
{
    std::string text = error_text(error);
    log(general + text, "ERROR");
    return ComboOrderResult::failed(std::move(text));
}

void ComboOrderRegistry::add_combo(ComboOrderPtr combo)
{
    const std::string combo_id = combo->combo_id;
    {
        QMutexLocker locker(&_mutex);
        _active_combos.put(std::move(combo));
    }
    emit combo_added(q(combo_id));
}

void ComboOrderRegistry::remove_combo(const std::string& combo_id)
{
    {
        QMutexLocker locker(&_mutex);
        _active_combos.erase(combo_id);
    }
    {
        std::lock_guard lock(_track_mutex);
        _processed_oco.erase(combo_id);
    }
    emit combo_removed(q(combo_id));
}

void ComboOrderRegistry::add_pair(ComboOrderPtr combo)
{
    add_combo(combo);
    if (const PollerPtr poller = this->poller())
        poller->add_oco_pair(std::move(combo));
}

ComboOrderResult ComboOrderRegistry::add_entry(const EntryTexts& texts, const nlohmann::ordered_json& reply,
    const std::string& inst_id, const std::string& entry_price, const std::string& tp_price, const std::string& size)
{
    const std::string entry_id = order_id(reply);
    auto combo = std::make_shared<ComboOrder>(ComboOrder { .combo_id = texts.id_prefix + entry_id,
        .combo_type = texts.type,
        .inst_id = inst_id,
        .order1_id = entry_id,
        .price1 = entry_price,
        .price2 = tp_price,
        .size = size });
    add_combo(combo);
    log(texts.placed + id_head(entry_id, 12) + "...", "INFO");
    return ComboOrderResult::placed(std::move(combo));
}

ComboOrderPtr ComboOrderRegistry::get_combo(const std::string& combo_id) const
{
    QMutexLocker locker(&_mutex);
    return _active_combos.find(combo_id);
}

void ComboOrderRegistry::update_combo_status(const std::string& combo_id, ComboOrderStatus status)
{
    {
        QMutexLocker locker(&_mutex);
        if (const ComboOrderPtr combo = _active_combos.find(combo_id))
            combo->status = status;
    }
    emit combo_status_changed(q(combo_id), q(std::string(value(status))));
}

ComboOrderSnapshot ComboOrderRegistry::get_active_combos() const
{
    ComboOrderSnapshot snapshot;
    QMutexLocker locker(&_mutex);
    snapshot.reserve(_active_combos.size());
    for (const auto& [combo_id, combo] : _active_combos.entries())
        snapshot.emplace_back(combo_id, *combo);
    return snapshot;
}

PollerPtr ComboOrderRegistry::poller() const
{
    std::lock_guard lock(_poller_mutex);
    return _polling_worker;
}

void ComboOrderRegistry::set_poller(PollerPtr poller)
{
    PollerPtr previous;
    {
        std::lock_guard lock(_poller_mutex);
        previous = std::exchange(_polling_worker, std::move(poller));
    }
    // A replaced poller is let go outside the lock: dropping it calls into it.
}

PollerPtr ComboOrderRegistry::take_poller()
{
    std::lock_guard lock(_poller_mutex);
    return std::exchange(_polling_worker, nullptr);
}

// --- opposite-leg cancel -----------------------------------------------------------------------------------------

bool ComboOrderRegistry::cancel_order_sync(const std::string& inst_id, const std::string& order_id)
{
    try {
        const auto reply = _sync_client.cancel_order(inst_id, order_id);
        if (!reply.is_object())
            throw std::runtime_error("撤单回复不是 JSON 对象");
        const auto code = reply.find("code");
        if (code != reply.end() && *code == "0")
            return true;
        std::string s_code;
        const auto data = reply.find("data");
        if (data != reply.end() && !data->is_null()) {
            if (!data->is_array())
                throw std::runtime_error("撤单回复的 data 不是数组");
            if (!data->empty()) {
                const auto& first = data->front();
                if (!first.is_object())
                    throw std::runtime_error("撤单回复的记录不是对象");
                const auto found = first.find("sCode");
                if (found != first.end())
                    s_code = found->is_string() ? found->get<std::string>() : found->dump();
            }
        }
        return s_code == "51400" || s_code == "51401";
    } catch (...) {
        log(_texts.sync_cancel_failed + error_text(std::current_exception()), "ERROR");
    }
    return false;
}

void ComboOrderRegistry::on_oco_triggered(
    const std::string& combo_id, const std::string& other_order_id, const std::string& inst_id)
{
    int attempt = 0;
    std::string target;
    {
        std::lock_guard lock(_track_mutex);
        CancelTrack& track = _processed_oco[combo_id];
        // One cancel at a time, none once the watch has ended: repeated reports of one trigger are ignored.
        if (track.in_flight || track.done || track.attempts >= max_cancel_attempts)
            return;
        track.in_flight = true;
        if (track.attempts == 0 || track.target == other_order_id) {
            track.target = other_order_id;
            attempt = ++track.attempts;
        }
        // Otherwise the report names the other leg: the leg the tries aim at has traded since, or a failed try
        // went through after all.  Cancelling the leg now named would cut short the leg that traded first, and
        // the report cannot tell a filled leg from a partly filled one that is still open: the cancel thread
        // asks for the state of the leg the tries aim at before anything else.
        target = track.target;
    }
    if (attempt > 0)
        log(std::string(_texts.trigger) + id_head(target, 12) + "...", "WARNING");
    try {
        // Detached: the process does not wait for it; the thread holds the registry until it ends.
        std::thread(&ComboOrderRegistry::do_cancel, shared_from_this(), combo_id, target, inst_id, attempt).detach();
    } catch (const std::exception& error) {
        log(std::string(_texts.cancel_thread_failed) + error.what(), "ERROR");
        cancel_finished(combo_id, attempt > 0 && settle_cancel(combo_id, target, inst_id, attempt, false));
    }
}

void ComboOrderRegistry::do_cancel(std::shared_ptr<ComboOrderRegistry> self, std::string combo_id, std::string target,
    std::string inst_id, int attempt)
{
    bool watch_ended = false;
    try {
        if (attempt == 0) {
            const std::optional<std::string> state = self->order_state(inst_id, target);
            if (state && OCOPollingWorker::is_terminal_state(*state)) {
                self->log(std::string(self->_texts.pair_leg_ended) + target + " | " + inst_id, "INFO");
                self->end_watch(combo_id);
                watch_ended = true;
            } else if (state && OCOPollingWorker::is_active_state(*state)) {
                attempt = self->next_attempt(combo_id);
                if (attempt > 0)
                    self->log(std::string(self->_texts.trigger) + id_head(target, 12) + "...", "WARNING");
            }
            // A state the exchange did not give (or a failed query) decides nothing: the next report asks again.
        }
        if (attempt > 0) {
            const bool success = self->cancel_order_sync(inst_id, target);
            watch_ended = self->settle_cancel(combo_id, target, inst_id, attempt, success);
        }
    } catch (...) {
        // Even the report of the failure must not leave the thread body.
        try {
            self->log(self->_texts.cancel_thread_failed + error_text(std::current_exception()), "ERROR");
        } catch (...) {
        }
    }
    try {
        self->cancel_finished(combo_id, watch_ended);
    } catch (...) {
    }
}

std::optional<std::string> ComboOrderRegistry::order_state(const std::string& inst_id, const std::string& order_id)
{
    try {
        return OCOPollingWorker::_extract_status(_sync_client.get_order_detail(inst_id, order_id));
    } catch (...) {
        log(_texts.sync_query_failed + error_text(std::current_exception()), "ERROR");
    }
    return std::nullopt;
}

int ComboOrderRegistry::next_attempt(const std::string& combo_id)
{
    std::lock_guard lock(_track_mutex);
    const auto it = _processed_oco.find(combo_id);
    return it == _processed_oco.end() ? 0 : ++it->second.attempts;
}

bool ComboOrderRegistry::settle_cancel(const std::string& combo_id, const std::string& other_order_id,
    const std::string& inst_id, int attempt, bool success)
{
    if (success) {
        log(_texts.pair_cancelled, "INFO");
        end_watch(combo_id);
        return true;
    }
    log(_texts.pair_cancel_failed, "ERROR");
    // A failed cancel with tries left keeps the pair watched and ACTIVE: the poller's next report tries again.
    // Without a poller (stopped meanwhile) no report will come, so the leg is named now.
    const char* given_up = attempt >= max_cancel_attempts ? _texts.pair_cancel_given_up
        : !poller()                                       ? _texts.pair_cancel_unwatched
                                                          : nullptr;
    if (!given_up)
        return false;
    log(std::string(given_up) + other_order_id + " | " + inst_id, "ERROR");
    end_watch(combo_id);
    return true;
}

void ComboOrderRegistry::end_watch(const std::string& combo_id)
{
    if (const PollerPtr poller = this->poller())
        poller->remove_oco_pair(combo_id);
    update_combo_status(combo_id, ComboOrderStatus::FILLED);
}

void ComboOrderRegistry::cancel_finished(const std::string& combo_id, bool watch_ended)
{
    std::lock_guard lock(_track_mutex);
    const auto it = _processed_oco.find(combo_id);
    if (it == _processed_oco.end())
        return; // unregistered meanwhile
    it->second.in_flight = false;
    it->second.done = it->second.done || watch_ended;
}

void ComboOrderRegistry::on_combo_completed(const std::string& combo_id, const std::string& reason)
{
    log(std::string(_texts.completed) + id_head(combo_id, 16) + "... | " + reason, "INFO");
    if (const PollerPtr poller = this->poller())
        poller->remove_oco_pair(combo_id);
    update_combo_status(combo_id, ComboOrderStatus::FILLED);
}

void ComboOrderRegistry::on_error(const std::string& combo_id, const std::string& error_msg)
{
    log(std::string(_texts.monitor_error) + id_head(combo_id, 16) + "... | " + error_msg, "ERROR");
}

// --- the manager base ----------------------------------------------------------------------------------------

ComboOrderManagerBase::ComboOrderManagerBase(
    std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options, QObject* parent)
    : QObject(parent)
    , _config(std::move(config))
    , _registry(ComboOrderRegistry::create(_config, texts, std::move(options)))
{
    // Emitted on the GUI thread these pass on at once; from a cancel thread they arrive queued.
    connect(_registry.get(), &ComboOrderRegistry::combo_added, this, &ComboOrderManagerBase::combo_added);
    connect(_registry.get(), &ComboOrderRegistry::combo_removed, this, &ComboOrderManagerBase::combo_removed);
    connect(
        _registry.get(), &ComboOrderRegistry::combo_status_changed, this, &ComboOrderManagerBase::combo_status_changed);
    // A cancel thread or a placement may outlive the manager (the window drops it on disconnect), and lines
    // queued for a manager deleted before they were delivered would be lost.  The relay lives with the registry:
    // a line whose manager is gone goes straight to the process log, where the manager's receiver writes it.
    connect(_registry.get(), &ComboOrderRegistry::log_message, _registry.get(),
        [manager = QPointer<ComboOrderManagerBase>(this)](const QString& message, const QString& level) {
            if (manager) {
                emit manager->log_message(message, level);
                return;
            }
            try {
                CORVANE_LOG_AT(parse_level(level.toStdString()), "{}", message.toStdString());
            } catch (...) {
            }
        });
}

ComboOrderManagerBase::~ComboOrderManagerBase()
{
    // Dropped without stop(): end the poller's loop without waiting; it is deleted once its thread has ended.
    if (const PollerPtr poller = _registry->take_poller())
        poller->request_stop();
}

void ComboOrderManagerBase::start()
{
    PollerPtr poller = make_shared_poller(_config, _registry->options().poller);
    connect(poller.get(), &OCOPollingWorker::oco_triggered, this, &ComboOrderManagerBase::_on_oco_triggered);
    connect(poller.get(), &OCOPollingWorker::combo_completed, this, &ComboOrderManagerBase::_on_combo_completed);
    connect(poller.get(), &OCOPollingWorker::error_occurred, this, &ComboOrderManagerBase::_on_error);
    connect(poller.get(), &OCOPollingWorker::log_message, this, &ComboOrderManagerBase::_on_log);
    _registry->set_poller(poller);
    poller->start();
    _registry->log(_registry->texts().started, "INFO");
}

void ComboOrderManagerBase::stop()
{
    if (const PollerPtr poller = _registry->take_poller()) {
        // The poller only reads: its query under way is cut short rather than waited for.  The cancel threads
        // have their own client and are never cut short.
        poller->abort_queries();
        poller->stop();
    }
    _registry->log(_registry->texts().stopped, "INFO");
}

bool ComboOrderManagerBase::cancel_order_sync(const std::string& inst_id, const std::string& order_id)
{
    return _registry->cancel_order_sync(inst_id, order_id);
}

ComboOrderSnapshot ComboOrderManagerBase::get_active_combos() const
{
    return _registry->get_active_combos();
}

void ComboOrderManagerBase::_on_oco_triggered(
    const QString& combo_id, const QString&, const QString& other_order_id, const QString& inst_id)
{
    try {
        _registry->on_oco_triggered(combo_id.toStdString(), other_order_id.toStdString(), inst_id.toStdString());
    } catch (...) {
    }
}

void ComboOrderManagerBase::_on_combo_completed(const QString& combo_id, const QString& reason)
{
    try {
        _registry->on_combo_completed(combo_id.toStdString(), reason.toStdString());
    } catch (...) {
    }
}

void ComboOrderManagerBase::_on_error(const QString& combo_id, const QString& error_msg)
{
    try {
        _registry->on_error(combo_id.toStdString(), error_msg.toStdString());
    } catch (...) {
    }
}

void ComboOrderManagerBase::_on_log(const QString& message, const QString& level)
{
    emit log_message(message, level);
}

} // namespace corvane
