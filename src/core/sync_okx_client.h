#pragma once
// The blocking, signed exchange client of the worker threads: order details and the cancel of one order.
//
// It places nothing, never retries, logs nothing and judges nothing: it returns the reply as parsed and raises
// the session's HttpTimeoutError / HttpTransportError, the JSON parser's error for a body that is not JSON, or
// api::ReplyFormatError for a reply nested too deep to be read safely.
// Safe for concurrent calls (the session pools its handles), so one manager's cancel threads may share it.

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/okx_signing.h"
#include "utils/config.h"

namespace corvane {

namespace platform {
class BlockingHttpSession;
}

struct SyncClientOptions {
    std::chrono::milliseconds timeout { 10000 }; // connecting, and the whole wait for the reply
    api::UtcClock clock = api::system_utc_now; // the signing clock
};

class SyncOKXClient {
public:
    using Json = nlohmann::ordered_json;

    // Reads the credentials from `config` at every request; its REST URL once, here.
    explicit SyncOKXClient(std::shared_ptr<const OKXConfig> config, SyncClientOptions options = {});
    ~SyncOKXClient();
    SyncOKXClient(const SyncOKXClient&) = delete;
    SyncOKXClient& operator=(const SyncOKXClient&) = delete;

    std::string _generate_signature(const std::string& timestamp, const std::string& method,
        const std::string& request_path, const std::string& body = {}) const;
    // Content-Type, OK-ACCESS-KEY, -SIGN, -TIMESTAMP, -PASSPHRASE, then x-simulated-trading in demo mode; never a
    // broker header.
    api::HeaderList _get_headers(
        const std::string& method, const std::string& request_path, const std::string& body = {}) const;

    Json get_order_detail(const std::string& inst_id, const std::string& ord_id);
    Json cancel_order(const std::string& inst_id, const std::string& ord_id);

    const std::string& base_url() const { return _base_url; }

    // Ends the request in flight at once and fails every later one (HttpTransportError "Aborted").  Any thread.
    // Only for a client that reads: a cancel that is cut short may still have reached the exchange.
    void abort();

private:
    api::SigningKeys keys() const;

    std::shared_ptr<const OKXConfig> _config;
    SyncClientOptions _options;
    std::string _base_url;
    // Behind a pointer so that this header stays free of the session's: both HTTP sessions name their reply
    // type alike, and the managers' sources see the asynchronous one.
    std::unique_ptr<platform::BlockingHttpSession> _session;
};

} // namespace corvane
