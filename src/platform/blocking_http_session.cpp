#include "platform/blocking_http_session.h"

#include <algorithm>
#include <array>

#include "platform/curl_global.h"
#include "platform/curl_private.h"
#include "utils/last_resort.h"

namespace corvane::platform {

// DNS answers and TLS sessions shared by the session's handles, each kind under its own lock.
struct BlockingHttpSession::Share {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share()
    {
        share = curl_share_init();
        if (share == nullptr)
            throw HttpTransportError("TransportError", "libcurl could not create a connection share", false);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(share); }

    // Called from inside libcurl, so nothing may throw here; libcurl only passes kinds below CURL_LOCK_DATA_LAST.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept
    {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) noexcept
    {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

// One easy handle driven by a multi handle of its own: the multi keeps the handle's connections alive between
// requests and can be woken from another thread, which is how abort() ends a request without waiting for it.
struct BlockingHttpSession::Handle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;

    Handle()
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr) {
            curl_easy_cleanup(easy);
            curl_multi_cleanup(multi);
            throw HttpTransportError("TransportError", "libcurl could not create a transfer", false);
        }
    }
    ~Handle()
    {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
};

namespace {

// An exception must not unwind through libcurl: a body that cannot be stored ends the transfer instead
// (CURLE_WRITE_ERROR).
size_t append_body(char* data, size_t size, size_t count, void* user) noexcept
{
    try {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

int check_abort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct SlistGuard {
    curl_slist* list = nullptr;
    ~SlistGuard() { curl_slist_free_all(list); }
};

} // namespace

BlockingHttpSession::BlockingHttpSession(BlockingHttpOptions options)
    : _options(options)
    , _share(std::make_unique<Share>())
{
    ensure_curl_global_init();
}

BlockingHttpSession::~BlockingHttpSession()
{
    // Handles must go before the share they use.
    _idle.clear();
}

std::unique_ptr<BlockingHttpSession::Handle> BlockingHttpSession::take_handle()
{
    std::unique_ptr<Handle> handle;
    {
        std::lock_guard lock(_pool_mutex);
        if (!_idle.empty()) {
            handle = std::move(_idle.back());
            _idle.pop_back();
        }
    }
    if (!handle)
        handle = std::make_unique<Handle>();
    std::lock_guard lock(_pool_mutex);
    _busy.push_back(handle.get());
    return handle;
}

void BlockingHttpSession::return_handle(std::unique_ptr<Handle> handle) noexcept
{
    // Runs while a failed request unwinds: when the pool cannot grow, the handle is simply closed.
    try {
        std::lock_guard lock(_pool_mutex);
        std::erase(_busy, handle.get());
        _idle.push_back(std::move(handle));
    } catch (...) {
        report_unhandled("blocking HTTP session: returning a handle to the pool");
    }
}

void BlockingHttpSession::abort()
{
    _aborted.store(true);
    std::lock_guard lock(_pool_mutex);
    for (Handle* handle : _busy)
        curl_multi_wakeup(handle->multi);
}

namespace {

// libcurl sends a request again on its own when a kept-alive connection dies before the reply. That is harmless
// for a read, but a cancel or an order may already have reached the exchange once bytes of it went out: such
// requests are written once.  A connection found dead before anything was written (the peer reset it while it
// was idle) is no reason to fail the order: it then goes out once, on the new connection.
struct SendOnce {
    CURL* easy = nullptr;
    bool started = false;
    bool refused = false;
};

int refuse_second_send(void* userp, char*, char*, int, int)
{
    auto* once = static_cast<SendOnce*>(userp);
    if (once->started && curl_request_bytes_sent(once->easy)) {
        once->refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    once->started = true;
    return CURL_PREREQFUNC_OK;
}

} // namespace

HttpReply BlockingHttpSession::request(
    std::string_view method, const std::string& url, const HttpHeaders& headers, std::string_view body)
{
    if (_aborted.load())
        throw HttpTransportError("Aborted", "the HTTP session was aborted", false);

    // The handle goes back to the pool however the request ends.
    struct Lease {
        BlockingHttpSession& session;
        std::unique_ptr<Handle> handle;
        ~Lease() { session.return_handle(std::move(handle)); }
    } lease { *this, take_handle() };
    Handle* handle = lease.handle.get();
    CURL* easy = handle->easy;
    curl_easy_reset(easy);

    HttpReply reply;
    std::array<char, CURL_ERROR_SIZE> error_buffer {};
    SlistGuard header_list;
    header_list.list = build_header_list(headers);

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, _share->share);
    set_standard_options(easy);
    std::chrono::milliseconds timeout = _options.timeout;
    if (_options.timeout_of) {
        const std::chrono::milliseconds chosen = _options.timeout_of(method, url);
        if (chosen.count() > 0)
            timeout = chosen;
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &check_abort);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &_aborted);
    SendOnce send_once { easy };
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &refuse_second_send);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &send_once);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        if (method != "POST") {
            const std::string custom(method); // libcurl copies the text
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom.c_str());
        }
    }

    CURLcode code = CURLE_OK;
    curl_multi_add_handle(handle->multi, easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(handle->multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            code = CURLE_GOT_NOTHING;
            while (CURLMsg* msg = curl_multi_info_read(handle->multi, &left)) {
                if (msg->msg == CURLMSG_DONE)
                    code = msg->data.result;
            }
            break;
        }
        if (_aborted.load()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Woken at once by abort(); otherwise at most every 100 ms libcurl's own timers run.
        curl_multi_poll(handle->multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(handle->multi, easy);

    if (send_once.refused)
        throw HttpTransportError(
            "RemoteProtocolError", "the connection closed without a reply; the request is not sent again", true);
    if (code != CURLE_OK)
        throw_curl_error(easy, code, std::string(error_buffer.data()));
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t total_us = 0;
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total_us);
    reply.elapsed = std::chrono::duration<double>(static_cast<double>(total_us) / 1e6);
    return reply;
}

} // namespace corvane::platform
