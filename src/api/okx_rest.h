#pragma once
// OKX REST API 封装
// 支持实盘和模拟盘
//
// OKXRestClient: the asynchronous, signed client of the exchange's REST API (v5) for USDT-margined perpetual
// swaps.  Lives on the GUI thread; every operation is a QCoro task that suspends only while its request is out.
// Optional text parameters count as given when not empty; only given ones are sent.  Every operation hands back
// the reply envelope ({"code":"0","msg":..,"data":[..]}) and raises OKXAPIException for any other code.

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "api/okx_transport.h"

namespace corvane::api {

// The error of a reply whose code is not "0".
class OKXAPIException : public ExchangeReplyError {
public:
    OKXAPIException(std::string code, std::string msg);
};

// The exchange's field values; each member is the text the exchange expects (OrderSide and OrderType are
// shared with the spot client).
struct PositionSide {
    static constexpr const char* LONG = "long";
    static constexpr const char* SHORT = "short";
    static constexpr const char* NET = "net";
};
struct TradingMode {
    static constexpr const char* CROSS = "cross";
    static constexpr const char* ISOLATED = "isolated";
    static constexpr const char* CASH = "cash";
};

class OKXRestClient : public RestClientBase {
public:
    explicit OKXRestClient(std::shared_ptr<const OKXConfig> config, RestClientOptions options = {});

    // `extra`: further body fields, appended in their order; one already in the body replaces its value in place.
    QCoro::Task<Json> place_order(std::string inst_id, std::string td_mode, std::string side, std::string ord_type,
        std::string sz, std::string pos_side = {}, std::string px = {}, std::string cl_ord_id = {},
        Json extra = Json::object());
    QCoro::Task<Json> cancel_order(std::string inst_id, std::string ord_id = {}, std::string cl_ord_id = {});
    QCoro::Task<Json> get_order_detail(std::string inst_id, std::string ord_id = {}, std::string cl_ord_id = {});
    // Cancels the pending orders of one instrument, else of one instrument type, else all of them: reads the
    // pending orders, then cancels them in batches of 20.  With nothing pending, no cancel is sent and the
    // envelope has an empty data array.
    QCoro::Task<Json> cancel_all_orders(std::string inst_id = {}, std::string inst_type = {});
    QCoro::Task<Json> close_position(
        std::string inst_id, std::string pos_side, std::string m_mode = "cross", std::string ccy = {});
    QCoro::Task<Json> get_leverage(std::string inst_id, std::string mgn_mode);
    QCoro::Task<Json> set_leverage(std::string lever, std::string mgn_mode, std::string inst_id = {},
        std::string ccy = {}, std::string pos_side = {});
    QCoro::Task<Json> get_account_info();
    QCoro::Task<Json> get_positions(std::string inst_type = {}, std::string inst_id = {});
    QCoro::Task<Json> get_orders(std::string inst_type = {}, std::string inst_id = {}, std::string state = {});
    QCoro::Task<Json> get_order_history(
        std::string inst_type, std::string inst_id = {}, std::string begin = {}, std::string end = {}, int limit = 100);
    QCoro::Task<Json> get_algo_orders(
        std::string ord_type, std::string inst_id = {}, std::string inst_type = {}, std::string state = {});
    QCoro::Task<Json> get_algo_order_history(std::string ord_type, std::string inst_id = {}, std::string inst_type = {},
        std::string state = {}, std::string begin = {}, std::string end = {}, int limit = 100);
    // Each entry holds "algoId" and "instId".
    QCoro::Task<Json> cancel_algo_order(std::vector<QueryParams> params_list);
    QCoro::Task<Json> get_ticker(std::string inst_id);
    QCoro::Task<Json> get_tickers(std::string inst_type);
};

} // namespace corvane::api
