#pragma once
// Request signing shared by every exchange client: timestamp, signature, query text, body text and headers.
//
// The query text is built once from an ordered parameter list and that very text is both signed and sent, so
// what the exchange verifies is always what went over the wire.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::api {

// Ordered key/value lists: query parameters and request headers keep the order they were given in.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The clock a signature reads; tests fix it.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point system_utc_now();

// What a signed request needs of the connection settings.
struct SigningKeys {
    std::string api_key;
    std::string secret_key;
    std::string passphrase;
    bool simulated = true; // demo trading: adds "x-simulated-trading: 1"
    std::string broker_id; // "x-broker-id" when not empty
};

// "2020-12-08T09:08:57.715Z": UTC, milliseconds truncated (never rounded up into the next second).
std::string okx_timestamp(std::chrono::system_clock::time_point time);

// Base64(HMAC-SHA256(secret, timestamp + method + request_path + body)), 44 characters.
std::string okx_signature(std::string_view secret, std::string_view timestamp, std::string_view method,
    std::string_view request_path, std::string_view body = {});

// Percent-encodes every byte but the unreserved characters A-Z a-z 0-9 - _ . ~ (upper-case hex digits).
std::string percent_encode(std::string_view text);

// "k=v&k=v" in the given order, keys and values percent-encoded; empty for an empty list.
std::string query_text(const QueryParams& params);

// The path, then "?" and the query text when there are parameters: the request path that is signed and sent.
std::string request_path_with_query(std::string_view path, const QueryParams& params);

// Compact JSON (separators "," and ":"), members in insertion order, everything outside printable ASCII as
// \uXXXX with lower-case hex.  Null, an empty object and an empty array give the empty text: no body.
// Throws nlohmann::json::type_error for a text that is not valid UTF-8.
std::string body_text(const nlohmann::ordered_json& data);

// Headers of a signed request in the exchange's order: Content-Type, OK-ACCESS-KEY, OK-ACCESS-SIGN,
// OK-ACCESS-TIMESTAMP, OK-ACCESS-PASSPHRASE, then x-broker-id (when wanted and not empty) and
// x-simulated-trading (demo only).  One clock reading goes into both the signature and the timestamp header.
struct SignedHeadersOptions {
    bool with_broker = true; // the blocking clients send no broker header whatever the settings hold
};
HeaderList signed_headers(const SigningKeys& keys, std::string_view method, std::string_view request_path,
    std::string_view body, const UtcClock& clock = system_utc_now, SignedHeadersOptions options = {});

// Headers of an unsigned request: none of the program's own, only Content-Type when there is a body.
HeaderList unsigned_headers(std::string_view body);

} // namespace corvane::api
