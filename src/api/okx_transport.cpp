/*
 * Carries a request from its parameters to a checked reply: it builds path and body once, signs
 * them, sends them through the pool, and then returns the envelope, throws, or pauses and tries
 * again. RestClientBase owns a RestTransport through a shared_ptr and hands a copy to each
 * request, so the pool, settings and counters outlive the client while a request is out. The free
 * functions build request bodies and read reply fields, and cancel_pending_orders chains several
 * requests over one transport.
 */
#include "api/okx_transport.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QThread>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "platform/http_errors.h"
#include "utils/bounded_json.h"
#include "utils/last_resort.h"
#include "utils/logger.h"

namespace corvane::api {

namespace {

// The first `count` characters of a UTF-8 text (never a cut inside a character).
std::string first_characters(const std::string& text, std::size_t count)
{
    // Counts the characters begun so far; a text with no more than `count` of them comes back
    // whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx, so only bytes that start a character pass.
        // For "é1" (C3 A9 31) and count 1, C3 is counted, A9 skipped, and the cut falls before 31.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// Wall-clock time since the Unix epoch, with fractions; it can jump when the system clock is set.
double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

Json parse_reply(std::string_view body)
{
    try {
        return parse_bounded_json(body);
    } catch (const JsonTooDeepError& e) {
        throw ReplyFormatError(e.what());
    }
}

// The base class is initialised first, so the text is formatted before `code` and `msg` are moved
// into the members.
ExchangeReplyError::ExchangeReplyError(std::string_view label, std::string code, std::string msg)
    : std::runtime_error(fmt::format("{} [{}]: {}", label, code, msg))
    , _code(std::move(code))
    , _msg(std::move(msg))
{
}

// Rethrows the stored exception to sort it by type. `error` must hold one, since rethrowing a null
// pointer is undefined behaviour.
bool may_have_reached_exchange(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExchangeReplyError&) {
        return false; // refused by the exchange
    } catch (const platform::HttpError& e) {
        return e.may_have_reached_peer();
    } catch (...) {
        // Not knowing counts as yes, so that a caller does not place an order a second time on a
        // wrong guess.
        return true;
    }
}

// Waits on a timer, so the event loop keeps running during the pause.
QCoro::Task<> default_pause(std::chrono::milliseconds duration)
{
    return QCoro::sleepFor(duration);
}

// `config` must not be null. The members are initialised in the order they are declared: the URL
// is read through _config because the parameter has been moved from by then, and the session needs
// _options in place. The URL is fixed here, whereas the keys are read anew for each signed
// request.
RestTransport::RestTransport(std::shared_ptr<const OKXConfig> config, const RestLogTexts& texts,
    ApiErrorRaiser raise_api_error, RestClientOptions options)
    : _config(std::move(config))
    , _texts(texts)
    , _raise_api_error(raise_api_error)
    , _options(std::move(options))
    , _base_url(_config->rest_url)
    , _session(_options.http)
{
}

SigningKeys RestTransport::signing_keys() const
{
    // Read at every signed request, as the settings record holds them.
    SigningKeys keys;
    keys.api_key = _config->api_key;
    keys.secret_key = _config->secret_key;
    keys.passphrase = _config->passphrase;
    keys.simulated = _config->simulated;
    keys.broker_id = _config->broker_id.value_or(std::string());
    return keys;
}

std::string RestTransport::signature(const std::string& timestamp, const std::string& method,
    const std::string& request_path, const std::string& body) const
{
    return okx_signature(_config->secret_key, timestamp, method, request_path, body);
}

HeaderList RestTransport::headers(
    const std::string& method, const std::string& request_path, const std::string& body) const
{
    // Method, path and body must be exactly those sent, or the signature will not match. The clock
    // comes from the options, so a test can fix the timestamp.
    return signed_headers(signing_keys(), method, request_path, body, _options.clock);
}

// Setting the same leverage twice ends in the same state, while a repeated order could trade
// twice. A new "POST" endpoint therefore counts as not repeatable until it is named here.
bool RestTransport::resend_after_reaching(std::string_view method, std::string_view endpoint)
{
    return method == "GET" || endpoint == "/api/v5/account/set-leverage";
}

QCoro::Task<Json> RestTransport::request(std::shared_ptr<RestTransport> self, std::string method, std::string endpoint,
    QueryParams params, Json data, bool is_signed, int max_retries)
{
    // The query text is built once: the same text is signed and goes on the wire.
    const std::string request_path = request_path_with_query(endpoint, params);
    // Serialised once for the same reason as the path: the signature covers these exact bytes.
    const std::string body = body_text(data);

    platform::HttpRequest http;
    http.method = method;
    http.url = self->_base_url + request_path;
    http.headers = is_signed ? self->headers(method, request_path, body) : unsigned_headers(body);
    if (!body.empty()) {
        http.body = body;
        http.has_body = true;
    }

    const bool may_resend_reached = resend_after_reaching(method, endpoint);
    // The session gets the same rule with the request, below the retries of this loop.
    http.resendable = may_resend_reached;

    // Counted once per call, not per attempt, and before sending, so failed requests count too.
    ++self->_request_count;
    self->_last_request_time = now_seconds();
    LOG_DEBUG("{}{} {}", self->_texts.request, method, request_path);

    for (int attempt = 1; attempt <= max_retries; ++attempt) {
        // C++ does not allow co_await inside a catch handler. The handlers therefore only store
        // the exception and the decision, and the pause follows after them.
        std::exception_ptr failure;
        bool retry = false;
        platform::HttpReply reply;
        try {
            // Every attempt carries the same headers, timestamp and signature.
            reply = co_await self->_session.request(http);
        } catch (const platform::HttpTimeoutError& e) {
            failure = std::current_exception();
            LOG_WARNING("{}{}/{}", self->_texts.timeout, attempt, max_retries);
            // With max_retries 3, a "GET" is retried after attempts 1 and 2 but not after 3; an
            // order is retried only if the error also rules out that it arrived.
            retry = attempt < max_retries && (may_resend_reached || !e.may_have_reached_peer());
            // Also when an order that may have arrived is not sent again: the attempt it gave up on was its last.
            if (!retry)
                LOG_ERROR("{}", self->_texts.timeout_exhausted);
        } catch (const platform::HttpTransportError& e) {
            failure = std::current_exception();
            // Cut to 200 characters to keep a long error text from flooding the log.
            LOG_ERROR("HTTP错误 | 类型: {} | 详情: {}", e.kind(), first_characters(e.what(), 200));
            retry = attempt < max_retries && (may_resend_reached || !e.may_have_reached_peer());
        } catch (const std::exception& e) {
            // Neither a time-out nor a transport error: it leaves at once, whatever attempts
            // remain.
            LOG_ERROR("未知错误 | {}", e.what());
            throw;
        }

        // A reply has arrived, so there is no further attempt: the code below either returns or
        // throws out of the loop.
        if (!failure) {
            Json result;
            try {
                result = parse_reply(reply.body);
                // Without this test an array would pass as a reply without a code, since find()
                // gives end() on it. It would then be raised as an exchange error, which
                // may_have_reached_exchange takes for a refusal.
                if (!result.is_object())
                    throw ReplyFormatError("the reply is not a JSON object");
            } catch (const std::exception& e) {
                LOG_ERROR("未知错误 | {}", e.what());
                throw;
            }
            const auto code = result.find("code");
            // Only the text "0" is success. A numeric 0 is raised as an error too, with the code
            // text "0".
            if (code == result.end() || !code->is_string() || code->get<std::string>() != "0") {
                const std::string error_code
                    = code == result.end() ? std::string("UNKNOWN") : json_fields::value_text(*code);
                const auto msg = result.find("msg");
                const std::string error_msg
                    = msg == result.end() ? std::string("Unknown error") : json_fields::value_text(*msg);
                LOG_ERROR("{}{}: {}", self->_texts.api_error, error_code, error_msg);
                self->_raise_api_error(error_code, error_msg);
            }
            LOG_DEBUG("{}{:.3f}s", self->_texts.success, reply.elapsed.count());
            co_return result;
        }
        // Rethrown as caught, so callers can still tell a time-out from other transport errors.
        if (!retry)
            std::rethrow_exception(failure);
        // Grows with each attempt: 1 s after the first failure, 2 s after the second, so three
        // attempts pause 3 s in total.
        co_await self->_options.pause(std::chrono::milliseconds(1000) * attempt);
    }
    // Reached only when max_retries is 0 or less: the last attempt never sets `retry`, so it
    // returns or throws.
    co_return Json();
}

RestClientBase::RestClientBase(std::shared_ptr<const OKXConfig> config, const RestLogTexts& texts,
    ApiErrorRaiser raise_api_error, RestClientOptions options)
    : _transport(std::make_shared<RestTransport>(std::move(config), texts, raise_api_error, std::move(options)))
{
    // Read through the transport, as `config` has been moved into it.
    LOG_INFO("{}{}", texts.started, _transport->config()->simulated ? "模拟盘" : "实盘");
    LOG_INFO("API端点: {}", _transport->base_url());
}

RestClientBase::~RestClientBase()
{
    // A destructor: nothing may leave it, and a failure to schedule is only reported.  The timer's callback
    // holds the transport until it has run.
    try {
        QCoreApplication* app = QCoreApplication::instance();
        // Without a running loop in this thread the timer might not fire. The pool then goes when
        // the last shared_ptr to the transport does.
        if (app == nullptr || QThread::currentThread()->loopLevel() == 0)
            return;
        // Captures the transport and not `this`, which is gone when the callback runs on a later
        // pass of the loop. With `app` as context, the call is dropped if the application object
        // goes first.
        QTimer::singleShot(0, app, [transport = _transport] {
            // An exception must not pass through Qt's event loop, so it is caught inside the
            // callback.
            try {
                transport->close();
                LOG_INFO("{}", transport->texts().closed);
            } catch (...) {
                report_unhandled("REST client: closing the pool");
            }
        });
    } catch (...) {
        report_unhandled("REST client: scheduling the pool's close");
    }
}

std::string RestClientBase::_generate_signature(const std::string& timestamp, const std::string& method,
    const std::string& request_path, const std::string& body) const
{
    return _transport->signature(timestamp, method, request_path, body);
}

HeaderList RestClientBase::_get_headers(
    const std::string& method, const std::string& request_path, const std::string& body) const
{
    return _transport->headers(method, request_path, body);
}

// Not a coroutine itself: it copies _transport into the frame of the static routine, so no
// suspended code refers to the client.
QCoro::Task<Json> RestClientBase::_request(
    std::string method, std::string endpoint, QueryParams params, Json data, bool is_signed, int max_retries)
{
    return RestTransport::request(
        _transport, std::move(method), std::move(endpoint), std::move(params), std::move(data), is_signed, max_retries);
}

// Awaits nothing; co_return is what makes it a coroutine. QCoro tasks start at once, so the pool
// is closed when the call returns, even if the task is not awaited.
QCoro::Task<> RestClientBase::close()
{
    _transport->close();
    LOG_INFO("{}", _transport->texts().closed);
    co_return;
}

// Appends, so the parameters keep the order of the calls, and a name given twice would appear
// twice; the JSON overload below overwrites instead.
void put_if_given(QueryParams& params, const char* name, const std::string& value)
{
    if (!value.empty())
        params.emplace_back(name, value);
}

void put_if_given(Json& body, const char* name, const std::string& value)
{
    if (!value.empty())
        body[name] = value;
}

// The size stays text, so "0.10" goes out with the digits the caller gave, free of floating-point
// rounding.
Json order_head(const std::string& inst_id, const std::string& td_mode, const std::string& side,
    const std::string& ord_type, const std::string& sz)
{
    Json body = Json::object();
    body["instId"] = inst_id;
    body["tdMode"] = td_mode;
    body["side"] = side;
    body["ordType"] = ord_type;
    body["sz"] = sz;
    return body;
}

// With "tdMode":"cash" in the body, an extra {"tdMode":"isolated","tag":"a"} changes tdMode where
// it stands and puts tag at the end. Anything but an object is ignored.
void append_extra(Json& body, const Json& extra)
{
    if (extra.is_object())
        for (const auto& [name, value] : extra.items())
            body[name] = value;
}

Json records_of(const std::vector<QueryParams>& list)
{
    // Starts as an array, so an empty list gives [] and not null.
    Json records = Json::array();
    for (const QueryParams& entry : list) {
        Json record = Json::object();
        for (const auto& [name, value] : entry)
            record[name] = value;
        records.push_back(std::move(record));
    }
    return records;
}

QCoro::Task<Json> cancel_pending_orders(std::shared_ptr<RestTransport> transport, QueryParams params)
{
    constexpr std::size_t batch_size = 20;
    // The transport is copied, not moved, because the cancel requests below still need it.
    const Json pending = co_await RestTransport::request(
        transport, "GET", "/api/v5/trade/orders-pending", std::move(params), {}, true, 3);
    // All IDs are gathered before the first cancel is sent, so a malformed record throws while no
    // order has been touched yet.
    Json ids = Json::array();
    if (const auto data = pending.find("data"); data != pending.end() && data->is_array()) {
        for (const Json& order : *data) {
            if (!order.is_object())
                throw ReplyFormatError("a pending order is not an object");
            ids.push_back(Json { { "instId", field_text(order, "instId") }, { "ordId", field_text(order, "ordId") } });
        }
    }
    Json result { { "code", "0" }, { "msg", "" }, { "data", Json::array() } };
    // One batch after another: 45 orders go out as 20, 20 and 5. A batch that raises ends the run,
    // with the earlier ones already sent.
    for (std::size_t start = 0; start < ids.size(); start += batch_size) {
        Json batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + batch_size)));
        Json reply = co_await RestTransport::request(
            transport, "POST", "/api/v5/trade/cancel-batch-orders", {}, std::move(batch), true, 3);
        // Copied out before the reply is moved into `result` below.
        Json records = reply.contains("data") && reply["data"].is_array() ? reply["data"] : Json::array();
        if (start == 0) {
            result = std::move(reply);
            // Emptied because the loop below adds the first batch's records like the others;
            // otherwise they would appear twice.
            result["data"] = Json::array();
        }
        for (Json& record : records)
            result["data"].push_back(std::move(record));
    }
    co_return result;
}

std::string field_text(const Json& record, const char* name)
{
    // find() also gives end() for a record that is not an object, so that case throws the same
    // error. An ID sent as "123" or as the number 123 reads the same.
    const auto field = record.find(name);
    if (field == record.end())
        throw ReplyFormatError(std::string("the reply's record has no ") + name);
    return json_fields::value_text(*field);
}

} // namespace corvane::api
