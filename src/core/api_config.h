#pragma once
// The trader's API settings: the three credentials and the choice of demo or live trading.
//
// The window holds one record and replaces it whole when the settings dialog is accepted, so whoever was handed
// the earlier record (the running connection) keeps it until the next connect.

#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

struct ApiCredentials {
    std::string api_key;
    std::string secret_key;
    std::string passphrase;

    bool empty() const { return api_key.empty() && secret_key.empty() && passphrase.empty(); }
    bool operator==(const ApiCredentials&) const = default;
};

struct ApiConfig {
    ApiCredentials credentials;
    bool simulated = true; // demo trading

    bool operator==(const ApiConfig&) const = default;

    // The record form the data-refresh worker reads: "api_key", "secret_key", "passphrase", "simulated".
    nlohmann::ordered_json to_record() const
    {
        return nlohmann::ordered_json { { "api_key", credentials.api_key }, { "secret_key", credentials.secret_key },
            { "passphrase", credentials.passphrase }, { "simulated", simulated } };
    }
};

} // namespace corvane
