/*
 * Sends two signed blocking requests, an order query and an order cancel, and returns the parsed
 * reply body. Each builds its path or body text once, has _get_headers sign it with the keys
 * current at that moment, and passes the same text to the session.
 */
#include "core/sync_okx_client.h"

#include "api/okx_transport.h"
#include "platform/blocking_http_session.h"

namespace corvane {

// Members initialise in their declared order: _config must come before _base_url, which reads it,
// and _options before _session, which takes the one timeout for both of its limits.
SyncOKXClient::SyncOKXClient(std::shared_ptr<const OKXConfig> config, SyncClientOptions options)
    : _config(std::move(config))
    , _options(std::move(options))
    , _base_url(_config->rest_url)
    , _session(std::make_unique<platform::BlockingHttpSession>(
          platform::BlockingHttpOptions { _options.timeout, _options.timeout }))
{
}

// Defined here, where BlockingHttpSession is a complete type, as the unique_ptr needs in order to
// delete it.
SyncOKXClient::~SyncOKXClient() = default;

void SyncOKXClient::abort()
{
    _session->abort();
}

api::SigningKeys SyncOKXClient::keys() const
{
    return { _config->api_key, _config->secret_key, _config->passphrase, _config->simulated, {} };
}

std::string SyncOKXClient::_generate_signature(const std::string& timestamp, const std::string& method,
    const std::string& request_path, const std::string& body) const
{
    return api::okx_signature(_config->secret_key, timestamp, method, request_path, body);
}

api::HeaderList SyncOKXClient::_get_headers(
    const std::string& method, const std::string& request_path, const std::string& body) const
{
    return api::signed_headers(keys(), method, request_path, body, _options.clock, { .with_broker = false });
}

SyncOKXClient::Json SyncOKXClient::get_order_detail(const std::string& inst_id, const std::string& ord_id)
{
    // Built once: the text that is signed is the text that is sent (exchange ids need no escaping, and anything
    // else cannot leak into another parameter).
    const std::string path
        = api::request_path_with_query("/api/v5/trade/order", { { "instId", inst_id }, { "ordId", ord_id } });
    const auto reply = _session->get(_base_url + path, _get_headers("GET", path));
    return api::parse_reply(reply.body);
}

SyncOKXClient::Json SyncOKXClient::cancel_order(const std::string& inst_id, const std::string& ord_id)
{
    const std::string path = "/api/v5/trade/cancel-order";
    // Serialised once, since the signature covers this exact text; a body that differed from it
    // would not match the signature.
    const std::string body = api::body_text(Json { { "instId", inst_id }, { "ordId", ord_id } });
    const auto reply = _session->post(_base_url + path, _get_headers("POST", path, body), body);
    return api::parse_reply(reply.body);
}

} // namespace corvane
