/*
 * Builds the spot requests and hands them to the shared transport, which signs, sends, retries and
 * checks them. Order methods fill an ordered JSON body, queries a parameter list, and both then
 * await the reply. The market and limit wrappers end in place_order, while the USDT balance goes
 * through get_spot_balance to get_account_balance. The transport throws for a code other than "0",
 * so the lines after an await run only on an accepted request. Parameters come by value because a
 * coroutine's frame must own them while it is suspended.
 */
#include "api/okx_spot_rest.h"

#include <fmt/format.h>

#include <cmath>

#include "utils/logger.h"
#include "utils/number_text.h"

namespace corvane::api {

namespace {

// Filled by position, so the order must follow the fields of RestLogTexts. Those fields are string
// views; they stay valid because literals live as long as the program.
constexpr RestLogTexts spot_texts {
    "现货API请求 | ",
    "现货API错误 | ",
    "现货API响应成功 | 耗时: ",
    "现货API请求超时 | 尝试 ",
    "现货API请求超时且重试失败",
    "OKX 现货 REST客户端初始化 | 模式: ",
    "OKX 现货 REST客户端已关闭",
};

// Handed to the transport as a plain function pointer. It must throw: if it came back,
// RestTransport::request would go on to log a success and return the refused reply.
[[noreturn]] void raise_spot_error(const std::string& code, const std::string& msg)
{
    throw OKXSpotAPIException(code, msg);
}

// A balance field: missing counts as 0, a number as it is, a text as a decimal number; anything else refused.
double balance_value(const Json& entry, const char* name)
{
    return json_fields::optional_number(entry, name).value_or(0.0);
}

} // namespace

// With code "7" and message "text" the exception reads "OKX Spot API Error [7]: text".
OKXSpotAPIException::OKXSpotAPIException(std::string code, std::string msg)
    : ExchangeReplyError("OKX Spot API Error", std::move(code), std::move(msg))
{
}

OKXSpotRestClient::OKXSpotRestClient(std::shared_ptr<const OKXConfig> config, RestClientOptions options)
    : RestClientBase(std::move(config), spot_texts, &raise_spot_error, std::move(options))
{
}

QCoro::Task<Json> OKXSpotRestClient::place_order(std::string inst_id, std::string side, std::string ord_type,
    std::string sz, std::string px, std::string tgt_ccy, std::string cl_ord_id, Json extra)
{
    Json body = order_head(inst_id, "cash", side, ord_type, sz);
    put_if_given(body, "px", px);
    put_if_given(body, "tgtCcy", tgt_ccy);
    put_if_given(body, "clOrdId", cl_ord_id);
    // Added last, so that a field of `extra` wins over one set above.
    append_extra(body, extra);

    LOG_INFO("现货下单 | {} {} {} {}", inst_id, side, ord_type, sz);
    Json reply = co_await _request("POST", "/api/v5/trade/order", {}, std::move(body));
    // Reading the ID can throw ReplyFormatError although the exchange has already accepted the
    // order. A caller must not take that for a refusal; may_have_reached_exchange answers true for
    // it.
    LOG_INFO("现货下单成功 | 订单ID: {}", field_text(json_fields::first_record(reply), "ordId"));
    co_return reply;
}

// Sends no "px", since the empty price is left out. With the default quote_ccy the size is the
// amount to spend: "100" on BTC-USDT spends 100 USDT.
QCoro::Task<Json> OKXSpotRestClient::place_market_buy(
    std::string inst_id, std::string sz, std::string tgt_ccy, std::string cl_ord_id)
{
    return place_order(
        std::move(inst_id), "buy", "market", std::move(sz), {}, std::move(tgt_ccy), std::move(cl_ord_id));
}

// With the default base_ccy the size is the amount to sell: "0.5" on BTC-USDT sells 0.5 BTC.
QCoro::Task<Json> OKXSpotRestClient::place_market_sell(
    std::string inst_id, std::string sz, std::string tgt_ccy, std::string cl_ord_id)
{
    return place_order(
        std::move(inst_id), "sell", "market", std::move(sz), {}, std::move(tgt_ccy), std::move(cl_ord_id));
}

QCoro::Task<Json> OKXSpotRestClient::place_limit_buy(
    std::string inst_id, std::string sz, std::string px, std::string cl_ord_id, Json extra)
{
    // place_limit takes the side first, then the instrument; all of these are strings, so swapped
    // arguments would still compile.
    return place_limit("buy", std::move(inst_id), std::move(sz), std::move(px), std::move(cl_ord_id), std::move(extra));
}

QCoro::Task<Json> OKXSpotRestClient::place_limit_sell(
    std::string inst_id, std::string sz, std::string px, std::string cl_ord_id, Json extra)
{
    return place_limit(
        "sell", std::move(inst_id), std::move(sz), std::move(px), std::move(cl_ord_id), std::move(extra));
}

// Splits `extra` into place_order's own tgt_ccy and true body fields. As this is a coroutine, its
// std::invalid_argument is kept in the task and reaches the caller at co_await, not at the call.
QCoro::Task<Json> OKXSpotRestClient::place_limit(
    std::string side, std::string inst_id, std::string sz, std::string px, std::string cl_ord_id, Json extra)
{
    std::string tgt_ccy;
    Json fields = Json::object();
    // Anything but an object, such as null, counts as no extra fields.
    if (extra.is_object()) {
        for (auto& [name, value] : extra.items()) {
            // These are parameter names, not the exchange's: "ord_type" is refused, while
            // "ordType" passes and replaces the body's "limit" through append_extra.
            if (name == "inst_id" || name == "side" || name == "ord_type" || name == "sz" || name == "px"
                || name == "cl_ord_id")
                throw std::invalid_argument(fmt::format("place_limit_{} got {} twice", side, name));
            if (name == "tgt_ccy") {
                // Null means not given: it becomes an empty text, which place_order leaves out of
                // the body.
                if (!value.is_string() && !value.is_null())
                    throw std::invalid_argument("tgt_ccy must be a text");
                tgt_ccy = value.is_string() ? value.get<std::string>() : std::string();
            } else {
                fields[name] = value;
            }
        }
    }
    co_return co_await place_order(std::move(inst_id), side, "limit", std::move(sz), std::move(px), std::move(tgt_ccy),
        std::move(cl_ord_id), std::move(fields));
}

QCoro::Task<Json> OKXSpotRestClient::cancel_order(std::string inst_id, std::string ord_id, std::string cl_ord_id)
{
    Json body = Json::object();
    body["instId"] = inst_id;
    put_if_given(body, "ordId", ord_id);
    put_if_given(body, "clOrdId", cl_ord_id);

    // When both IDs are given, both are sent and the log shows ord_id.
    LOG_INFO("现货撤单 | {} {}", inst_id, !ord_id.empty() ? ord_id : cl_ord_id);
    Json reply = co_await _request("POST", "/api/v5/trade/cancel-order", {}, std::move(body));
    LOG_INFO("现货撤单成功");
    co_return reply;
}

QCoro::Task<Json> OKXSpotRestClient::cancel_all_orders(std::string inst_id)
{
    LOG_INFO("现货批量撤单 | {}", !inst_id.empty() ? inst_id : all_text);
    QueryParams params { { "instType", "SPOT" } };
    put_if_given(params, "instId", inst_id);
    // Given the shared_ptr itself rather than going through _request: the helper sends several
    // requests in turn and needs the pool alive between them, even if the client is destroyed
    // meanwhile.
    co_return co_await cancel_pending_orders(_transport, std::move(params));
}

QCoro::Task<Json> OKXSpotRestClient::get_order_detail(std::string inst_id, std::string ord_id, std::string cl_ord_id)
{
    QueryParams params { { "instId", inst_id } };
    put_if_given(params, "ordId", ord_id);
    put_if_given(params, "clOrdId", cl_ord_id);
    LOG_DEBUG("查询现货订单详情 | {} {}", inst_id, !ord_id.empty() ? ord_id : cl_ord_id);
    co_return co_await _request("GET", "/api/v5/trade/order", std::move(params));
}

QCoro::Task<Json> OKXSpotRestClient::get_pending_orders(std::string inst_id)
{
    QueryParams params { { "instType", "SPOT" } };
    put_if_given(params, "instId", inst_id);
    LOG_DEBUG("查询现货未完成订单 | {}", !inst_id.empty() ? inst_id : all_text);
    co_return co_await _request("GET", "/api/v5/trade/orders-pending", std::move(params));
}

QCoro::Task<Json> OKXSpotRestClient::get_account_balance(std::string ccy)
{
    QueryParams params;
    put_if_given(params, "ccy", ccy);
    LOG_DEBUG("查询账户余额 | {}", !ccy.empty() ? ccy : all_text);
    co_return co_await _request("GET", "/api/v5/account/balance", std::move(params));
}

// Walks the reply from data[0] to its details and on to the entry of `ccy`. A missing level gives
// zeros, as does a currency without an entry; a level of the wrong type throws, so that a
// malformed reply does not pass for an empty account.
QCoro::Task<SpotBalance> OKXSpotRestClient::get_spot_balance(std::string ccy)
{
    Json reply = co_await get_account_balance();
    SpotBalance balance;
    const auto data = reply.find("data");
    // The transport has already raised for other codes, so in practice this catches a missing,
    // non-array or empty data field. The end() test must come before the iterator is used.
    if (reply.value("code", std::string()) != "0" || data == reply.end() || !data->is_array() || data->empty())
        co_return balance;
    const Json& account = data->front();
    if (!account.is_object())
        throw ReplyFormatError("the balance reply's first record is not an object");
    const auto details = account.find("details");
    if (details == account.end())
        co_return balance;
    if (!details->is_array())
        throw ReplyFormatError("the balance reply's details are not a list");
    for (const Json& entry : *details) {
        if (!entry.is_object())
            throw ReplyFormatError("a balance entry is not an object");
        const auto entry_ccy = entry.find("ccy");
        // The type is tested before get<std::string>(), which throws on a value that is not a
        // string. Case matters: "usdt" does not find "USDT".
        if (entry_ccy == entry.end() || !entry_ccy->is_string() || entry_ccy->get<std::string>() != ccy)
            continue;
        balance.available = balance_value(entry, "availBal");
        balance.frozen = balance_value(entry, "frozenBal");
        // The total is read from its own field, not summed from the two above.
        balance.total = balance_value(entry, "cashBal");
        break;
    }
    co_return balance;
}

// Only the available part; frozen funds are not counted.
QCoro::Task<double> OKXSpotRestClient::get_usdt_balance()
{
    SpotBalance balance = co_await get_spot_balance("USDT");
    co_return balance.available;
}

QCoro::Task<Json> OKXSpotRestClient::get_ticker(std::string inst_id)
{
    QueryParams params { { "instId", inst_id } };
    // The final false leaves out the signature, as market data is public.
    co_return co_await _request("GET", "/api/v5/market/ticker", std::move(params), {}, false);
}

QCoro::Task<Json> OKXSpotRestClient::get_tickers()
{
    QueryParams params { { "instType", "SPOT" } };
    co_return co_await _request("GET", "/api/v5/market/tickers", std::move(params), {}, false);
}

QCoro::Task<std::optional<Json>> OKXSpotRestClient::get_instrument(std::string inst_id)
{
    QueryParams params { { "instType", "SPOT" }, { "instId", inst_id } };
    Json reply = co_await _request("GET", "/api/v5/public/instruments", std::move(params), {}, false);
    const auto data = reply.find("data");
    // Covers only an accepted reply without records; an exchange refusal has already been thrown
    // by the request.
    if (data == reply.end() || !data->is_array() || data->empty())
        co_return std::nullopt;
    co_return data->front();
}

QCoro::Task<Json> OKXSpotRestClient::get_instruments()
{
    QueryParams params { { "instType", "SPOT" } };
    co_return co_await _request("GET", "/api/v5/public/instruments", std::move(params), {}, false);
}

QCoro::Task<Json> OKXSpotRestClient::place_algo_order(std::string inst_id, std::string side, std::string ord_type,
    std::string sz, std::string trigger_px, std::string order_px, std::string tp_trigger_px, std::string tp_ord_px,
    std::string sl_trigger_px, std::string sl_ord_px, Json extra)
{
    Json body = order_head(inst_id, "cash", side, ord_type, sz);
    // Which of these prices go together depends on ord_type; no combination is checked here, the
    // given ones are sent as they are.
    put_if_given(body, "triggerPx", trigger_px);
    put_if_given(body, "orderPx", order_px);
    put_if_given(body, "tpTriggerPx", tp_trigger_px);
    put_if_given(body, "tpOrdPx", tp_ord_px);
    put_if_given(body, "slTriggerPx", sl_trigger_px);
    put_if_given(body, "slOrdPx", sl_ord_px);
    append_extra(body, extra);

    LOG_INFO("现货策略单 | {} {} {} {}", inst_id, side, ord_type, sz);
    Json reply = co_await _request("POST", "/api/v5/trade/order-algo", {}, std::move(body));
    // As in place_order, a missing ID throws after the strategy order has been accepted.
    LOG_INFO("现货策略单成功 | 策略ID: {}", field_text(json_fields::first_record(reply), "algoId"));
    co_return reply;
}

QCoro::Task<Json> OKXSpotRestClient::cancel_algo_order(std::vector<QueryParams> params_list)
{
    LOG_INFO("撤销现货策略单 | 数量: {}", params_list.size());
    // The body is an array, one object per entry, such as [{"algoId":"1","instId":"BTC-USDT"}].
    Json reply = co_await _request("POST", "/api/v5/trade/cancel-algos", {}, records_of(params_list));
    LOG_INFO("现货策略单撤销成功");
    co_return reply;
}

QCoro::Task<Json> OKXSpotRestClient::get_algo_orders(std::string ord_type, std::string inst_id, std::string state)
{
    QueryParams params { { "ordType", ord_type }, { "instType", "SPOT" } };
    put_if_given(params, "instId", inst_id);
    put_if_given(params, "state", state);
    LOG_DEBUG("查询现货策略单 | {}", !inst_id.empty() ? inst_id : all_text);
    co_return co_await _request("GET", "/api/v5/trade/orders-algo-pending", std::move(params));
}

// Cuts to whole lots first, then rounds away the binary residue of the multiplication. Amount
// 1.2345 with lot 0.01 and precision 2: 123.45 lots become 123, and 123 * 0.01 gives 1.23.
double OKXSpotRestClient::_adjust_to_lot_size(double amount, double lot_sz, int precision)
{
    // Tested before dividing, as a zero lot would otherwise give infinity or NaN and be reported
    // as a range error.
    if (lot_sz == 0.0)
        throw std::domain_error("lot size is zero");
    const double quotient = amount / lot_sz;
    if (!std::isfinite(quotient))
        throw std::range_error("the number of lots is not finite");
    // Toward zero for both signs, so -1.9 lots become -1 and not -2.
    const double fitted = std::trunc(quotient) * lot_sz;
    if (precision < 0) {
        // A negative precision rounds to tens, hundreds and so on. With -2 the scale is 100: 1250
        // becomes 12.5, the tie goes to the even 12, and the result is 1200.
        const double scale = std::pow(10.0, -precision);
        return num::round_half_even(fitted / scale) * scale;
    }
    // Rounded on the double's exact decimal value, ties to even.
    return num::parse_number(num::fixed_text(fitted, precision)).value_or(fitted);
}

} // namespace corvane::api
