#pragma once
// An asynchronous HTTP session on libcurl's multi interface, driven by Qt's event loop.
//
// The session lives on one thread (the GUI thread) and never blocks it: libcurl tells us which sockets to watch
// (QSocketNotifier, one pair per socket for as long as libcurl keeps it open) and when to wake it (one
// single-shot QTimer), and every request is a QCoro task that suspends until its transfer ends.  Connections are
// pooled by the multi handle: at most 20 in all, 10 idle ones kept for reuse, HTTP/1.1, compressed replies (zstd,
// gzip, ...) decoded by libcurl.  Easy handles are kept too, with the options that never change already set.
//
// Failures come out as HttpTimeoutError or HttpTransportError, each with a kind name, a text and whether the
// request may have reached the peer (the connection was established and bytes of the request were written),
// which is what decides whether an order may be sent again.

#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http_errors.h"
#include "platform/http_types.h"

namespace corvane::platform {

// A request on a closed session, or one in flight when the session closed.  Not a transport failure: nothing is
// to be retried on a session that is gone.
class HttpSessionClosed : public std::runtime_error {
public:
    HttpSessionClosed()
        : std::runtime_error("the HTTP session is closed")
    {
    }
};

struct HttpRequest {
    std::string method; // "GET", "POST", ...
    std::string url; // full URL, query included
    HttpHeaders headers;
    std::string body;
    bool has_body = false; // a POST without a body still sends "Content-Length: 0"
    // False for a request that must never be written twice (an order): when a reused connection dies after bytes
    // of the request went out on it, libcurl's own quiet resend on a new connection is refused, and the request
    // fails as one that may have arrived.  A connection found dead before anything was written (reset while it
    // was idle) is no reason to fail: the request then goes out once, on the new connection.
    bool resendable = true;
};

struct AsyncHttpOptions {
    std::chrono::milliseconds connect_timeout { 5000 };
    // Waiting for a free pool connection, and each wait for the peer once the request goes out.
    std::chrono::milliseconds io_timeout { 10000 };
    // The wait of one request in place of io_timeout, when it gives more than zero: tests give a short one to
    // the request they stall, and only to that one.
    std::function<std::chrono::milliseconds(const HttpRequest&)> io_timeout_of {};
    long max_connections = 20;
    long max_idle_connections = 10;
};

class AsyncHttpSession : public QObject {
    Q_OBJECT
public:
    explicit AsyncHttpSession(AsyncHttpOptions options = {}, QObject* parent = nullptr);
    ~AsyncHttpSession() override;

    AsyncHttpSession(const AsyncHttpSession&) = delete;
    AsyncHttpSession& operator=(const AsyncHttpSession&) = delete;

    // Sends one request and resumes when its reply is complete.  Throws HttpTimeoutError, HttpTransportError,
    // or HttpSessionClosed when the session is (or gets) closed.  The reply is returned whatever its status.
    QCoro::Task<HttpReply> request(HttpRequest request);

    // Aborts every request in flight (their awaiters get HttpSessionClosed on the next turn of the loop) and
    // closes every pooled connection.  Closing twice does nothing.
    void close();

    bool is_closed() const { return _multi == nullptr; }
    std::size_t in_flight() const { return _in_flight.size(); }
    const AsyncHttpOptions& options() const { return _options; }

    struct Transfer;
    struct Handle;
    struct SocketWatch;

protected:
    void timerEvent(QTimerEvent* event) override; // the transfers' watchdogs

private:
    friend struct CurlCallbacks;

    void on_socket_ready(qintptr fd, int event);
    void on_timeout();
    void on_watchdog(Handle* handle);
    void drain_finished();
    void finish(Handle* handle, int curl_code);
    void fail(Handle* handle, std::exception_ptr error);
    void detach(Handle* handle);
    SocketWatch* watch_for(qintptr fd);
    void forget_socket(qintptr fd);
    std::unique_ptr<Handle> take_handle();

    AsyncHttpOptions _options;
    void* _multi = nullptr; // CURLM*: libcurl's types stay in curl_private.h, out of the headers callers include
    QTimer _curl_timer;
    // Easy handles with their options set once; the transfer each carries now, or the idle ones.
    std::unordered_map<Handle*, std::unique_ptr<Handle>> _in_flight;
    std::vector<std::unique_ptr<Handle>> _idle;
    // One pair of socket notifiers per socket, kept across the transfers of its connection until libcurl
    // closes it.
    std::unordered_map<qintptr, std::unique_ptr<SocketWatch>> _watches;
};

} // namespace corvane::platform
