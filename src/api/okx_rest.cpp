/*
 * Turns each operation of the swap client into a REST call: it gathers the arguments into an
 * ordered query list for a GET or a JSON body for a POST, logs the attempt and awaits _request.
 * The reply then goes back to the caller unchanged. cancel_all_orders differs, handing its filters
 * and the transport to cancel_pending_orders. The constructor gives the base class this client's
 * log texts and the function that raises its exception type. The operations store nothing in the
 * client themselves, so no order of calls is kept or checked here.
 */
#include "api/okx_rest.h"

#include "utils/logger.h"

namespace corvane::api {

namespace {

// Matched to the members of RestLogTexts by position, so the order here must follow their
// declaration. The blanks at the ends of the prefixes are part of the text.
constexpr RestLogTexts swap_texts {
    "API请求 | ",
    "API错误 | ",
    "API响应成功 | 耗时: ",
    "API请求超时 | 尝试 ",
    "API请求超时且重试失败",
    "OKX REST客户端初始化 | 模式: ",
    "OKX REST客户端已关闭",
};

// Handed to the base class as a function, so that code shared between clients can throw this
// client's own type and callers can catch OKXAPIException. It must throw on every path: returning
// from a [[noreturn]] function is undefined behaviour.
[[noreturn]] void raise_swap_error(const std::string& code, const std::string& msg)
{
    throw OKXAPIException(code, msg);
}

// The first given text of a log line's choice ("inst_id when given, else inst_type when given, else 全部").
const std::string& first_given(const std::string& a, const std::string& b, const std::string& fallback)
{
    // The result refers to one of the arguments and is not a copy, so use it within the same
    // statement when an argument is a temporary. With a = "" and b = "SWAP" the result is b; with
    // both empty it is the fallback.
    return !a.empty() ? a : !b.empty() ? b : fallback;
}

} // namespace

OKXAPIException::OKXAPIException(std::string code, std::string msg)
    : ExchangeReplyError("OKX API Error", std::move(code), std::move(msg))
{
}

OKXRestClient::OKXRestClient(std::shared_ptr<const OKXConfig> config, RestClientOptions options)
    : RestClientBase(std::move(config), swap_texts, &raise_swap_error, std::move(options))
{
}

// The texts are taken by value, here and in the other operations, because the coroutine still
// needs them after it suspends, when a caller's temporaries may be gone. A reference parameter
// could dangle by then.
QCoro::Task<Json> OKXRestClient::place_order(std::string inst_id, std::string td_mode, std::string side,
    std::string ord_type, std::string sz, std::string pos_side, std::string px, std::string cl_ord_id, Json extra)
{
    Json body = order_head(inst_id, td_mode, side, ord_type, sz);
    put_if_given(body, "posSide", pos_side);
    put_if_given(body, "px", px);
    put_if_given(body, "clOrdId", cl_ord_id);
    // Goes last so that a caller's entry wins over the fields set above: px "1" with an extra of
    // {"px":"2"} sends "2".
    append_extra(body, extra);

    LOG_INFO("下单 | {} {} {} {}", inst_id, side, ord_type, sz);
    // The empty braces are the query list: the POST operations carry their parameters in the body
    // alone. When this throws, the success line below is skipped, so the log shows the attempt
    // without a result.
    Json reply = co_await _request("POST", "/api/v5/trade/order", {}, std::move(body));
    LOG_INFO("下单成功 | 订单ID: {}", field_text(json_fields::first_record(reply), "ordId"));
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::cancel_order(std::string inst_id, std::string ord_id, std::string cl_ord_id)
{
    Json body = Json::object();
    body["instId"] = inst_id;
    put_if_given(body, "ordId", ord_id);
    put_if_given(body, "clOrdId", cl_ord_id);

    // When both ids are given both are sent, but the log line names only ord_id.
    LOG_INFO("撤单 | {} {}", inst_id, !ord_id.empty() ? ord_id : cl_ord_id);
    Json reply = co_await _request("POST", "/api/v5/trade/cancel-order", {}, std::move(body));
    LOG_INFO("撤单成功");
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::get_order_detail(std::string inst_id, std::string ord_id, std::string cl_ord_id)
{
    // instId is sent even when empty, while the two ids are left out when not given.
    QueryParams params { { "instId", inst_id } };
    put_if_given(params, "ordId", ord_id);
    put_if_given(params, "clOrdId", cl_ord_id);

    LOG_DEBUG("查询订单详情 | {} {}", inst_id, !ord_id.empty() ? ord_id : cl_ord_id);
    co_return co_await _request("GET", "/api/v5/trade/order", std::move(params));
}

QCoro::Task<Json> OKXRestClient::cancel_all_orders(std::string inst_id, std::string inst_type)
{
    // The log names one filter, the instrument before the type, yet the query below carries both
    // when both are given.
    LOG_INFO("批量撤单 | {}", first_given(inst_id, inst_type, all_text));
    QueryParams params;
    put_if_given(params, "instType", inst_type);
    put_if_given(params, "instId", inst_id);
    co_return co_await cancel_pending_orders(_transport, std::move(params));
}

QCoro::Task<Json> OKXRestClient::close_position(
    std::string inst_id, std::string pos_side, std::string m_mode, std::string ccy)
{
    Json body = Json::object();
    body["instId"] = inst_id;
    // posSide is written even when empty, unlike ccy; the caller has to supply a value that fits
    // the account's position mode.
    body["posSide"] = pos_side;
    body["mgnMode"] = m_mode;
    put_if_given(body, "ccy", ccy);

    LOG_INFO("平仓 | {} {}", inst_id, pos_side);
    Json reply = co_await _request("POST", "/api/v5/trade/close-position", {}, std::move(body));
    LOG_INFO("平仓成功");
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::get_leverage(std::string inst_id, std::string mgn_mode)
{
    QueryParams params { { "instId", inst_id }, { "mgnMode", mgn_mode } };
    LOG_INFO("📥 获取杠杆信息: {} | 模式: {}", inst_id, mgn_mode);
    Json reply = co_await _request("GET", "/api/v5/account/leverage-info", std::move(params));
    // find leaves the reply as it came. Indexing with "data" would add a null member to an object
    // without one, and the caller would receive it.
    const auto data = reply.find("data");
    LOG_INFO("✅ 获取杠杆信息成功: {}", data == reply.end() ? std::string("null") : data->dump());
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::set_leverage(
    std::string lever, std::string mgn_mode, std::string inst_id, std::string ccy, std::string pos_side)
{
    Json body = Json::object();
    // The leverage travels as text, without a range check here: lever "5", mgn_mode "cross" and no
    // instrument give {"lever":"5","mgnMode":"cross"}.
    body["lever"] = lever;
    body["mgnMode"] = mgn_mode;
    put_if_given(body, "instId", inst_id);
    put_if_given(body, "ccy", ccy);
    put_if_given(body, "posSide", pos_side);

    LOG_INFO("设置杠杆 | {} {} {}x", !inst_id.empty() ? inst_id : all_text, mgn_mode, lever);
    Json reply = co_await _request("POST", "/api/v5/account/set-leverage", {}, std::move(body));
    LOG_INFO("杠杆设置成功");
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::get_account_info()
{
    LOG_DEBUG("查询账户信息");
    co_return co_await _request("GET", "/api/v5/account/balance");
}

QCoro::Task<Json> OKXRestClient::get_positions(std::string inst_type, std::string inst_id)
{
    QueryParams params;
    put_if_given(params, "instType", inst_type);
    put_if_given(params, "instId", inst_id);
    LOG_DEBUG("查询持仓 | {}", first_given(inst_id, inst_type, all_text));
    co_return co_await _request("GET", "/api/v5/account/positions", std::move(params));
}

// Covers orders still pending, even when a state is given; finished ones come from
// get_order_history.
QCoro::Task<Json> OKXRestClient::get_orders(std::string inst_type, std::string inst_id, std::string state)
{
    QueryParams params;
    put_if_given(params, "instType", inst_type);
    put_if_given(params, "instId", inst_id);
    put_if_given(params, "state", state);
    LOG_DEBUG("查询订单 | {}", first_given(inst_id, inst_type, all_text));
    co_return co_await _request("GET", "/api/v5/trade/orders-pending", std::move(params));
}

QCoro::Task<Json> OKXRestClient::get_order_history(
    std::string inst_type, std::string inst_id, std::string begin, std::string end, int limit)
{
    // limit becomes text because query values are strings. It is sent on each call and its range
    // is not checked here.
    QueryParams params { { "instType", inst_type }, { "limit", std::to_string(limit) } };
    put_if_given(params, "instId", inst_id);
    put_if_given(params, "begin", begin);
    put_if_given(params, "end", end);
    LOG_DEBUG("查询历史订单");
    co_return co_await _request("GET", "/api/v5/trade/orders-history", std::move(params));
}

QCoro::Task<Json> OKXRestClient::get_algo_orders(
    std::string ord_type, std::string inst_id, std::string inst_type, std::string state)
{
    // ordType is the one filter sent regardless of its value; the other three are dropped when
    // empty.
    QueryParams params { { "ordType", ord_type } };
    put_if_given(params, "instId", inst_id);
    put_if_given(params, "instType", inst_type);
    put_if_given(params, "state", state);
    LOG_DEBUG("查询条件单 | {}", first_given(inst_id, inst_type, all_text));
    co_return co_await _request("GET", "/api/v5/trade/orders-algo-pending", std::move(params));
}

QCoro::Task<Json> OKXRestClient::get_algo_order_history(std::string ord_type, std::string inst_id,
    std::string inst_type, std::string state, std::string begin, std::string end, int limit)
{
    QueryParams params { { "ordType", ord_type }, { "limit", std::to_string(limit) } };
    put_if_given(params, "instId", inst_id);
    put_if_given(params, "instType", inst_type);
    put_if_given(params, "state", state);
    put_if_given(params, "begin", begin);
    put_if_given(params, "end", end);
    LOG_DEBUG("查询条件单历史");
    co_return co_await _request("GET", "/api/v5/trade/orders-algo-history", std::move(params));
}

// The ids go out in a single request, with no split into batches. An empty list is not stopped
// here and still leads to a request.
QCoro::Task<Json> OKXRestClient::cancel_algo_order(std::vector<QueryParams> params_list)
{
    LOG_INFO("撤销条件单 | 数量: {}", params_list.size());
    Json reply = co_await _request("POST", "/api/v5/trade/cancel-algos", {}, records_of(params_list));
    LOG_INFO("条件单撤销成功");
    co_return reply;
}

QCoro::Task<Json> OKXRestClient::get_ticker(std::string inst_id)
{
    QueryParams params { { "instId", inst_id } };
    // The braces stand for an empty body and are needed to reach the last argument. Only the two
    // ticker operations pass false there; the others leave it at its default.
    co_return co_await _request("GET", "/api/v5/market/ticker", std::move(params), {}, false);
}

QCoro::Task<Json> OKXRestClient::get_tickers(std::string inst_type)
{
    QueryParams params { { "instType", inst_type } };
    co_return co_await _request("GET", "/api/v5/market/tickers", std::move(params), {}, false);
}

} // namespace corvane::api
