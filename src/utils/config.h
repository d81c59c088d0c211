#pragma once
// Exchange-connection settings: the record every exchange client is built from, and the saved API keys.
//
// Both records hold credentials: never log them, their map form included.

#include "utils/record.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The exchange's hosts.  The REST base URL is a TLS origin without a path; the clients append request paths.
inline constexpr const char* production_rest_url = "https://www.okx.com";
inline constexpr const char* production_ws_url = "wss://ws.okx.com:8443";
inline constexpr const char* demo_ws_url = "wss://wspap.okx.com:8443";

// The REST base URL that a record gets when none is given: CORVANE_REST_URL when it is set and not empty (a
// local exchange for tests and trials), otherwise production_rest_url.  Demo and live trading share it.
std::string default_rest_url();
// The websocket endpoints: the demo host with the fixed query "brokerId=9999", or the production host.
std::string default_ws_public_url(bool simulated);
std::string default_ws_private_url(bool simulated);

// One saved API key (单个OKX API密钥配置).
struct OKXAPIKey {
    std::string name = "默认密钥"; // 密钥名称
    std::string api_key; // API Key
    std::string secret_key; // Secret Key
    std::string passphrase; // Passphrase
    // 密钥类型: demo(模拟盘) 或 live(实盘).  Any other text is kept but counts as neither.
    std::string key_type = "demo";
    std::optional<std::string> broker_id = "9999"; // Broker ID (APP端API需要)

    static OKXAPIKey from_map(const Json& fields);
    Json to_map() const;

    bool is_configured() const;
    bool is_demo() const;
    bool is_live() const;

    bool operator==(const OKXAPIKey&) const = default;
};

// OKX API配置（支持多个密钥）.  Built on every connect; read-only once the clients hold it.
struct OKXConfig {
    std::vector<OKXAPIKey> api_keys; // API密钥列表, in the order they were saved
    std::string api_key; // 当前使用的API Key
    std::string secret_key; // 当前使用的Secret Key
    std::string passphrase; // 当前使用的Passphrase
    bool simulated = true; // 当前是否使用模拟盘
    std::optional<std::string> broker_id = "9999"; // 当前Broker ID; null: no "x-broker-id" header
    // Derived from simulated when not given (or given as null); a given text, even empty, is kept.
    std::string rest_url = default_rest_url();
    std::string ws_public_url = default_ws_public_url(true);
    std::string ws_private_url = default_ws_private_url(true);

    static OKXConfig from_map(const Json& fields);
    Json to_map() const;

    // The endpoint validators: the value when one was given, otherwise the default for simulated.
    static std::string set_rest_url(const std::optional<std::string>& value, bool simulated);
    static std::string set_ws_public_url(const std::optional<std::string>& value, bool simulated);
    static std::string set_ws_private_url(const std::optional<std::string>& value, bool simulated);

    bool is_configured() const;
    // The first saved key of the wanted environment whose credentials are complete.
    std::optional<OKXAPIKey> find_matching_key(bool is_demo) const;
    // Makes a saved key the current one; the endpoints keep the values they got at construction.
    void load_key(const OKXAPIKey& api_key_obj);
    // Whether the current credentials belong to a saved key of the current environment; true when they belong
    // to no saved key at all.
    bool current_key_matches_mode() const;

    bool operator==(const OKXConfig&) const = default;
};

} // namespace corvane
