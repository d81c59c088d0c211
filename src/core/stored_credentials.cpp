/*
 * Keeps a cached picture of the credential entry beside the store and uses it to decide whether a
 * save has to write. load_credentials fills the cache, save_credentials consults and refreshes it,
 * and note_entered lets the next save skip those checks.
 */
#include "core/stored_credentials.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace corvane {

using Json = nlohmann::ordered_json;

StoredCredentials::StoredCredentials(CredentialStore& store)
    : _store(store)
{
}

std::optional<ApiCredentials> StoredCredentials::load_credentials()
{
    const std::optional<QString> secret = _store.read(entry_name());
    if (!secret) {
        _stored.reset();
        _known = true;
        return std::nullopt;
    }
    const std::string text = secret->toStdString();
    // Malformed JSON yields a discarded value instead of an exception; that is no object, so the
    // check below raises an error without the text.
    const Json entry = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto field = [&entry](const char* name) {
        const auto it = entry.find(name);
        if (it == entry.end() || !it->is_string())
            throw std::runtime_error("credential store entry user_prefs/api is not readable");
        return it->get<std::string>();
    };
    if (!entry.is_object())
        throw std::runtime_error("credential store entry user_prefs/api is not readable");
    ApiCredentials credentials { field("api_key"), field("secret_key"), field("passphrase") };
    _stored = credentials;
    _known = true;
    return credentials;
}

void StoredCredentials::save_credentials(const ApiCredentials& credentials)
{
    if (!_entered) {
        if (!_known)
            return;
        // With no record stored, empty credentials count as unchanged and create no entry.
        if (_stored ? *_stored == credentials : credentials.empty())
            return;
        if (_failed_write == credentials)
            return;
    }
    const Json entry { { "api_key", credentials.api_key }, { "secret_key", credentials.secret_key },
        { "passphrase", credentials.passphrase } };
    // Cleared before the write, so a failed attempt is not forced again by the next save;
    // _failed_write then holds back the same values.
    _entered = false;
    try {
        _store.write(entry_name(), QString::fromStdString(entry.dump()));
    } catch (...) {
        _failed_write = credentials;
        throw;
    }
    _stored = credentials;
    _known = true;
    _failed_write.reset();
}

void StoredCredentials::note_entered()
{
    _entered = true;
}

bool StoredCredentials::holds(const ApiCredentials& credentials) const
{
    return _known && _stored == credentials;
}

} // namespace corvane
