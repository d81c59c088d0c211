#pragma once
// The composite orders of perpetual swaps: "oco" (a limit sell, short, at a high price and a limit buy, long, at
// a low price, watched so that the end of one cancels the other), and "long_tp" / "short_tp" (one limit entry
// with an attached take-profit, recorded but not watched).
//
// Lives on the GUI thread.  Placements are tasks that hold the registry and the client while they run, so a
// manager dropped while a placement is suspended leaves the placement to finish on its own.  Every text goes
// out through log_message.

#include <QCoroTask>

#include <memory>
#include <string>

#include "api/okx_rest.h"
#include "core/combo_order.h"
#include "core/combo_order_manager_base.h"

namespace corvane {

class ComboOrderManagerV2 : public ComboOrderManagerBase {
    Q_OBJECT
public:
    ComboOrderManagerV2(std::shared_ptr<const OKXConfig> config, std::shared_ptr<api::OKXRestClient> rest_client,
        QObject* parent = nullptr, ComboManagerOptions options = {});

    // Prices and sizes are decimal texts (size in contracts); td_mode "cross" or "isolated".
    QCoro::Task<ComboOrderResult> place_oco_order(std::string inst_id, std::string high_price, std::string low_price,
        std::string size, std::string td_mode = "cross");
    QCoro::Task<ComboOrderResult> place_long_tp_order(std::string inst_id, std::string entry_price,
        std::string tp_price, std::string size, std::string td_mode = "cross", std::string tp_trigger_type = "last");
    QCoro::Task<ComboOrderResult> place_short_tp_order(std::string inst_id, std::string entry_price,
        std::string tp_price, std::string size, std::string td_mode = "cross", std::string tp_trigger_type = "last");

    // Cancels every order of a registered composite order, then unregisters it.
    QCoro::Task<bool> cancel_combo_order(std::string combo_id);
    // Unregisters the FILLED and CANCELED entries; the number removed.
    QCoro::Task<int> remove_completed_combos();

    // Passed on to a running poller; nothing without one.
    void set_poll_enabled(bool enabled);
    void set_poll_interval(int seconds);

private:
    std::shared_ptr<api::OKXRestClient> _rest_client;
};

} // namespace corvane
