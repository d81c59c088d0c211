#pragma once
// The request routine that the swap and the spot REST clients share: sign, send through the client's own pool,
// check the reply envelope, retry time-outs and transport errors.
//
// Each client owns one RestTransport (its own pool, log texts and error type); operations copy the shared_ptr
// before they first suspend, so a client dropped while its requests are out never leaves them dangling.
//
// Orders are placed at most once: a "POST" that places, closes, amends or cancels is sent again only when the
// failed attempt cannot have reached the exchange (no connection, or not one byte of the request written).
// Reads ("GET") and "POST" set-leverage are retried after any time-out or transport error.

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/okx_signing.h"
#include "platform/async_http_session.h"
#include "utils/config.h"
#include "utils/json_fields.h"

namespace corvane::api {

using Json = nlohmann::ordered_json;

// The clients' error for a reply they cannot read (utils/json_fields.h, whose strict readers throw it).
using corvane::ReplyFormatError;

// A reply body parsed as JSON: the JSON parser's error for text that is not JSON, ReplyFormatError for a reply
// nested deeper than max_json_depth levels (which would overflow the stack).  Every reply is parsed here.
Json parse_reply(std::string_view body);

// The order sides and types, the same texts for swaps and spot.
struct OrderSide {
    static constexpr const char* BUY = "buy";
    static constexpr const char* SELL = "sell";
};
struct OrderType {
    static constexpr const char* MARKET = "market";
    static constexpr const char* LIMIT = "limit";
    static constexpr const char* POST_ONLY = "post_only";
    static constexpr const char* FOK = "fok";
    static constexpr const char* IOC = "ioc";
};

// What an exchange error carries: the reply's code and message.  Each client throws its own subclass with its
// own text, so that a handler for one client's errors never catches the other's.
class ExchangeReplyError : public std::runtime_error {
public:
    const std::string& code() const noexcept { return _code; }
    const std::string& msg() const noexcept { return _msg; }

protected:
    // The text reads "<label> [<code>]: <msg>".
    ExchangeReplyError(std::string_view label, std::string code, std::string msg);

private:
    std::string _code;
    std::string _msg;
};

// Whether an order request that failed with `error` may still have been taken by the exchange: false only for an
// exchange refusal and for a transport failure that is sure nothing of the request left the machine.  A time-out,
// a broken connection after the request went out, a success reply that cannot be read and any other error count
// as unknown.
bool may_have_reached_exchange(const std::exception_ptr& error);

QCoro::Task<> default_pause(std::chrono::milliseconds duration);

// What tests (and the benchmark) may change of a client's transport; the defaults are the program's.
struct RestClientOptions {
    platform::AsyncHttpOptions http; // 20 connections, 10 idle, 5 s connect, 10 s each wait
    // The pause after failed attempt n is n seconds; tests record the pauses instead of waiting.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> pause = default_pause;
    UtcClock clock = system_utc_now; // the signing clock
};

// The log texts that tell the two clients apart.
struct RestLogTexts {
    std::string_view request; // before sending, followed by method, blank and request path
    std::string_view api_error; // exchange error, followed by code, ": " and message
    std::string_view success; // followed by the elapsed seconds
    std::string_view timeout; // followed by attempt/attempts
    std::string_view timeout_exhausted; // after the last attempt timed out
    std::string_view started; // the client's first line, followed by the mode
    std::string_view closed; // once the pool is closed
};

// Raises the client's own exchange error type.
using ApiErrorRaiser = void (*)(const std::string& code, const std::string& msg);

class RestTransport {
public:
    RestTransport(std::shared_ptr<const OKXConfig> config, const RestLogTexts& texts, ApiErrorRaiser raise_api_error,
        RestClientOptions options);

    const std::shared_ptr<const OKXConfig>& config() const { return _config; }
    const std::string& base_url() const { return _base_url; }
    long long request_count() const { return _request_count; }
    double last_request_time() const { return _last_request_time; }

    std::string signature(const std::string& timestamp, const std::string& method, const std::string& request_path,
        const std::string& body) const;
    HeaderList headers(const std::string& method, const std::string& request_path, const std::string& body) const;

    // Signs (when asked) and sends one request, with at most `max_retries` attempts.  Returns the whole reply
    // object when its code is the text "0", null when no attempt was made; raises the client's exchange error,
    // platform::HttpTimeoutError, platform::HttpTransportError, ReplyFormatError or the JSON parser's error.
    // A static member taking its transport by value: the coroutine frame keeps the transport alive.
    static QCoro::Task<Json> request(std::shared_ptr<RestTransport> self, std::string method, std::string endpoint,
        QueryParams params, Json data, bool is_signed, int max_retries);

    // Closes the pool: requests in flight end with platform::HttpSessionClosed, later ones fail at once.
    void close() { _session.close(); }
    bool is_closed() const { return _session.is_closed(); }

    const RestLogTexts& texts() const { return _texts; }

    // Whether a request may be sent again after an attempt that may have reached the exchange.
    static bool resend_after_reaching(std::string_view method, std::string_view endpoint);

private:
    SigningKeys signing_keys() const;

    std::shared_ptr<const OKXConfig> _config;
    RestLogTexts _texts;
    ApiErrorRaiser _raise_api_error;
    RestClientOptions _options;
    std::string _base_url;
    platform::AsyncHttpSession _session;
    long long _request_count = 0;
    double _last_request_time = 0.0;
};

// What the swap and the spot client share over their own transport.  Each operation hands its request to the
// transport before it first suspends and touches nothing of the client afterwards: the client may be gone
// when the reply comes.
class RestClientBase {
public:
    RestClientBase(const RestClientBase&) = delete;
    RestClientBase& operator=(const RestClientBase&) = delete;

    const std::shared_ptr<const OKXConfig>& config() const { return _transport->config(); }
    const std::string& base_url() const { return _transport->base_url(); }
    long long request_count() const { return _transport->request_count(); }
    double last_request_time() const { return _transport->last_request_time(); }

    std::string _generate_signature(const std::string& timestamp, const std::string& method,
        const std::string& request_path, const std::string& body = {}) const;
    HeaderList _get_headers(
        const std::string& method, const std::string& request_path, const std::string& body = {}) const;
    // The request routine; `params` go into the query, `data` (an object or array) into the body.  Null when
    // max_retries is 0 or less.  Callers outside the client use it for the instrument list and pending orders.
    QCoro::Task<Json> _request(std::string method, std::string endpoint, QueryParams params = {}, Json data = {},
        bool is_signed = true, int max_retries = 3);

    // Closes the pool (requests in flight end with platform::HttpSessionClosed), then logs.
    QCoro::Task<> close();

protected:
    // Logs the start-up lines.
    RestClientBase(std::shared_ptr<const OKXConfig> config, const RestLogTexts& texts, ApiErrorRaiser raise_api_error,
        RestClientOptions options);
    // Schedules close() on the running event loop (the pool stays alive until it has run); nothing without one.
    ~RestClientBase();

    std::shared_ptr<RestTransport> _transport;
};

// The text of a log line where no instrument or currency is named.
inline const std::string all_text = "全部";

// Optional fields are written only when given, that is not empty.
void put_if_given(QueryParams& params, const char* name, const std::string& value);
void put_if_given(Json& body, const char* name, const std::string& value);
// The fields every order body starts with, in the exchange's order.
Json order_head(const std::string& inst_id, const std::string& td_mode, const std::string& side,
    const std::string& ord_type, const std::string& sz);
// Further named fields after the operation's own, in their order; a field already in the body keeps its place.
void append_extra(Json& body, const Json& extra);

// Text maps (such as {"algoId", "instId"} pairs) as a JSON array of objects, keys in their order.
Json records_of(const std::vector<QueryParams>& list);

// Reads the pending orders that `params` select, then cancels every one through cancel-batch-orders, at most 20
// per request (the exchange's limit).  One envelope: the first batch's reply with every batch's records.  With
// no order, no cancel is sent and the envelope has an empty data array.
QCoro::Task<Json> cancel_pending_orders(std::shared_ptr<RestTransport> transport, QueryParams params);

// A field of a record as text: a string as it is, any other JSON value in its JSON form; ReplyFormatError
// when the field is missing.
std::string field_text(const Json& record, const char* name);

} // namespace corvane::api
