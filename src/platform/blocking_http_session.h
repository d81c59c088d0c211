#pragma once
// A persistent blocking HTTP session on libcurl for worker threads (and the GUI thread's immediate refresh).
//
// Safe for concurrent use: every request takes an easy handle from a small pool (the mutex is held only to take
// or return one), so connections are reused per handle and never shared between threads; only DNS answers and
// TLS sessions are shared.  abort() ends a request in flight at once and makes every later one fail fast.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_errors.h"
#include "platform/http_types.h"

namespace corvane::platform {

struct BlockingHttpOptions {
    std::chrono::milliseconds timeout { 10000 }; // the whole request
    std::chrono::milliseconds connect_timeout { 5000 };
    // The time-out of one request in place of `timeout`, when it gives more than zero: tests give a short one to
    // the request they stall, and only to that one.
    std::function<std::chrono::milliseconds(std::string_view method, const std::string& url)> timeout_of {};
};

class BlockingHttpSession {
public:
    explicit BlockingHttpSession(BlockingHttpOptions options = {});
    ~BlockingHttpSession();
    BlockingHttpSession(const BlockingHttpSession&) = delete;
    BlockingHttpSession& operator=(const BlockingHttpSession&) = delete;

    // Sends one request to `url` (the query already in it, exactly as it was signed) with `headers` in their
    // order and `body` as given ("POST" always carries a body, possibly empty; "GET" never does).  Any HTTP
    // status is a reply.  Throws HttpTimeoutError or HttpTransportError; never logs headers or bodies.
    HttpReply request(
        std::string_view method, const std::string& url, const HttpHeaders& headers = {}, std::string_view body = {});
    HttpReply get(const std::string& url, const HttpHeaders& headers = {}) { return request("GET", url, headers); }
    HttpReply post(const std::string& url, const HttpHeaders& headers, std::string_view body)
    {
        return request("POST", url, headers, body);
    }

    // Ends every request in flight promptly (HttpTransportError "Aborted") and refuses new ones.  Any thread.
    void abort();
    bool is_aborted() const noexcept { return _aborted.load(); }
    // Serves requests again after abort(), for an owner that knows none of its threads is inside one.
    void resume() noexcept { _aborted.store(false); }

private:
    struct Handle;
    std::unique_ptr<Handle> take_handle();
    void return_handle(std::unique_ptr<Handle> handle) noexcept;

    BlockingHttpOptions _options;
    std::atomic<bool> _aborted { false };
    struct Share;
    std::unique_ptr<Share> _share;
    std::mutex _pool_mutex;
    std::vector<std::unique_ptr<Handle>> _idle; // handles with their kept-alive connections
    std::vector<Handle*> _busy; // handles in flight, woken by abort()
};

} // namespace corvane::platform
