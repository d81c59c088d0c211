/*
 * Runs a fake exchange as a real HTTP server on the loopback address, so that a client under test
 * can be watched and disturbed over real sockets. Each request outside the control prefix goes
 * through serve() in a fixed order: signature check, recording, scripted fault, then a custom
 * handler or the FakeExchangeState behind it. Requests under the control prefix leave that path at
 * once and let an outside script fill orders and hold or release stalls. Recorded requests,
 * faults, handlers and credentials have a mutex each, and no code here takes one of them while
 * holding another. stop() must end the stalls before it joins the server thread.
 */
#include "fake_okx.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <httplib.h>

#include "api/okx_signing.h"
#include "fake_exchange_state.h"

namespace corvane::test {

namespace {

// The size test comes first because this form of std::equal trusts `b` to be at least as long as
// `a`. The casts matter too: std::tolower is undefined for a negative char other than EOF.
bool iequals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Decodes a query key or value in a single pass: "a%2Fb+c" becomes "a/b c", and "%2541" becomes
// "%41" because decoded output is not looked at again. A '%' without two hex digits after it is
// kept as it stands, so "100%" comes back unchanged.
std::string percent_decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            // Skips the two hex digits; the loop's own increment steps over the '%'.
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Closes the server side of the connection a request came on, so that the client gets no reply at all.
// cpp-httplib gives a handler no socket, so find it by its two ports.
void shut_connection(int local_port, int remote_port)
{
    // The scan tries every possible descriptor number, so it is capped: the process limit may be
    // very large or unlimited.
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int max_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < max_fd; ++fd) {
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t len = sizeof(local);
        // Descriptors that are not sockets fail here and are passed over. Looking at IPv4 alone is
        // enough because start() binds to 127.0.0.1.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
            continue;
        // The length is both input and output, so it has to be set again before the second call.
        len = sizeof(peer);
        // The listening socket has the same local port but no peer, so it drops out here.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            continue;
        // Both ports are needed, in this order. With the server on 8080 and a client on 50000, the
        // server's socket has local 8080 and peer 50000. If the client lives in the same process,
        // its own socket shows the reverse and must not match.
        if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) {
            linger lg { 1, 0 }; // reset, not an orderly close
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
            ::shutdown(fd, SHUT_RDWR);
            // The descriptor is shut down but not closed, since cpp-httplib still owns it and
            // closes it itself. Closing it here could let its number be reused while the library
            // still holds it.
            return;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    // HTTP header names ignore case, so the match does too. If a name occurs more than once, the
    // first one recorded wins.
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

// An empty body gives a JSON null, while a malformed one throws. When that happens inside a
// handler or the exchange, serve() turns the exception into a 400 reply.
Json RecordedRequest::json_body() const
{
    if (body.empty())
        return nullptr;
    return Json::parse(body);
}

// Tells an absent parameter (nullopt) from one without a value (empty string): in "a=1&flag",
// "flag" gives "" and "b" gives nullopt. The first match wins.
std::optional<std::string> RecordedRequest::param(const std::string& name) const
{
    std::istringstream in(query);
    std::string item;
    // Splitting comes before decoding, so an encoded separator stays inside its value: "a=x%26y"
    // gives "x&y" for "a".
    while (std::getline(in, item, '&')) {
        const auto eq = item.find('=');
        const std::string key = percent_decode(item.substr(0, eq));
        if (key == name)
            return eq == std::string::npos ? std::string() : percent_decode(item.substr(eq + 1));
    }
    return std::nullopt;
}

FakeReply FakeReply::json(const Json& value, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.body = value.dump();
    return reply;
}

FakeReply FakeReply::envelope(Json data, const std::string& code, const std::string& msg)
{
    Json body;
    body["code"] = code;
    // Null data becomes an empty array, so a client finds "data" to be an array even when there is
    // nothing to report.
    body["data"] = data.is_null() ? Json::array() : std::move(data);
    body["msg"] = msg;
    return json(body);
}

// ---------------------------------------------------------------------------------------------------------------

FakeOkx::FakeOkx(FakeCredentials credentials)
    : _credentials(std::move(credentials))
    , _exchange(std::make_unique<FakeExchangeState>())
{
}

FakeOkx::~FakeOkx()
{
    stop();
}

// Returns once the server accepts connections, so a test may send its first request straight away.
// Calling it on a running server does nothing, even with another port; port 0 lets the system
// choose a free one.
void FakeOkx::start(int port)
{
    if (_server)
        return;
    {
        std::lock_guard lock(_fault_mutex);
        // Left set by an earlier stop(), this flag would end each new stall at once.
        _stopping = false;
    }
    _server = std::make_unique<httplib::Server>();
    // Enough threads for stalled requests beside concurrent ones.
    _server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An idle kept-alive connection holds a pool thread until this many seconds have passed.
    _server->set_keep_alive_timeout(1);
    // Headers and body go out in two writes: without this, Nagle's algorithm holds the body back until the
    // client's delayed acknowledgement (about 40 ms) on every reused connection, unlike a real server.
    _server->set_tcp_nodelay(true);
    install_routes();
    if (port == 0) {
        _port = _server->bind_to_any_port("127.0.0.1");
    } else {
        _port = _server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // Both ways of binding report failure as -1. Dropping the server again lets a later start()
    // try afresh instead of returning early.
    if (_port <= 0) {
        _server.reset();
        throw std::runtime_error("fake exchange: cannot listen on 127.0.0.1");
    }
    // The thread holds a bare pointer to the server; stop() joins the thread before it destroys
    // the server, which keeps that pointer valid.
    _thread = std::thread([server = _server.get()] { server->listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and leave the loop running for ever.
    while (!_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// May be called repeatedly, and the destructor relies on that. Recorded requests, queued faults
// and handlers are left alone, so they carry over to a later start().
void FakeOkx::stop()
{
    if (!_server)
        return;
    {
        std::lock_guard lock(_fault_mutex);
        // Has to come before the server is stopped: a request held in stall() occupies a pool
        // thread, and the join below would wait on it, for ever if it is stalled until released.
        _stopping = true;
    }
    _stall_cv.notify_all();
    _server->stop();
    if (_thread.joinable())
        _thread.join();
    _server.reset();
}

std::string FakeOkx::base_url() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

void FakeOkx::set_credentials(FakeCredentials credentials)
{
    std::lock_guard lock(_credentials_mutex);
    _credentials = std::move(credentials);
}

// Catch-all patterns leave the routing to serve(), which looks handlers up per request. That is
// why handlers can be added or removed while the server runs.
void FakeOkx::install_routes()
{
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Delete(".*", handler);
}

void FakeOkx::serve(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest record;
    record.method = req.method;
    // Path and query are cut from the raw target and stay undecoded, because the signature covers
    // the text exactly as the client sent it. param() decodes later.
    const auto qmark = req.target.find('?');
    record.path = req.target.substr(0, qmark);
    record.query = qmark == std::string::npos ? std::string() : req.target.substr(qmark + 1);
    for (const auto& [name, value] : req.headers)
        record.headers.emplace_back(name, value);
    record.body = req.body;
    record.time = std::chrono::system_clock::now();
    record.remote_port = req.remote_port;
    // Control requests are answered before recording, so they need no signature, use up no fault
    // and do not appear among the recorded requests.
    if (record.path.starts_with(kControlPrefix)) {
        send(control(record), res);
        return;
    }
    record.signed_request = record.has_header("OK-ACCESS-SIGN");
    const std::optional<FakeReply> refusal = check_signature(record);
    // An unsigned request to a public path is accepted but still has signature_valid false, as
    // there was no signature to check.
    record.signature_valid = record.signed_request && !refusal;
    {
        std::lock_guard lock(_record_mutex);
        // On disk before anything is answered, so that a script sees each request as soon as it arrived.
        if (_record_file.is_open()) {
            _record_file << record_line(record) << '\n';
            _record_file.flush();
        }
        _requests.push_back(record);
    }

    FakeReply reply;
    // Faults come after recording, so a dropped request is still on record, and before the
    // refusal, so a scripted fault also hits a request with a bad signature.
    if (auto fault = take_fault(record.method, record.path, record.query)) {
        switch (fault->kind) {
        case Fault::Kind::stall:
        case Fault::Kind::stall_until_released:
            // A stall only delays. The request then carries on below and gets its ordinary answer,
            // computed from the state at that later moment.
            stall(fault->duration, fault->kind == Fault::Kind::stall_until_released);
            break;
        case Fault::Kind::drop:
            shut_connection(_port, req.remote_port);
            // The handler still has to return normally; the connection is already shut, so this
            // status does not reach the client.
            res.status = 500;
            return;
        case Fault::Kind::html_502:
            reply.status = 502;
            reply.body = "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                         "Gateway</h1></center></body></html>";
            reply.content_type = "text/html";
            send(reply, res);
            return;
        case Fault::Kind::error: {
            Json data = Json::array();
            // With an s_code the error also carries one per-order item; without it, "data" stays
            // an empty array and the failure is at the top level alone.
            if (!fault->s_code.empty()) {
                Json item;
                // Parses without throwing. A malformed body or a batch array is not an object, so
                // the item then has an empty ordId.
                const Json body = record.body.empty() ? Json() : Json::parse(record.body, nullptr, false);
                item["clOrdId"] = "";
                item["ordId"] = body.is_object() ? field_text(body, "ordId") : std::string();
                item["sCode"] = fault->s_code;
                item["sMsg"] = fault->s_msg;
                data.push_back(item);
            }
            reply = FakeReply::envelope(std::move(data), fault->code, fault->msg);
            // envelope() has no status parameter, so the scripted status is put in afterwards.
            reply.status = fault->http_status;
            send(reply, res);
            return;
        }
        }
    }

    if (refusal) {
        reply = *refusal;
    } else {
        // The handler is copied out and run without the lock, so it may itself call set_handler()
        // or remove_handler(), and slow handlers do not hold up other requests.
        FakeHandler custom;
        {
            std::lock_guard lock(_handler_mutex);
            const auto it = _handlers.find({ record.method, record.path });
            if (it != _handlers.end())
                custom = it->second;
        }
        try {
            reply = custom ? custom(record) : _exchange->answer(record);
        } catch (const std::exception& e) {
            reply = FakeReply::json({ { "code", "50000" }, { "msg", e.what() }, { "data", Json::array() } }, 400);
        }
    }
    send(reply, res);
}

void FakeOkx::send(const FakeReply& reply, httplib::Response& res) const
{
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    // Compression depends on which of the two calls delivers the body. An empty body goes this way
    // as well, since a provider would have nothing to write.
    if (_compress_replies || reply.body.empty()) {
        res.set_content(reply.body, reply.content_type.c_str());
        return;
    }
    // cpp-httplib compresses a body set as content, but never one that a provider of known length writes.
    auto body = std::make_shared<const std::string>(reply.body);
    // The library calls the provider after send() has returned and `reply` may be gone, so the
    // lambda shares ownership of its own copy of the body.
    res.set_content_provider(
        body->size(), reply.content_type.c_str(), [body](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, length);
            return true;
        });
}

// Returns the refusal, or nullopt if the request may proceed. The first failing check decides the
// code, in the order key, timestamp, passphrase, signature. Public paths may go unsigned, but a
// signed request to one is checked in full.
std::optional<FakeReply> FakeOkx::check_signature(const RecordedRequest& request) const
{
    const bool is_public = request.path.starts_with("/api/v5/market/") || request.path.starts_with("/api/v5/public/");
    auto refuse = [](const std::string& code, const std::string& msg) {
        return FakeReply::json({ { "msg", msg }, { "code", code } }, 401);
    };
    if (!request.signed_request) {
        if (is_public)
            return std::nullopt;
        return refuse("50103", "Request header OK-ACCESS-KEY can not be empty.");
    }
    FakeCredentials credentials;
    {
        std::lock_guard lock(_credentials_mutex);
        credentials = _credentials;
    }
    if (request.header("OK-ACCESS-KEY").value_or("") != credentials.api_key)
        return refuse("50111", "Invalid OK-ACCESS-KEY.");
    const std::string timestamp = request.header("OK-ACCESS-TIMESTAMP").value_or("");
    if (timestamp.empty())
        return refuse("50107", "Request header OK-ACCESS-TIMESTAMP can not be empty.");
    if (request.header("OK-ACCESS-PASSPHRASE").value_or("") != credentials.passphrase)
        return refuse("50105", "Invalid OK-ACCESS-PASSPHRASE.");
    // Rebuilds the signed path with its query, such as "/api/v5/trade/order?instId=X"; without a
    // query no '?' is added, or the signature would differ.
    const std::string path = request.query.empty() ? request.path : request.path + "?" + request.query;
    const std::string expected
        = api::okx_signature(credentials.secret_key, timestamp, request.method, path, request.body);
    if (request.header("OK-ACCESS-SIGN").value_or("") != expected)
        return refuse("50113", "Invalid Sign");
    return std::nullopt;
}

// --- the record file and the control endpoints -----------------------------------------------------------------

void FakeOkx::record_to(const std::string& path)
{
    std::lock_guard lock(_record_mutex);
    _record_file.close();
    // Closing a stream with no open file sets its fail bit. Clearing it means that the check below
    // reflects the new open() alone.
    _record_file.clear();
    _record_file.open(path, std::ios::out | std::ios::trunc);
    if (!_record_file)
        throw std::runtime_error("fake exchange: cannot write " + path);
}

// Gives one JSON object on a single line, as line breaks within a body are escaped. The times
// share one value: 5123456 microseconds give time_ms 5123 and a "time" ending in "05.123Z".
std::string FakeOkx::record_line(const RecordedRequest& request)
{
    using namespace std::chrono;
    const auto since_epoch = request.time.time_since_epoch();
    const long long us = duration_cast<microseconds>(since_epoch).count();
    const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char iso[40];
    const size_t n = std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime leaves 19 characters, and the milliseconds are appended at that offset.
    std::snprintf(iso + n, sizeof iso - n, ".%03dZ", static_cast<int>(us / 1000 % 1000));
    const Json line { { "time_ms", us / 1000 }, { "time_us", us }, { "time", iso }, { "method", request.method },
        { "path", request.path }, { "query", request.query }, { "body", request.body },
        { "signed", request.signed_request }, { "signature_valid", request.signature_valid } };
    // A body that is not UTF-8 is still recorded, its bad bytes replaced.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

FakeReply FakeOkx::control(const RecordedRequest& request)
{
    auto failure = [](int status, const std::string& error) {
        return FakeReply::json({ { "ok", false }, { "error", error } }, status);
    };
    const std::string command = request.path.substr(std::string(kControlPrefix).size());
    // No body counts as an empty object, so "state" and "release" need none. Malformed JSON parses
    // to a discarded value, which fails the object test below.
    const Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return failure(400, "the body is not a JSON object");
    if (request.method == "GET" && command == "state") {
        Json state = _exchange->snapshot();
        state["stalled"] = stalled_now();
        state["requests"] = requests().size();
        return FakeReply::json(state);
    }
    if (request.method != "POST")
        return failure(404, "unknown command");
    if (command == "fill") {
        const std::string ord_id = field_text(body, "ordId");
        if (ord_id.empty())
            return failure(400, "ordId is missing");
        if (!fill_order(ord_id, field_text(body, "accFillSz")))
            return failure(409, "no live order " + ord_id + " to fill");
        return FakeReply::json({ { "ok", true }, { "order", order(ord_id).value() } });
    }
    if (command == "stall") {
        const std::string method = field_text(body, "method");
        const std::string path = field_text(body, "path");
        // A count that is missing or not an integer falls back to 1, so "3" as a string stalls one
        // request; an integer 0 is refused below.
        const int count = body.contains("count") && body["count"].is_number_integer() ? body["count"].get<int>() : 1;
        if (method.empty() || path.empty() || count < 1)
            return failure(400, "method, path and a count of at least 1 are needed");
        stall_next_until_released(method, path, count);
        return FakeReply::json({ { "ok", true } });
    }
    if (command == "release") {
        // Read before the release, because the woken requests lower the number as they leave.
        const int held = stalled_now();
        release_stalls();
        return FakeReply::json({ { "ok", true }, { "released", held } });
    }
    return failure(404, "unknown command");
}

// --- requests and handlers ---------------------------------------------------------------------------------------

std::vector<RecordedRequest> FakeOkx::requests() const
{
    std::lock_guard lock(_record_mutex);
    return _requests;
}

// Matches method and path exactly and ignores the query, so requests for different parameters of
// one endpoint are returned together, in the order recorded.
std::vector<RecordedRequest> FakeOkx::requests_to(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(_record_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& request : _requests) {
        if (request.method == method && request.path == path)
            out.push_back(request);
    }
    return out;
}

size_t FakeOkx::request_count(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(_record_mutex);
    return static_cast<size_t>(std::count_if(_requests.begin(), _requests.end(),
        [&](const RecordedRequest& request) { return request.method == method && request.path == path; }));
}

void FakeOkx::clear_requests()
{
    std::lock_guard lock(_record_mutex);
    _requests.clear();
}

void FakeOkx::set_handler(const std::string& method, const std::string& path, FakeHandler handler)
{
    std::lock_guard lock(_handler_mutex);
    // Replaces an earlier handler for the same method and path. An empty handler makes serve()
    // fall back to the exchange's own answer.
    _handlers[{ method, path }] = std::move(handler);
}

void FakeOkx::remove_handler(const std::string& method, const std::string& path)
{
    std::lock_guard lock(_handler_mutex);
    _handlers.erase({ method, path });
}

// --- faults ---------------------------------------------------------------------------------------------------

void FakeOkx::stall_next(
    const std::string& method, const std::string& path, std::chrono::milliseconds duration, int count)
{
    std::lock_guard lock(_fault_mutex);
    // The trailing 200 fills the HTTP status, which serve() reads for the error kind alone.
    _faults.push_back({ Fault::Kind::stall, method, path, count, duration, {}, {}, {}, {}, 200 });
}

void FakeOkx::stall_next_until_released(
    const std::string& method, const std::string& path, int count, const std::string& query)
{
    std::lock_guard lock(_fault_mutex);
    // An empty query is stored as "no condition" and matches any query, not just requests without
    // one.
    _faults.push_back({ Fault::Kind::stall_until_released, method, path, count, {}, {}, {}, {}, {}, 200,
        query.empty() ? std::nullopt : std::optional<std::string>(query) });
}

void FakeOkx::release_stalls()
{
    {
        std::lock_guard lock(_fault_mutex);
        // A counter instead of a flag: it frees the requests waiting now, timed stalls included,
        // and needs no reset, so stalls that begin later still hold.
        ++_release_generation;
    }
    _stall_cv.notify_all();
}

int FakeOkx::stalled_now() const
{
    std::lock_guard lock(_fault_mutex);
    return _stalled;
}

void FakeOkx::drop_next(const std::string& method, const std::string& path, int count)
{
    std::lock_guard lock(_fault_mutex);
    _faults.push_back({ Fault::Kind::drop, method, path, count, {}, {}, {}, {}, {}, 200 });
}

void FakeOkx::html_502_next(const std::string& method, const std::string& path, int count)
{
    std::lock_guard lock(_fault_mutex);
    _faults.push_back({ Fault::Kind::html_502, method, path, count, {}, {}, {}, {}, {}, 200 });
}

void FakeOkx::error_next(const std::string& method, const std::string& path, const std::string& code,
    const std::string& msg, int count, const std::string& s_code, const std::string& s_msg, int http_status)
{
    std::lock_guard lock(_fault_mutex);
    _faults.push_back({ Fault::Kind::error, method, path, count, {}, code, msg, s_code, s_msg, http_status });
}

// Takes the first queued fault that fits, so faults for one endpoint play in the order they were
// scripted: after drop_next with count 2 and then error_next, requests one and two are dropped and
// the third gets the error.
std::optional<FakeOkx::Fault> FakeOkx::take_fault(
    const std::string& method, const std::string& path, const std::string& query)
{
    std::lock_guard lock(_fault_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        // The query is compared as raw text, so "a=1&b=2" does not match "b=2&a=1".
        if (it->method == method && it->path == path && (!it->query || *it->query == query)) {
            // Copied first, because erasing the entry invalidates the iterator. A count of 0 or
            // less still fires once, as the test comes after the decrement.
            Fault fault = *it;
            if (--it->remaining <= 0)
                _faults.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

// Waiting gives up _fault_mutex, so other requests can still take faults and release_stalls() can
// get in. The lock is held again when the wait ends, which keeps the changes to _stalled
// consistent.
void FakeOkx::stall(std::chrono::milliseconds duration, bool until_released)
{
    std::unique_lock lock(_fault_mutex);
    ++_stalled;
    // Remembers the generation at entry; the wait ends when the current one differs. A request
    // entering at 4 stays until a release makes it 5, while one entering at 5 waits for the next
    // release.
    const unsigned long generation = _release_generation;
    auto done = [&] { return _stopping || _release_generation != generation; };
    if (until_released)
        _stall_cv.wait(lock, done);
    else
        _stall_cv.wait_for(lock, duration, done);
    --_stalled;
}

// --- state, kept by the exchange ---------------------------------------------------------------------------------

std::string FakeOkx::add_order(Json order)
{
    // The state calls go straight to the exchange object, which exists from construction, so a
    // test can prepare orders and balances before start() and inspect them after stop().
    return _exchange->add_order(std::move(order));
}

bool FakeOkx::set_order_state(const std::string& ord_id, const std::string& state, const std::string& acc_fill_sz)
{
    return _exchange->set_order_state(ord_id, state, acc_fill_sz);
}

bool FakeOkx::fill_order(const std::string& ord_id, const std::string& acc_fill_sz)
{
    return _exchange->fill_order(ord_id, acc_fill_sz);
}

std::optional<Json> FakeOkx::order(const std::string& ord_id) const
{
    return _exchange->order(ord_id);
}

std::vector<Json> FakeOkx::orders() const
{
    return _exchange->orders();
}

void FakeOkx::set_balance(
    const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal, const std::string& frozen_bal)
{
    _exchange->set_balance(ccy, avail_bal, cash_bal, frozen_bal);
}

void FakeOkx::set_positions(Json positions)
{
    _exchange->set_positions(std::move(positions));
}

Json FakeOkx::positions() const
{
    return _exchange->positions();
}

void FakeOkx::set_ticker(const std::string& inst_id, const std::string& last)
{
    _exchange->set_ticker(inst_id, last);
}

void FakeOkx::set_leverage(
    const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever)
{
    _exchange->set_leverage(inst_id, mgn_mode, pos_side, lever);
}

void FakeOkx::set_instruments(const std::string& inst_type, Json instruments)
{
    _exchange->set_instruments(inst_type, std::move(instruments));
}

void FakeOkx::load_state(const std::string& fixture_name)
{
    // Takes a fixture's name, not its content: the fixture is loaded first, and an exception while
    // loading leaves the exchange's state as it was.
    _exchange->load_state(load_fixture(fixture_name));
}

Json FakeOkx::load_fixture(const std::string& name)
{
    return FakeExchangeState::load_fixture(name);
}

Json FakeOkx::generate_spot_instruments(int count)
{
    return FakeExchangeState::generate_spot_instruments(count);
}

} // namespace corvane::test
