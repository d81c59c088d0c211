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
#include <stdexcept>
#include <string>
#include <vector>

#include "api/okx_transport.h"

namespace corvane::api {

// The error of a reply whose code is not "0"; unrelated to OKXAPIException, so neither handler catches the other.
class OKXSpotAPIException : public std::runtime_error {
public:
    OKXSpotAPIException(std::string code, std::string msg);
    const std::string& code() const noexcept { return _code; }
    const std::string& msg() const noexcept { return _msg; }

private:
    std::string _code;
    std::string _msg;
};

// 现货订单方向
struct SpotOrderSide {
    static constexpr const char* BUY = "buy";
    static constexpr const char* SELL = "sell";
};
// 现货订单类型
struct SpotOrderType {
    static constexpr const char* MARKET = "market";
    static constexpr const char* LIMIT = "limit";
    static constexpr const char* POST_ONLY = "post_only";
    static constexpr const char* FOK = "fok";
    static constexpr const char* IOC = "ioc";
};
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

class OKXSpotRestClient {
public:
    explicit OKXSpotRestClient(std::shared_ptr<const OKXConfig> config, RestClientOptions options = {});
    // Schedules close() on the running event loop (the pool stays alive until it has run); nothing without one.
    ~OKXSpotRestClient();
    OKXSpotRestClient(const OKXSpotRestClient&) = delete;
    OKXSpotRestClient& operator=(const OKXSpotRestClient&) = delete;

    const std::shared_ptr<const OKXConfig>& config() const { return _transport->config(); }
    const std::string& base_url() const { return _transport->base_url(); }
    long long request_count() const { return _transport->request_count(); }
    double last_request_time() const { return _transport->last_request_time(); }

    std::string _generate_signature(const std::string& timestamp, const std::string& method,
        const std::string& request_path, const std::string& body = {}) const;
    HeaderList _get_headers(
        const std::string& method, const std::string& request_path, const std::string& body = {}) const;
    QCoro::Task<Json> _request(std::string method, std::string endpoint, QueryParams params = {}, Json data = {},
        bool is_signed = true, int max_retries = 3);

    // Closes the pool (requests in flight end with platform::HttpSessionClosed), then logs.
    QCoro::Task<> close();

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

    std::shared_ptr<RestTransport> _transport;
};

} // namespace corvane::api
