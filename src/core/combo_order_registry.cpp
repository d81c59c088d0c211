/*
 * Keeps the composite orders in a table and takes each from registration, through the poller's
 * reports, to removal. A pair goes into the table first and then to the poller; a trigger report
 * starts the cancel of the opposite leg, and a completion report takes the pair out of the poller
 * and marks it FILLED. The table and the poller reference have a mutex each, and both are released
 * before a signal is emitted or the poller is called.
 */
#include "core/combo_order_registry.h"

#include <QMutexLocker>

#include "utils/json_fields.h"
#include "utils/logger.h"

namespace corvane {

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

// _sync_client is built from the members _config and _options, which are declared before it and so
// are ready by then; the parameters have already been moved from. texts is kept as a reference and
// must outlive the registry.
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

void ComboOrderRegistry::add_combo(ComboOrderPtr combo)
{
    // Copied first, because the pointer is moved into the table and the signal below still needs
    // the id.
    const std::string combo_id = combo->combo_id;
    {
        QMutexLocker locker(&_mutex);
        _active_combos.put(std::move(combo));
    }
    // QMutex is not recursive by default: emitted under the lock, this would deadlock a directly
    // connected slot that calls get_combo.
    emit combo_added(q(combo_id));
}

// The signal goes out even for an id that is not registered. combo_id is read again after the
// erase, so it must not refer to a string inside the table.
void ComboOrderRegistry::remove_combo(const std::string& combo_id)
{
    {
        QMutexLocker locker(&_mutex);
        _active_combos.erase(combo_id);
    }
    _opposite_leg_cancel.forget(combo_id);
    emit combo_removed(q(combo_id));
}

void ComboOrderRegistry::add_pair(ComboOrderPtr combo)
{
    // Registration comes first, since on_oco_triggered drops a report whose id is not in the
    // table.
    add_combo(combo);
    if (const PollerPtr poller = this->poller())
        poller->add_oco_pair(std::move(combo));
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
    // Whole records are copied under the lock, so a caller can walk the result while entries are
    // being removed.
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
    // Leaves null behind, so a second call gets no poller.
    return std::exchange(_polling_worker, nullptr);
}

bool ComboOrderRegistry::cancel_order_sync(const std::string& inst_id, const std::string& order_id)
{
    try {
        const auto reply = _sync_client.cancel_order(inst_id, order_id);
        if (!reply.is_object())
            throw ReplyFormatError("the cancel reply is not a JSON object");
        const auto code = reply.find("code");
        // Compared as a string: a numeric 0 does not match. With code "0" the data is not looked
        // at.
        if (code != reply.end() && *code == "0")
            return true;
        std::string s_code;
        const auto data = reply.find("data");
        if (data != reply.end() && !data->is_null()) {
            if (!data->is_array())
                throw ReplyFormatError("the cancel reply's data is not a list");
            if (!data->empty()) {
                const auto& first = data->front();
                if (!first.is_object())
                    throw ReplyFormatError("the cancel reply's first data record is not an object");
                s_code = json_fields::field_value_text(first, "sCode");
            }
        }
        // Code "1" with data [{"sCode":"51400"}] counts as done; missing, null or empty data
        // leaves s_code empty and gives false without a log line.
        return s_code == "51400" || s_code == "51401";
    } catch (...) {
        log(_texts.sync_cancel_failed + error_text(std::current_exception()), "ERROR");
    }
    return false;
}

void ComboOrderRegistry::on_oco_triggered(
    const std::string& combo_id, const std::string& other_order_id, const std::string& inst_id)
{
    // A report queued before its pair was removed names a composite order that is gone: nothing to cancel.
    if (!get_combo(combo_id))
        return;
    _opposite_leg_cancel.on_triggered(shared_from_this(), combo_id, other_order_id, inst_id);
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

void ComboOrderRegistry::end_watch(const std::string& combo_id)
{
    // Watching ends before the status changes; the record itself stays in the table until
    // remove_combo.
    if (const PollerPtr poller = this->poller())
        poller->remove_oco_pair(combo_id);
    update_combo_status(combo_id, ComboOrderStatus::FILLED);
}

// The reason goes to the log only; the record becomes FILLED whatever it says.
void ComboOrderRegistry::on_combo_completed(const std::string& combo_id, const std::string& reason)
{
    log(std::string(_texts.completed) + id_head(combo_id, 16) + "... | " + reason, "INFO");
    end_watch(combo_id);
}

void ComboOrderRegistry::on_error(const std::string& combo_id, const std::string& error_msg)
{
    log(std::string(_texts.monitor_error) + id_head(combo_id, 16) + "... | " + error_msg, "ERROR");
}

} // namespace corvane
