#pragma once
// Errors of both HTTP sessions (blocking and asynchronous), shared so that every client tells them apart alike.
//
// `may_have_reached_peer()` is what decides whether a request may be sent again: it is false only when the
// connection was never made or not one byte of the request left the machine.  Orders, closes, algo orders and
// cancels are never resent when it is true.

#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::platform {

class HttpError : public std::runtime_error {
public:
    HttpError(std::string kind, const std::string& text, bool may_have_reached_peer)
        : std::runtime_error(text)
        , _kind(std::move(kind))
        , _may_have_reached_peer(may_have_reached_peer)
    {
    }

    // A short name of what failed ("ConnectTimeout", "ConnectError", "RemoteProtocolError", ...), for the log.
    const std::string& kind() const noexcept { return _kind; }
    bool may_have_reached_peer() const noexcept { return _may_have_reached_peer; }

private:
    std::string _kind;
    bool _may_have_reached_peer;
};

// The request ran out of time: connecting ("ConnectTimeout") or waiting for the reply ("ReadTimeout").
class HttpTimeoutError : public HttpError {
public:
    using HttpError::HttpError;
};

// Every other failure of the transport: refused or reset connection, TLS, broken reply, undecodable encoding,
// an aborted session.
class HttpTransportError : public HttpError {
public:
    using HttpError::HttpError;
};

} // namespace corvane::platform
