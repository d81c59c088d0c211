/*
 * Converts connection settings and saved keys to and from JSON maps, and picks which saved key is
 * in use. Both from_map functions start from a default-constructed record and overwrite it field
 * by field; to_map writes the same field names back. An endpoint that was not given is filled in
 * from the simulated flag, so that flag has to be read first. find_matching_key returns a copy of
 * a saved key, load_key copies such a key into the current fields, and current_key_matches_mode
 * compares those fields with the list again.
 */
#include "utils/config.h"

#include <QByteArray>
#include <QtGlobal>

namespace corvane {

std::string default_rest_url()
{
    // Read at each call, so a changed variable takes effect in the next record that is built.
    const QByteArray override_url = qgetenv("CORVANE_REST_URL");
    if (!override_url.isEmpty())
        return override_url.toStdString();
    return production_rest_url;
}

namespace {

// The demo endpoints carry the demo broker code in their query.
std::string default_ws_url(bool simulated, const char* channel)
{
    // The std::string around the host is needed because two char pointers cannot be added. With
    // simulated true and "public" the result is demo_ws_url followed by
    // "/ws/v5/public?brokerId=9999".
    return simulated ? std::string(demo_ws_url) + "/ws/v5/" + channel + "?brokerId=9999"
                     : std::string(production_ws_url) + "/ws/v5/" + channel;
}

} // namespace

std::string default_ws_public_url(bool simulated)
{
    return default_ws_url(simulated, "public");
}

std::string default_ws_private_url(bool simulated)
{
    return default_ws_url(simulated, "private");
}

OKXAPIKey OKXAPIKey::from_map(const Json& fields)
{
    record::require_map(fields);
    // name, key_type and broker_id pass their member defaults as the fallback, while the three
    // credentials pass an empty text, which is_configured reports as incomplete.
    OKXAPIKey key;
    key.name = record::text(fields, "name", key.name);
    key.api_key = record::text(fields, "api_key", {});
    key.secret_key = record::text(fields, "secret_key", {});
    key.passphrase = record::text(fields, "passphrase", {});
    key.key_type = record::text(fields, "key_type", key.key_type);
    key.broker_id = record::text_or_null(fields, "broker_id", key.broker_id);
    return key;
}

Json OKXAPIKey::to_map() const
{
    return Json {
        { "name", name },
        { "api_key", api_key },
        { "secret_key", secret_key },
        { "passphrase", passphrase },
        { "key_type", key_type },
        { "broker_id", record::text_or_null_map(broker_id) },
    };
}

// Tests presence alone: one empty credential out of the three makes the key unusable.
bool OKXAPIKey::is_configured() const
{
    return !api_key.empty() && !secret_key.empty() && !passphrase.empty();
}

// The comparison is exact and case-sensitive, so "Demo" is neither demo nor live.
bool OKXAPIKey::is_demo() const
{
    return key_type == "demo";
}

bool OKXAPIKey::is_live() const
{
    return key_type == "live";
}

OKXConfig OKXConfig::from_map(const Json& fields)
{
    record::require_map(fields);
    OKXConfig config;
    config.api_keys = record::list_of<OKXAPIKey>(fields, "api_keys");
    config.api_key = record::text(fields, "api_key", {});
    config.secret_key = record::text(fields, "secret_key", {});
    config.passphrase = record::text(fields, "passphrase", {});
    // The fallback is true, so a record that does not name its environment does not select live
    // trading.
    config.simulated = record::boolean(fields, "simulated", true);
    config.broker_id = record::text_or_null(fields, "broker_id", config.broker_id);
    // The endpoint validators run after simulated has been taken, also for endpoints that were not given.
    config.rest_url = set_rest_url(record::text_or_null(fields, "rest_url", std::nullopt), config.simulated);
    config.ws_public_url
        = set_ws_public_url(record::text_or_null(fields, "ws_public_url", std::nullopt), config.simulated);
    config.ws_private_url
        = set_ws_private_url(record::text_or_null(fields, "ws_private_url", std::nullopt), config.simulated);
    return config;
}

Json OKXConfig::to_map() const
{
    return Json {
        { "api_keys", record::list_map(api_keys) },
        { "api_key", api_key },
        { "secret_key", secret_key },
        { "passphrase", passphrase },
        { "simulated", simulated },
        { "broker_id", record::text_or_null_map(broker_id) },
        { "rest_url", rest_url },
        { "ws_public_url", ws_public_url },
        { "ws_private_url", ws_private_url },
    };
}

// The flag is ignored because the REST default is the same for both environments.
std::string OKXConfig::set_rest_url(const std::optional<std::string>& value, bool /*simulated*/)
{
    return value ? *value : default_rest_url();
}

std::string OKXConfig::set_ws_public_url(const std::optional<std::string>& value, bool simulated)
{
    return value ? *value : default_ws_public_url(simulated);
}

std::string OKXConfig::set_ws_private_url(const std::optional<std::string>& value, bool simulated)
{
    return value ? *value : default_ws_private_url(simulated);
}

bool OKXConfig::is_configured() const
{
    return !api_key.empty() && !secret_key.empty() && !passphrase.empty();
}

std::optional<OKXAPIKey> OKXConfig::find_matching_key(bool is_demo) const
{
    const std::string wanted = is_demo ? "demo" : "live";
    // List order decides. With a demo key lacking its passphrase followed by a complete demo key,
    // the first is passed over and the second is returned.
    for (const OKXAPIKey& key : api_keys) {
        if (key.key_type == wanted && key.is_configured())
            return key;
    }
    return std::nullopt;
}

void OKXConfig::load_key(const OKXAPIKey& api_key_obj)
{
    api_key = api_key_obj.api_key;
    secret_key = api_key_obj.secret_key;
    passphrase = api_key_obj.passphrase;
    // Taken from the key's type, so that the mode changes together with the credentials.
    simulated = api_key_obj.is_demo();
    broker_id = api_key_obj.broker_id;
}

bool OKXConfig::current_key_matches_mode() const
{
    if (!is_configured())
        return false;
    for (const OKXAPIKey& key : api_keys) {
        // All three credentials must be equal. The first such key settles the answer, and one
        // whose type is neither demo nor live gives false in both modes.
        if (key.api_key == api_key && key.secret_key == secret_key && key.passphrase == passphrase)
            return (key.is_demo() && simulated) || (key.is_live() && !simulated);
    }
    return true;
}

} // namespace corvane
