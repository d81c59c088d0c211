#pragma once
// The QObject side of the swap and the spot composite-order managers: the registry and the poller they own,
// their signals, start and stop, and the relays of the poller's reports to the registry.

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "core/combo_log_texts.h"
#include "core/combo_order_registry.h"
#include "utils/config.h"

namespace corvane {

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

    std::shared_ptr<ComboOrderRegistry> _registry;

private slots:
    void _on_oco_triggered(
        const QString& combo_id, const QString& filled_order_id, const QString& other_order_id, const QString& inst_id);
    void _on_combo_completed(const QString& combo_id, const QString& reason);
    void _on_error(const QString& combo_id, const QString& error_msg);
};

} // namespace corvane
