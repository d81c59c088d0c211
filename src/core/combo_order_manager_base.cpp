#include "core/combo_order_manager_base.h"

#include <QPointer>

#include "core/oco_polling_worker.h"
#include "utils/last_resort.h"
#include "utils/logger.h"

namespace corvane {

ComboOrderManagerBase::ComboOrderManagerBase(
    std::shared_ptr<const OKXConfig> config, const ComboLogTexts& texts, ComboManagerOptions options, QObject* parent)
    : QObject(parent)
    , _registry(ComboOrderRegistry::create(std::move(config), texts, std::move(options)))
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
            try {
                if (manager) {
                    emit manager->log_message(message, level);
                    return;
                }
                CORVANE_LOG_AT(parse_level(level.toStdString()), "{}", message.toStdString());
            } catch (...) {
                report_unhandled("composite-order registry: relaying a line");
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
    PollerPtr poller = make_shared_poller(_registry->config(), _registry->options().poller);
    connect(poller.get(), &OCOPollingWorker::oco_triggered, this, &ComboOrderManagerBase::_on_oco_triggered);
    connect(poller.get(), &OCOPollingWorker::combo_completed, this, &ComboOrderManagerBase::_on_combo_completed);
    connect(poller.get(), &OCOPollingWorker::error_occurred, this, &ComboOrderManagerBase::_on_error);
    connect(poller.get(), &OCOPollingWorker::log_message, this, &ComboOrderManagerBase::log_message);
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
        report_unhandled("composite-order manager: an OCO trigger");
    }
}

void ComboOrderManagerBase::_on_combo_completed(const QString& combo_id, const QString& reason)
{
    try {
        _registry->on_combo_completed(combo_id.toStdString(), reason.toStdString());
    } catch (...) {
        report_unhandled("composite-order manager: a completed pair");
    }
}

void ComboOrderManagerBase::_on_error(const QString& combo_id, const QString& error_msg)
{
    try {
        _registry->on_error(combo_id.toStdString(), error_msg.toStdString());
    } catch (...) {
        report_unhandled("composite-order manager: a poller error");
    }
}

} // namespace corvane
