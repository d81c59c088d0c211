#include "fake_okx.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <httplib.h>

#include "api/okx_signing.h"

namespace corvane::test {

namespace {

bool iequals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string percent_decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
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
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int max_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < max_fd; ++fd) {
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t len = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
            continue;
        len = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            continue;
        if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) {
            linger lg { 1, 0 }; // reset, not an orderly close
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

std::string text_of(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return object[key].get<std::string>();
}

std::string inst_type_of(const std::string& inst_id)
{
    if (inst_id.size() > 5 && inst_id.ends_with("-SWAP"))
        return "SWAP";
    return "SPOT";
}

const char* kFixtureDir = CORVANE_TEST_DATA_DIR;

std::optional<Json> find_record(const std::vector<Json>& records, const char* key, const std::string& id)
{
    for (const auto& record : records) {
        if (record[key] == id)
            return record;
    }
    return std::nullopt;
}

// The first field an order needs that the body lacks, or nullptr.
const char* missing_order_field(const Json& body)
{
    for (const char* field : { "instId", "tdMode", "side", "ordType", "sz" }) {
        if (text_of(body, field).empty())
            return field;
    }
    return nullptr;
}

// The envelope of a batch: every item failed, some failed or none did.
FakeReply batch_reply(Json data, size_t failed)
{
    if (failed == 0)
        return FakeReply::envelope(std::move(data));
    if (failed == data.size())
        return FakeReply::envelope(std::move(data), "1", "All operations failed");
    return FakeReply::envelope(std::move(data), "2", "Batch operation partially succeeded");
}

// The envelope of a single order or cancel: its one result, and the failure code when it failed.
FakeReply single_reply(Json result)
{
    const bool ok = result["sCode"] == "0";
    return FakeReply::envelope(Json::array({ std::move(result) }), ok ? "0" : "1", ok ? "" : "All operations failed");
}

std::string lever_key(const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side)
{
    return inst_id + "|" + mgn_mode + "|" + pos_side;
}

// The instrument lists every fake starts with, read from the fixtures once per process.
const std::map<std::string, Json>& default_instruments()
{
    static const std::map<std::string, Json> lists {
        { "SWAP", FakeOkx::load_fixture("instruments_swap.json").at("data") },
        { "SPOT", FakeOkx::load_fixture("instruments_spot.json").at("data") },
    };
    return lists;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

Json RecordedRequest::json_body() const
{
    if (body.empty())
        return nullptr;
    return Json::parse(body);
}

std::optional<std::string> RecordedRequest::param(const std::string& name) const
{
    std::istringstream in(query);
    std::string item;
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
    body["data"] = data.is_null() ? Json::array() : std::move(data);
    body["msg"] = msg;
    return json(body);
}

// ---------------------------------------------------------------------------------------------------------------

FakeOkx::FakeOkx(FakeCredentials credentials)
    : _credentials(std::move(credentials))
    , _instruments(default_instruments())
{
    _tickers = { { "BTC-USDT-SWAP", "50000" }, { "ETH-USDT-SWAP", "3000" }, { "BTC-USDT", "50000" },
        { "ETH-USDT", "3000" } };
    set_balance("USDT", "10000", "10000");
    set_balance("BTC", "0.5", "0.5");
}

FakeOkx::~FakeOkx()
{
    stop();
}

void FakeOkx::start(int port)
{
    if (_server)
        return;
    {
        std::lock_guard lock(_fault_mutex);
        _stopping = false;
    }
    _server = std::make_unique<httplib::Server>();
    // Enough threads for stalled requests beside concurrent ones.
    _server->new_task_queue = [] { return new httplib::ThreadPool(32); };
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
    if (_port <= 0) {
        _server.reset();
        throw std::runtime_error("fake exchange: cannot listen on 127.0.0.1");
    }
    _thread = std::thread([server = _server.get()] { server->listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and leave the loop running for ever.
    while (!_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeOkx::stop()
{
    if (!_server)
        return;
    {
        std::lock_guard lock(_fault_mutex);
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
    std::lock_guard lock(_state_mutex);
    _credentials = std::move(credentials);
}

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
    const auto qmark = req.target.find('?');
    record.path = req.target.substr(0, qmark);
    record.query = qmark == std::string::npos ? std::string() : req.target.substr(qmark + 1);
    for (const auto& [name, value] : req.headers)
        record.headers.emplace_back(name, value);
    record.body = req.body;
    record.time = std::chrono::system_clock::now();
    record.remote_port = req.remote_port;
    record.signed_request = record.has_header("OK-ACCESS-SIGN");
    const std::optional<FakeReply> refusal = check_signature(record);
    record.signature_valid = record.signed_request && !refusal;
    {
        std::lock_guard lock(_record_mutex);
        _requests.push_back(record);
    }

    FakeReply reply;
    if (auto fault = take_fault(record.method, record.path)) {
        switch (fault->kind) {
        case Fault::Kind::stall:
        case Fault::Kind::stall_until_released:
            stall(fault->duration, fault->kind == Fault::Kind::stall_until_released);
            break;
        case Fault::Kind::drop:
            shut_connection(_port, req.remote_port);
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
            if (!fault->s_code.empty()) {
                Json item;
                const Json body = record.body.empty() ? Json() : Json::parse(record.body, nullptr, false);
                item["clOrdId"] = "";
                item["ordId"] = body.is_object() ? text_of(body, "ordId") : std::string();
                item["sCode"] = fault->s_code;
                item["sMsg"] = fault->s_msg;
                data.push_back(item);
            }
            reply = FakeReply::envelope(std::move(data), fault->code, fault->msg);
            reply.status = fault->http_status;
            send(reply, res);
            return;
        }
        }
    }

    if (refusal) {
        reply = *refusal;
    } else {
        FakeHandler custom;
        {
            std::lock_guard lock(_handler_mutex);
            const auto it = _handlers.find({ record.method, record.path });
            if (it != _handlers.end())
                custom = it->second;
        }
        try {
            reply = custom ? custom(record) : builtin(record);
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
    if (_compress_replies || reply.body.empty()) {
        res.set_content(reply.body, reply.content_type.c_str());
        return;
    }
    // cpp-httplib compresses a body set as content, but never one that a provider of known length writes.
    auto body = std::make_shared<const std::string>(reply.body);
    res.set_content_provider(
        body->size(), reply.content_type.c_str(), [body](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, length);
            return true;
        });
}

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
        std::lock_guard lock(_state_mutex);
        credentials = _credentials;
    }
    if (request.header("OK-ACCESS-KEY").value_or("") != credentials.api_key)
        return refuse("50111", "Invalid OK-ACCESS-KEY.");
    const std::string timestamp = request.header("OK-ACCESS-TIMESTAMP").value_or("");
    if (timestamp.empty())
        return refuse("50107", "Request header OK-ACCESS-TIMESTAMP can not be empty.");
    if (request.header("OK-ACCESS-PASSPHRASE").value_or("") != credentials.passphrase)
        return refuse("50105", "Invalid OK-ACCESS-PASSPHRASE.");
    const std::string path = request.query.empty() ? request.path : request.path + "?" + request.query;
    const std::string expected
        = api::okx_signature(credentials.secret_key, timestamp, request.method, path, request.body);
    if (request.header("OK-ACCESS-SIGN").value_or("") != expected)
        return refuse("50113", "Invalid Sign");
    return std::nullopt;
}

// --- requests and handlers ---------------------------------------------------------------------------------------

std::vector<RecordedRequest> FakeOkx::requests() const
{
    std::lock_guard lock(_record_mutex);
    return _requests;
}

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
    _faults.push_back({ Fault::Kind::stall, method, path, count, duration, {}, {}, {}, {}, 200 });
}

void FakeOkx::stall_next_until_released(const std::string& method, const std::string& path, int count)
{
    std::lock_guard lock(_fault_mutex);
    _faults.push_back({ Fault::Kind::stall_until_released, method, path, count, {}, {}, {}, {}, {}, 200 });
}

void FakeOkx::release_stalls()
{
    {
        std::lock_guard lock(_fault_mutex);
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

std::optional<FakeOkx::Fault> FakeOkx::take_fault(const std::string& method, const std::string& path)
{
    std::lock_guard lock(_fault_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (it->method == method && it->path == path) {
            Fault fault = *it;
            if (--it->remaining <= 0)
                _faults.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

void FakeOkx::stall(std::chrono::milliseconds duration, bool until_released)
{
    std::unique_lock lock(_fault_mutex);
    ++_stalled;
    const unsigned long generation = _release_generation;
    auto done = [&] { return _stopping || _release_generation != generation; };
    if (until_released)
        _stall_cv.wait(lock, done);
    else
        _stall_cv.wait_for(lock, duration, done);
    --_stalled;
}

// --- state ------------------------------------------------------------------------------------------------------

std::string FakeOkx::next_id()
{
    // Exchange order ids are long decimal texts.
    return std::to_string(600000000000000000LL + ++_id_counter);
}

std::string FakeOkx::last_price(const std::string& inst_id) const
{
    const auto it = _tickers.find(inst_id);
    return it == _tickers.end() ? std::string() : it->second;
}

std::string FakeOkx::now_ms() const
{
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string FakeOkx::add_order(Json order)
{
    std::lock_guard lock(_state_mutex);
    const Json placed = place_one(order);
    return placed.at("ordId").get<std::string>();
}

bool FakeOkx::set_order_state(const std::string& ord_id, const std::string& state, const std::string& acc_fill_sz)
{
    std::lock_guard lock(_state_mutex);
    for (auto& order : _orders) {
        if (order["ordId"] == ord_id) {
            order["state"] = state;
            std::string fill = acc_fill_sz;
            if (fill.empty())
                fill = state == "filled" ? order["sz"].get<std::string>() : order["accFillSz"].get<std::string>();
            order["accFillSz"] = fill;
            order["fillSz"] = fill;
            if (fill != "0" && order["avgPx"].get<std::string>().empty())
                order["avgPx"] = order["px"].get<std::string>().empty() ? last_price(text_of(order, "instId"))
                                                                        : order["px"].get<std::string>();
            order["uTime"] = now_ms();
            return true;
        }
    }
    return false;
}

std::optional<Json> FakeOkx::order(const std::string& ord_id) const
{
    std::lock_guard lock(_state_mutex);
    return find_record(_orders, "ordId", ord_id);
}

std::vector<Json> FakeOkx::orders() const
{
    std::lock_guard lock(_state_mutex);
    return _orders;
}

std::optional<Json> FakeOkx::algo_order(const std::string& algo_id) const
{
    std::lock_guard lock(_state_mutex);
    return find_record(_algo_orders, "algoId", algo_id);
}

std::vector<Json> FakeOkx::algo_orders() const
{
    std::lock_guard lock(_state_mutex);
    return _algo_orders;
}

void FakeOkx::set_balance(
    const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal, const std::string& frozen_bal)
{
    std::lock_guard lock(_state_mutex);
    const std::string cash = cash_bal.empty() ? avail_bal : cash_bal;
    _balances[ccy] = Json { { "availBal", avail_bal }, { "availEq", avail_bal }, { "cashBal", cash }, { "ccy", ccy },
        { "disEq", cash }, { "eq", cash }, { "eqUsd", cash }, { "frozenBal", frozen_bal }, { "ordFrozen", frozen_bal },
        { "upl", "0" }, { "uTime", now_ms() } };
}

void FakeOkx::clear_balances()
{
    std::lock_guard lock(_state_mutex);
    _balances.clear();
}

void FakeOkx::set_positions(Json positions)
{
    std::lock_guard lock(_state_mutex);
    _positions = positions.is_array() ? std::move(positions) : Json::array();
}

Json FakeOkx::positions() const
{
    std::lock_guard lock(_state_mutex);
    return _positions;
}

void FakeOkx::set_ticker(const std::string& inst_id, const std::string& last)
{
    std::lock_guard lock(_state_mutex);
    _tickers[inst_id] = last;
}

void FakeOkx::set_leverage(
    const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever)
{
    std::lock_guard lock(_state_mutex);
    _levers[lever_key(inst_id, mgn_mode, pos_side)] = lever;
}

void FakeOkx::set_instruments(const std::string& inst_type, Json instruments)
{
    std::lock_guard lock(_state_mutex);
    _instruments[inst_type] = std::move(instruments);
}

Json FakeOkx::load_fixture(const std::string& name)
{
    std::ifstream in(std::string(kFixtureDir) + "/" + name);
    if (!in)
        throw std::runtime_error("fake exchange: missing fixture " + name);
    return Json::parse(in);
}

Json FakeOkx::generate_spot_instruments(int count)
{
    static const char* const majors[] = { "BTC", "ETH", "SOL", "XRP", "DOGE", "ADA", "TRX", "LTC", "DOT", "LINK" };
    static const char* const quotes[] = { "USDT", "USDC", "BTC", "ETH", "EUR" };
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        std::string base;
        if (i < 10) {
            base = majors[i];
        } else {
            // Letters only, as real tickers are: A..Z in base 26, at least three characters.
            int n = i;
            while (n > 0 || base.size() < 3) {
                base.insert(base.begin(), static_cast<char>('A' + n % 26));
                n /= 26;
            }
        }
        const std::string quote = quotes[i % 5 == 4 ? (i / 5) % 5 : 0];
        const std::string tick = i < 2 ? "0.1" : (i % 3 == 0 ? "0.0001" : "0.00001");
        list.push_back(Json { { "alias", "" }, { "baseCcy", base }, { "category", "1" }, { "ctMult", "" },
            { "ctType", "" }, { "ctVal", "" }, { "ctValCcy", "" }, { "expTime", "" }, { "instFamily", "" },
            { "instId", base + "-" + quote }, { "instType", "SPOT" }, { "lever", "10" },
            { "listTime", "1611907686000" }, { "lotSz", i < 2 ? "0.00000001" : "0.0001" },
            { "maxIcebergSz", "9999999999" }, { "maxLmtSz", "9999999999" }, { "maxMktSz", "1000000" },
            { "maxStopSz", "1000000" }, { "maxTriggerSz", "9999999999" }, { "maxTwapSz", "9999999999" },
            { "minSz", i < 2 ? "0.00001" : "1" }, { "optType", "" }, { "quoteCcy", quote }, { "settleCcy", "" },
            { "state", "live" }, { "stk", "" }, { "tickSz", tick }, { "uly", "" } });
    }
    return list;
}

// --- built-in endpoints ------------------------------------------------------------------------------------------

FakeReply FakeOkx::builtin(const RecordedRequest& request)
{
    const Json body = request.body.empty() ? Json() : Json::parse(request.body);
    const std::string& path = request.path;
    std::lock_guard lock(_state_mutex);
    if (request.method == "POST") {
        if (path == "/api/v5/trade/order")
            return single_reply(place_one(body));
        if (path == "/api/v5/trade/batch-orders")
            return batch(body, false);
        if (path == "/api/v5/trade/cancel-order")
            return single_reply(cancel_one(body));
        if (path == "/api/v5/trade/cancel-batch-orders")
            return batch(body, true);
        if (path == "/api/v5/trade/order-algo")
            return place_algo(body);
        if (path == "/api/v5/trade/cancel-algos")
            return cancel_algos(body);
        if (path == "/api/v5/trade/close-position")
            return close_position(body);
        if (path == "/api/v5/account/set-leverage")
            return set_leverage_reply(body);
    } else if (request.method == "GET") {
        if (path == "/api/v5/trade/order")
            return order_detail(request);
        if (path == "/api/v5/trade/orders-pending")
            return list_orders(request, true);
        if (path == "/api/v5/trade/orders-history")
            return list_orders(request, false);
        if (path == "/api/v5/trade/orders-algo-pending")
            return list_algos(request, true);
        if (path == "/api/v5/trade/orders-algo-history")
            return list_algos(request, false);
        if (path == "/api/v5/account/leverage-info")
            return leverage_info(request);
        if (path == "/api/v5/account/balance")
            return balance(request);
        if (path == "/api/v5/account/positions")
            return positions_reply(request);
        if (path == "/api/v5/market/ticker")
            return ticker(request, false);
        if (path == "/api/v5/market/tickers")
            return ticker(request, true);
        if (path == "/api/v5/public/instruments")
            return instruments(request);
    }
    return FakeReply::json({ { "msg", "Not Found" }, { "code", "404" } }, 404);
}

Json FakeOkx::place_one(const Json& body)
{
    Json result { { "clOrdId", text_of(body, "clOrdId") }, { "ordId", "" }, { "sCode", "0" },
        { "sMsg", "Order placed" }, { "tag", "" }, { "ts", now_ms() } };
    if (const char* field = missing_order_field(body)) {
        result["sCode"] = "51000";
        result["sMsg"] = std::string("Parameter ") + field + " error";
        return result;
    }
    const std::string ord_type = text_of(body, "ordType");
    if (ord_type != "market" && text_of(body, "px").empty()) {
        result["sCode"] = "51000";
        result["sMsg"] = "Parameter px error";
        return result;
    }
    const std::string inst_id = text_of(body, "instId");
    const std::string id = next_id();
    const bool market = ord_type == "market";
    const std::string sz = text_of(body, "sz");
    Json order { { "accFillSz", market ? sz : "0" },
        { "attachAlgoOrds", body.contains("attachAlgoOrds") ? body["attachAlgoOrds"] : Json::array() },
        { "avgPx", market ? last_price(inst_id) : "" }, { "cTime", now_ms() }, { "category", "normal" },
        { "clOrdId", text_of(body, "clOrdId") }, { "fee", "0" }, { "feeCcy", "USDT" },
        { "fillPx", market ? last_price(inst_id) : "" }, { "fillSz", market ? sz : "0" }, { "instId", inst_id },
        { "instType", inst_type_of(inst_id) }, { "lever", inst_type_of(inst_id) == "SWAP" ? "10" : "" },
        { "ordId", id }, { "ordType", ord_type },
        { "posSide", text_of(body, "posSide").empty() ? "net" : text_of(body, "posSide") },
        { "px", text_of(body, "px") }, { "side", text_of(body, "side") }, { "state", market ? "filled" : "live" },
        { "sz", sz }, { "tag", "" }, { "tdMode", text_of(body, "tdMode") }, { "tgtCcy", text_of(body, "tgtCcy") },
        { "uTime", now_ms() } };
    _orders.push_back(std::move(order));
    result["ordId"] = id;
    return result;
}

Json FakeOkx::cancel_one(const Json& body)
{
    const std::string ord_id = text_of(body, "ordId");
    const std::string cl_ord_id = text_of(body, "clOrdId");
    Json result { { "clOrdId", cl_ord_id }, { "ordId", ord_id }, { "sCode", "0" }, { "sMsg", "" }, { "ts", now_ms() } };
    if (text_of(body, "instId").empty() || (ord_id.empty() && cl_ord_id.empty())) {
        result["sCode"] = "51000";
        result["sMsg"] = text_of(body, "instId").empty() ? "Parameter instId error" : "Parameter ordId error";
        return result;
    }
    for (auto& order : _orders) {
        const bool match = order["instId"] == text_of(body, "instId")
            && (ord_id.empty() ? order["clOrdId"] == cl_ord_id : order["ordId"] == ord_id);
        if (!match)
            continue;
        result["ordId"] = order["ordId"];
        const std::string state = order["state"].get<std::string>();
        if (state == "canceled") {
            result["sCode"] = "51401";
            result["sMsg"] = "Order cancellation failed as the order has been canceled.";
        } else if (state == "filled") {
            result["sCode"] = "51400";
            result["sMsg"] = "Order cancellation failed as the order has been filled, canceled or does not exist.";
        } else {
            order["state"] = "canceled";
            order["uTime"] = now_ms();
        }
        return result;
    }
    result["sCode"] = "51400";
    result["sMsg"] = "Order cancellation failed as the order has been filled, canceled or does not exist.";
    return result;
}

FakeReply FakeOkx::batch(const Json& body, bool cancel)
{
    if (!body.is_array() || body.empty() || body.size() > 20)
        return FakeReply::envelope(Json::array(), "50014", "Parameter batch can not be empty");
    Json data = Json::array();
    size_t failed = 0;
    for (const auto& item : body) {
        Json result = cancel ? cancel_one(item) : place_one(item);
        if (result["sCode"] != "0")
            ++failed;
        data.push_back(std::move(result));
    }
    return batch_reply(std::move(data), failed);
}

FakeReply FakeOkx::order_detail(const RecordedRequest& request)
{
    const std::string inst_id = request.param("instId").value_or("");
    const std::string ord_id = request.param("ordId").value_or("");
    const std::string cl_ord_id = request.param("clOrdId").value_or("");
    if (inst_id.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instId can not be empty");
    for (const auto& order : _orders) {
        if (order["instId"] == inst_id
            && ((!ord_id.empty() && order["ordId"] == ord_id)
                || (ord_id.empty() && !cl_ord_id.empty() && order["clOrdId"] == cl_ord_id)))
            return FakeReply::envelope(Json::array({ order }));
    }
    return FakeReply::envelope(Json::array(), "51603", "Order does not exist");
}

FakeReply FakeOkx::list_orders(const RecordedRequest& request, bool pending)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    const std::string state = request.param("state").value_or("");
    if (!pending && inst_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
    Json data = Json::array();
    // Newest first, as the exchange lists them.
    for (auto it = _orders.rbegin(); it != _orders.rend(); ++it) {
        const std::string s = (*it)["state"].get<std::string>();
        const bool open = s == "live" || s == "partially_filled";
        if (open != pending)
            continue;
        if ((!inst_type.empty() && (*it)["instType"] != inst_type) || (!inst_id.empty() && (*it)["instId"] != inst_id)
            || (!state.empty() && s != state))
            continue;
        data.push_back(*it);
    }
    return FakeReply::envelope(std::move(data));
}

FakeReply FakeOkx::place_algo(const Json& body)
{
    Json result { { "algoClOrdId", text_of(body, "algoClOrdId") }, { "algoId", "" }, { "clOrdId", "" },
        { "sCode", "0" }, { "sMsg", "" }, { "tag", "" } };
    if (const char* field = missing_order_field(body)) {
        result["sCode"] = "51000";
        result["sMsg"] = std::string("Parameter ") + field + " error";
        return single_reply(std::move(result));
    }
    const std::string id = next_id();
    Json order = body;
    order["algoId"] = id;
    order["instType"] = inst_type_of(text_of(body, "instId"));
    order["state"] = "live";
    order["cTime"] = now_ms();
    _algo_orders.push_back(std::move(order));
    result["algoId"] = id;
    return single_reply(std::move(result));
}

FakeReply FakeOkx::cancel_algos(const Json& body)
{
    if (!body.is_array() || body.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter algoId can not be empty");
    Json data = Json::array();
    size_t failed = 0;
    for (const auto& item : body) {
        Json result { { "algoId", text_of(item, "algoId") }, { "sCode", "0" }, { "sMsg", "" } };
        auto it = std::find_if(_algo_orders.begin(), _algo_orders.end(), [&](const Json& order) {
            return order["algoId"] == text_of(item, "algoId") && order["instId"] == text_of(item, "instId");
        });
        if (it == _algo_orders.end() || (*it)["state"] != "live") {
            result["sCode"] = "51000";
            result["sMsg"] = "Parameter algoId error";
            ++failed;
        } else {
            (*it)["state"] = "canceled";
        }
        data.push_back(std::move(result));
    }
    return batch_reply(std::move(data), failed);
}

FakeReply FakeOkx::list_algos(const RecordedRequest& request, bool pending)
{
    const std::string ord_type = request.param("ordType").value_or("");
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    const std::string state = request.param("state").value_or("");
    if (ord_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter ordType can not be empty");
    Json data = Json::array();
    for (auto it = _algo_orders.rbegin(); it != _algo_orders.rend(); ++it) {
        const std::string s = (*it)["state"].get<std::string>();
        const bool open = s == "live" || s == "partially_effective";
        if (open != pending || (*it)["ordType"] != ord_type)
            continue;
        if ((!inst_type.empty() && (*it)["instType"] != inst_type) || (!inst_id.empty() && (*it)["instId"] != inst_id)
            || (!state.empty() && s != state))
            continue;
        data.push_back(*it);
    }
    return FakeReply::envelope(std::move(data));
}

FakeReply FakeOkx::close_position(const Json& body)
{
    const std::string inst_id = text_of(body, "instId");
    const std::string pos_side = text_of(body, "posSide");
    const std::string mgn_mode = text_of(body, "mgnMode");
    if (inst_id.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            inst_id.empty() ? "Parameter instId can not be empty" : "Parameter mgnMode can not be empty");
    for (size_t i = 0; i < _positions.size(); ++i) {
        const Json& p = _positions[i];
        const std::string side = text_of(p, "posSide").empty() ? "net" : text_of(p, "posSide");
        if (text_of(p, "instId") == inst_id && side == (pos_side.empty() ? "net" : pos_side)
            && text_of(p, "mgnMode") == mgn_mode) {
            _positions.erase(i);
            return FakeReply::envelope(Json::array({ Json { { "clOrdId", "" }, { "instId", inst_id },
                { "posSide", pos_side.empty() ? "net" : pos_side }, { "tag", "" } } }));
        }
    }
    return FakeReply::envelope(Json::array(), "51023", "Position does not exist");
}

FakeReply FakeOkx::set_leverage_reply(const Json& body)
{
    const std::string lever = text_of(body, "lever");
    const std::string mgn_mode = text_of(body, "mgnMode");
    const std::string inst_id = text_of(body, "instId");
    const std::string pos_side = text_of(body, "posSide");
    if (lever.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            lever.empty() ? "Parameter lever can not be empty" : "Parameter mgnMode can not be empty");
    if (mgn_mode != "cross" && mgn_mode != "isolated")
        return FakeReply::envelope(Json::array(), "51000", "Parameter mgnMode error");
    // Cross leverage, or isolated without a side, applies to both sides of the instrument.
    if (mgn_mode == "cross" || pos_side.empty()) {
        for (const char* side : { "long", "short", "net" })
            _levers[lever_key(inst_id, mgn_mode, side)] = lever;
    } else {
        _levers[lever_key(inst_id, mgn_mode, pos_side)] = lever;
    }
    return FakeReply::envelope(Json::array(
        { Json { { "instId", inst_id }, { "lever", lever }, { "mgnMode", mgn_mode }, { "posSide", pos_side } } }));
}

FakeReply FakeOkx::leverage_info(const RecordedRequest& request)
{
    const std::string inst_id = request.param("instId").value_or("");
    const std::string mgn_mode = request.param("mgnMode").value_or("");
    if (inst_id.empty() || mgn_mode.empty())
        return FakeReply::envelope(Json::array(), "50014",
            inst_id.empty() ? "Parameter instId can not be empty" : "Parameter mgnMode can not be empty");
    Json data = Json::array();
    for (const char* side : { "long", "short" }) {
        const auto it = _levers.find(lever_key(inst_id, mgn_mode, side));
        data.push_back(Json { { "instId", inst_id }, { "lever", it == _levers.end() ? "10" : it->second },
            { "mgnMode", mgn_mode }, { "posSide", side } });
    }
    return FakeReply::envelope(std::move(data));
}

FakeReply FakeOkx::balance(const RecordedRequest& request)
{
    const std::string filter = request.param("ccy").value_or("");
    Json details = Json::array();
    for (const auto& [ccy, record] : _balances) {
        if (filter.empty() || ("," + filter + ",").find("," + ccy + ",") != std::string::npos)
            details.push_back(record);
    }
    Json account { { "adjEq", "" }, { "details", details }, { "imr", "" }, { "isoEq", "0" }, { "mgnRatio", "" },
        { "mmr", "" }, { "notionalUsd", "" }, { "ordFroz", "" }, { "totalEq", "10000" }, { "uTime", now_ms() } };
    return FakeReply::envelope(Json::array({ account }));
}

FakeReply FakeOkx::positions_reply(const RecordedRequest& request)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    Json data = Json::array();
    for (const auto& p : _positions) {
        if ((!inst_id.empty() && text_of(p, "instId") != inst_id)
            || (!inst_type.empty() && inst_type_of(text_of(p, "instId")) != inst_type))
            continue;
        data.push_back(p);
    }
    return FakeReply::envelope(std::move(data));
}

FakeReply FakeOkx::ticker(const RecordedRequest& request, bool all)
{
    auto record = [&](const std::string& inst_id, const std::string& last) {
        return Json { { "instType", inst_type_of(inst_id) }, { "instId", inst_id }, { "last", last },
            { "lastSz", "0.1" }, { "askPx", last }, { "askSz", "1" }, { "bidPx", last }, { "bidSz", "1" },
            { "open24h", last }, { "high24h", last }, { "low24h", last }, { "volCcy24h", "1000" }, { "vol24h", "1000" },
            { "ts", now_ms() }, { "sodUtc0", last }, { "sodUtc8", last } };
    };
    if (all) {
        const std::string inst_type = request.param("instType").value_or("");
        if (inst_type.empty())
            return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
        Json data = Json::array();
        for (const auto& [inst_id, last] : _tickers) {
            if (inst_type_of(inst_id) == inst_type)
                data.push_back(record(inst_id, last));
        }
        return FakeReply::envelope(std::move(data));
    }
    const std::string inst_id = request.param("instId").value_or("");
    if (inst_id.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instId can not be empty");
    const auto it = _tickers.find(inst_id);
    if (it == _tickers.end())
        return FakeReply::envelope(Json::array(), "51001", "Instrument ID does not exist");
    return FakeReply::envelope(Json::array({ record(inst_id, it->second) }));
}

FakeReply FakeOkx::instruments(const RecordedRequest& request)
{
    const std::string inst_type = request.param("instType").value_or("");
    const std::string inst_id = request.param("instId").value_or("");
    if (inst_type.empty())
        return FakeReply::envelope(Json::array(), "50014", "Parameter instType can not be empty");
    static const Json none = Json::array();
    const auto it = _instruments.find(inst_type);
    const Json& list = it == _instruments.end() ? none : it->second;
    if (inst_id.empty())
        return FakeReply::envelope(list);
    for (const auto& record : list) {
        if (text_of(record, "instId") == inst_id)
            return FakeReply::envelope(Json::array({ record }));
    }
    return FakeReply::envelope(Json::array(), "51001", "Instrument ID does not exist");
}

} // namespace corvane::test
