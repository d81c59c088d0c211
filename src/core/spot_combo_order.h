#pragma once
// The composite orders of spot pairs (trade mode "cash"): "oco" sells a base quantity at a high price and buys for
// a quote amount at a low price, watched so that the end of one leg cancels the other; "long_tp" and "short_tp"
// place one limit entry with an attached take-profit, recorded but not watched.
//
// Quote amounts become base quantities on the lot grid before anything is sent, so a refused conversion places
// nothing.  Lives on the GUI thread; placements hold the registry and the client while they run.

#include <QCoroTask>

#include <memory>
#include <string>
#include <variant>

#include "api/okx_spot_rest.h"
#include "core/combo_order.h"
#include "core/combo_order_manager_base.h"

namespace corvane {

// A quote amount bought at a price, as a base quantity text on the lot grid (lot size 0 or less: no grid), with
// the lot size's decimals (8 when it has none or is below 0.0001).  The variant holds the refusal text instead
// when the price is 0 or less (`price_refusal` followed by the price text) or a number does not read.
struct QuoteConversion {
    std::string quantity;
    double amount = 0.0;
};
std::variant<QuoteConversion, std::string> quote_to_base(
    const std::string& amount, const std::string& price, double lot_sz, const std::string& price_refusal);

class SpotComboOrderManager : public ComboOrderManagerBase {
    Q_OBJECT
public:
    SpotComboOrderManager(std::shared_ptr<const OKXConfig> config, std::shared_ptr<api::OKXSpotRestClient> rest_client,
        QObject* parent = nullptr, ComboManagerOptions options = {});

    // sell_size: a base quantity; buy_size: a quote amount (USDT); lot_sz: the base currency's lot size.
    QCoro::Task<ComboOrderResult> place_oco_order(std::string inst_id, std::string high_price, std::string low_price,
        std::string sell_size, std::string buy_size, double lot_sz = 1e-08);
    // size: a base quantity, or a quote amount when tgt_ccy is "quote_ccy".
    QCoro::Task<ComboOrderResult> place_long_tp_order(std::string inst_id, std::string entry_price,
        std::string tp_price, std::string size, std::string tp_trigger_type = "last", std::string tgt_ccy = "base_ccy",
        double lot_sz = 1e-08);
    // size: a base quantity; tgt_ccy is accepted and ignored.
    QCoro::Task<ComboOrderResult> place_short_tp_order(std::string inst_id, std::string entry_price,
        std::string tp_price, std::string size, std::string tp_trigger_type = "last", std::string tgt_ccy = "base_ccy");

    QCoro::Task<bool> cancel_combo_order(std::string combo_id);

private:
    std::shared_ptr<api::OKXSpotRestClient> _rest_client;
};

} // namespace corvane
