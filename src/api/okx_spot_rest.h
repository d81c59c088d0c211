#pragma once
// OKXSpotRestClient: the asynchronous, signed client of the exchange's REST API (v5) for spot trading.
//
// Independent of OKXRestClient (its own pool, log texts and error type) but on the same transport.  Every order
// carries the trade mode "cash" and every instrument-type field is "SPOT".  Optional text parameters count as
// given when not empty; only given ones are sent.  Operations hand back the reply envelope unless said otherwise
// and raise OKXSpotAPIException for any code other than "0".

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/okx_transport.h"

namespace corvane::api {

// The error of a reply whose code is not "0"; unrelated to OKXAPIException, so neither handler catches the other.
class OKXSpotAPIException : public ExchangeReplyError {
public:
    OKXSpotAPIException(std::string code, std::string msg);
};

// 现货订单方向与类型: the exchange's texts, the same as for swaps
using SpotOrderSide = OrderSide;
using SpotOrderType = OrderType;
// 现货下单计量单位
struct SpotTargetCurrency {
    static constexpr const char* BASE_CCY = "base_ccy";
    static constexpr const char* QUOTE_CCY = "quote_ccy";
};

// One currency's balance; zeros when the account holds none.
struct SpotBalance {
    double available = 0.0;
    double frozen = 0.0;
    double total = 0.0;
};

class OKXSpotRestClient : public RestClientBase {
public:
    explicit OKXSpotRestClient(std::shared_ptr<const OKXConfig> config, RestClientOptions options = {});

    // `extra`: further body fields, appended in their order; one already in the body (such as "tdMode")
    // replaces its value in place.
    QCoro::Task<Json> place_order(std::string inst_id, std::string side, std::string ord_type, std::string sz,
        std::string px = {}, std::string tgt_ccy = {}, std::string cl_ord_id = {}, Json extra = Json::object());
    QCoro::Task<Json> place_market_buy(
        std::string inst_id, std::string sz, std::string tgt_ccy = "quote_ccy", std::string cl_ord_id = {});
    QCoro::Task<Json> place_market_sell(
        std::string inst_id, std::string sz, std::string tgt_ccy = "base_ccy", std::string cl_ord_id = {});
    // `extra` as for place_order, except that "tgt_ccy" is place_order's own parameter, and a name the wrapper
    // passes itself (inst_id, side, ord_type, sz, px, cl_ord_id) is refused with std::invalid_argument before
    // anything is logged or sent.
    QCoro::Task<Json> place_limit_buy(
        std::string inst_id, std::string sz, std::string px, std::string cl_ord_id = {}, Json extra = Json::object());
    QCoro::Task<Json> place_limit_sell(
        std::string inst_id, std::string sz, std::string px, std::string cl_ord_id = {}, Json extra = Json::object());

    QCoro::Task<Json> cancel_order(std::string inst_id, std::string ord_id = {}, std::string cl_ord_id = {});
    // Cancels the pending spot orders of one pair, else all of them: reads the pending orders, then cancels them
    // in batches of 20.  With nothing pending, no cancel is sent and the envelope has an empty data array.
    QCoro::Task<Json> cancel_all_orders(std::string inst_id = {});
    QCoro::Task<Json> get_order_detail(std::string inst_id, std::string ord_id = {}, std::string cl_ord_id = {});
    QCoro::Task<Json> get_pending_orders(std::string inst_id = {});
    QCoro::Task<Json> get_account_balance(std::string ccy = {});
    // From the balances of every currency (the currency is not sent); the first entry of `ccy` counts, compared
    // exactly.  Raises ReplyFormatError for a balance field that is not a number.
    QCoro::Task<SpotBalance> get_spot_balance(std::string ccy);
    QCoro::Task<double> get_usdt_balance();

    QCoro::Task<Json> get_ticker(std::string inst_id);
    QCoro::Task<Json> get_tickers();
    // The instrument's record, or nullopt when the exchange lists none.
    QCoro::Task<std::optional<Json>> get_instrument(std::string inst_id);
    QCoro::Task<Json> get_instruments();

    QCoro::Task<Json> place_algo_order(std::string inst_id, std::string side, std::string ord_type, std::string sz,
        std::string trigger_px = {}, std::string order_px = {}, std::string tp_trigger_px = {},
        std::string tp_ord_px = {}, std::string sl_trigger_px = {}, std::string sl_ord_px = {},
        Json extra = Json::object());
    // Each entry holds "algoId" and "instId".
    QCoro::Task<Json> cancel_algo_order(std::vector<QueryParams> params_list);
    QCoro::Task<Json> get_algo_orders(std::string ord_type, std::string inst_id = {}, std::string state = {});

    // Whole lots of `lot_sz` toward zero, rounded to `precision` decimals (half to even).  Throws
    // std::domain_error for a lot size of 0 and std::range_error for a quotient that is not finite.
    static double _adjust_to_lot_size(double amount, double lot_sz, int precision);

private:
    QCoro::Task<Json> place_limit(
        std::string side, std::string inst_id, std::string sz, std::string px, std::string cl_ord_id, Json extra);
};

} // namespace corvane::api
