#pragma once
// A fake of the exchange's REST API (v5) on 127.0.0.1 for the tests, on cpp-httplib's own threads.
//
// It verifies every signed request with its test credentials (and answers a bad signature as the exchange does:
// HTTP 401 {"code":"50113","msg":"Invalid Sign"}), records every request and can be scripted per method and path to
// stall, drop the connection, answer 502 with HTML or return an error envelope.  What the exchange knows (orders,
// algo orders, positions, balances, leverage, tickers, instruments) and its endpoints live in FakeExchangeState.
// Blocking clients may call it from any thread, the GUI thread included.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace corvane::test {

class FakeExchangeState;

using Json = nlohmann::ordered_json;

struct RecordedRequest {
    std::string method;
    std::string path; // without the query
    std::string query; // raw, exactly as on the wire
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // raw
    std::chrono::system_clock::time_point time;
    int remote_port = 0; // the client's side of the connection: equal ports, one reused connection
    bool signed_request = false; // carried OK-ACCESS-SIGN
    bool signature_valid = false;

    // Value of a header (case-insensitive name), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
    bool has_header(const std::string& name) const { return header(name).has_value(); }
    // The body parsed as JSON (null for an empty body).
    Json json_body() const;
    // A query parameter, percent-decoded, or nullopt.
    std::optional<std::string> param(const std::string& name) const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static FakeReply json(const Json& value, int status = 200);
    // The exchange's envelope: {"code":..,"msg":..,"data":[..]}.
    static FakeReply envelope(Json data, const std::string& code = "0", const std::string& msg = "");
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

struct FakeCredentials {
    std::string api_key = "test-api-key";
    std::string secret_key = "test-secret-key";
    std::string passphrase = "test-passphrase";
};

class FakeOkx {
public:
    explicit FakeOkx(FakeCredentials credentials = {});
    ~FakeOkx();
    FakeOkx(const FakeOkx&) = delete;
    FakeOkx& operator=(const FakeOkx&) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) and serves until stop(); stop() also releases every stall.
    void start(int port = 0);
    void stop();
    int port() const { return _port; }
    std::string base_url() const; // "http://127.0.0.1:<port>"
    const FakeCredentials& credentials() const { return _credentials; }
    void set_credentials(FakeCredentials credentials);
    // With true (the default) a reply is compressed whenever the client accepts gzip or brotli and the content
    // type allows it, as cpp-httplib does; with false every reply goes out uncompressed.  Any thread.
    void set_compress_replies(bool on) { _compress_replies = on; }

    // --- what was received (thread-safe) ---
    // From now on every request (control ones aside) is also written to `path` (truncated first) as one JSON line,
    // flushed before the reply is sent: {"time_ms":..,"time_us":..,"time":"2025-12-18T08:30:05.123Z",
    // "method":..,"path":..,"query":..(raw),"body":..(raw),"signed":bool,"signature_valid":bool}.
    void record_to(const std::string& path);
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
    size_t request_count(const std::string& method, const std::string& path) const;
    void clear_requests();

    // --- handlers: a registered one replaces the built-in behaviour of that method and path ---
    void set_handler(const std::string& method, const std::string& path, FakeHandler handler);
    void remove_handler(const std::string& method, const std::string& path);

    // --- scripted faults for the next `count` requests matching method and path (checked after recording) ---
    void stall_next(
        const std::string& method, const std::string& path, std::chrono::milliseconds duration, int count = 1);
    // With `query`, only requests whose raw query is exactly that text are held.
    void stall_next_until_released(
        const std::string& method, const std::string& path, int count = 1, const std::string& query = {});
    void release_stalls();
    // Number of requests currently held by a stall.
    int stalled_now() const;
    void drop_next(const std::string& method, const std::string& path, int count = 1);
    void html_502_next(const std::string& method, const std::string& path, int count = 1);
    // An error envelope {"code":code,"msg":msg,"data":[..]}; with s_code the data holds one record with
    // sCode/sMsg (and the ordId of the request, when it has one).
    void error_next(const std::string& method, const std::string& path, const std::string& code, const std::string& msg,
        int count = 1, const std::string& s_code = {}, const std::string& s_msg = {}, int http_status = 200);

    // --- state ---
    // Adds an order as if placed; returns its ordId.  Fields not given get exchange-like defaults.
    std::string add_order(Json order);
    // Moves an order to "live", "partially_filled", "filled" or "canceled"; fill size defaults to the size
    // for "filled".  Returns false for an unknown order.
    bool set_order_state(const std::string& ord_id, const std::string& state, const std::string& acc_fill_sz = {});
    // Fills a live order as the exchange would (at its price, or the last price for a market order) up to
    // `acc_fill_sz` (default: all of it), with the fill's effect on positions and balances.  False for an
    // unknown, finished or already that far filled order.
    bool fill_order(const std::string& ord_id, const std::string& acc_fill_sz = {});
    std::optional<Json> order(const std::string& ord_id) const;
    std::vector<Json> orders() const;

    void set_balance(const std::string& ccy, const std::string& avail_bal, const std::string& cash_bal = {},
        const std::string& frozen_bal = "0");
    // Position records as the exchange gives them (instId, posSide, pos, availPos, notionalUsd, mgnMode, ...).
    void set_positions(Json positions);
    Json positions() const;
    void set_ticker(const std::string& inst_id, const std::string& last);
    void set_leverage(
        const std::string& inst_id, const std::string& mgn_mode, const std::string& pos_side, const std::string& lever);
    // Instrument records of one type ("SWAP", "SPOT"), replacing the fixture list.
    void set_instruments(const std::string& inst_type, Json instruments);

    // Replaces instruments, tickers, balances, positions and leverage with those of a fixture of tests/data
    // (exchange_run.json: the account that the standalone program starts with).
    void load_state(const std::string& fixture_name);

    // A fixture from tests/data, parsed.
    static Json load_fixture(const std::string& name);
    // A realistic spot instrument list of `count` records (for benchmarks), BTC-USDT and ETH-USDT first.
    static Json generate_spot_instruments(int count = 700);

private:
    struct Fault {
        enum class Kind { stall, stall_until_released, drop, html_502, error } kind;
        std::string method, path;
        int remaining = 1;
        std::chrono::milliseconds duration {};
        std::string code, msg, s_code, s_msg;
        int http_status = 200;
        std::optional<std::string> query {}; // the raw query a request must have; any query when not given
    };

    // Paths under this prefix control the fake itself: unsigned, never recorded, never faulted.
    //   POST fill {"ordId":..[,"accFillSz":..]}   fill a live order (its effect on the account included)
    //   POST stall {"method":..,"path":..[,"count":n]}   hold the next n such requests, after reading, until released
    //   POST release   release every held request
    //   GET state      orders, algo orders, positions, balances, held and received request counts
    static constexpr const char* kControlPrefix = "/__fake/";

    void install_routes();
    FakeReply control(const RecordedRequest& request);
    static std::string record_line(const RecordedRequest& request);
    void serve(const httplib::Request& req, httplib::Response& res);
    void send(const FakeReply& reply, httplib::Response& res) const;
    std::optional<Fault> take_fault(const std::string& method, const std::string& path, const std::string& query);
    void stall(std::chrono::milliseconds duration, bool until_released);
    std::optional<FakeReply> check_signature(const RecordedRequest& request) const;

    mutable std::mutex _credentials_mutex;
    FakeCredentials _credentials;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<bool> _compress_replies { true };

    mutable std::mutex _record_mutex;
    std::vector<RecordedRequest> _requests;
    std::ofstream _record_file;

    mutable std::mutex _handler_mutex;
    std::map<std::pair<std::string, std::string>, FakeHandler> _handlers;

    mutable std::mutex _fault_mutex;
    std::vector<Fault> _faults;
    std::condition_variable _stall_cv;
    int _stalled = 0;
    unsigned long _release_generation = 0;
    bool _stopping = false;

    std::unique_ptr<FakeExchangeState> _exchange;
};

} // namespace corvane::test
