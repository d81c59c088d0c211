#include "platform/http_errors.h"

#include <fmt/format.h>

#include "platform/curl_private.h"

namespace corvane::platform {

bool curl_request_bytes_sent(CURL* easy)
{
    // libcurl adds up what each write to the socket accepted; a write that failed (on a connection the peer
    // reset while it was idle) adds nothing.  Zero means nothing left the machine: a connect-phase time-out, a
    // failed TLS handshake, an abort before sending.  Unknown counts as sent.
    long request_size = 0;
    if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK)
        return request_size > 0;
    return true;
}

bool curl_may_have_reached_peer(CURL* easy, CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return false;
    default:
        break;
    }
    return curl_request_bytes_sent(easy);
}

namespace {

std::string kind_of(CURLcode code, bool request_sent)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return request_sent ? "ReadTimeout" : "ConnectTimeout";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return "ConnectError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return "TLSError";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
        return "RemoteProtocolError";
    case CURLE_RECV_ERROR:
        return "ReadError";
    case CURLE_SEND_ERROR:
        return "WriteError";
    case CURLE_BAD_CONTENT_ENCODING:
        return "DecodingError";
    case CURLE_ABORTED_BY_CALLBACK:
        return "Aborted";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "InvalidURL";
    default:
        return "TransportError";
    }
}

} // namespace

void throw_curl_error(CURL* easy, CURLcode code, std::string_view detail)
{
    // Connect time reads 0 on a reused connection, so whether the request went out is what tells a time-out
    // while connecting (or in the TLS handshake) from one while waiting for the reply.
    const bool reached = curl_may_have_reached_peer(easy, code);
    std::string text = detail.empty() ? std::string(curl_easy_strerror(code))
                                      : fmt::format("{}: {}", curl_easy_strerror(code), detail);
    std::string kind = kind_of(code, reached);
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw HttpTimeoutError(std::move(kind), text, reached);
    throw HttpTransportError(std::move(kind), text, reached);
}

} // namespace corvane::platform
