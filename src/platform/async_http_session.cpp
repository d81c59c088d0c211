#include "platform/async_http_session.h"

#include "platform/curl_global.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <coroutine>

namespace corvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

CURLM* multi_of(void* p)
{
    return static_cast<CURLM*>(p);
}

// Resumes a suspended request on the next turn of the loop, never from inside libcurl or a notifier's signal:
// the resumed task may close or delete the session.
void resume_later(std::coroutine_handle<> handle)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(
        app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

struct AsyncHttpSession::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    HttpReply reply;
    char error_text[CURL_ERROR_SIZE] = {};

    Clock::time_point started;
    Clock::time_point last_activity; // the connection's establishment, then every byte of the reply
    bool connecting = false; // a new socket was opened for this transfer
    bool connected = false; // a connection was established (or reused) and the request goes out
    bool resendable = true;
    bool refused_resend = false;
    std::chrono::milliseconds io_timeout {}; // this request's waits
    QTimer watchdog;

    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    ~Transfer() { curl_slist_free_all(headers); }
};

struct AsyncHttpSession::SocketWatch {
    curl_socket_t fd;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct CurlCallbacks {
    static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void* socketp)
    {
        auto* self = static_cast<AsyncHttpSession*>(userp);
        auto* watch = static_cast<AsyncHttpSession::SocketWatch*>(socketp);
        if (what == CURL_POLL_REMOVE) {
            if (watch != nullptr) {
                curl_multi_assign(multi_of(self->_multi), fd, nullptr);
                self->drop_watch(watch);
            }
            return 0;
        }
        if (watch == nullptr) {
            watch = new AsyncHttpSession::SocketWatch { fd };
            self->_watches.push_back(watch);
            curl_multi_assign(multi_of(self->_multi), fd, watch);
        }
        auto want = [self, fd](QSocketNotifier*& notifier, QSocketNotifier::Type type, int event, bool on) {
            if (notifier == nullptr) {
                if (!on)
                    return;
                notifier = new QSocketNotifier(static_cast<qintptr>(fd), type, self);
                QObject::connect(notifier, &QSocketNotifier::activated, self,
                    [self, fd, event] { self->on_socket_ready(static_cast<qintptr>(fd), event); });
            }
            if (notifier->isEnabled() != on)
                notifier->setEnabled(on);
        };
        want(watch->read, QSocketNotifier::Read, CURL_CSELECT_IN, (what & CURL_POLL_IN) != 0);
        want(watch->write, QSocketNotifier::Write, CURL_CSELECT_OUT, (what & CURL_POLL_OUT) != 0);
        return 0;
    }

    static int on_timer(CURLM*, long timeout_ms, void* userp)
    {
        auto* self = static_cast<AsyncHttpSession*>(userp);
        if (timeout_ms < 0)
            self->_curl_timer.stop();
        else
            self->_curl_timer.start(static_cast<int>(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* userp)
    {
        auto* transfer = static_cast<AsyncHttpSession::Transfer*>(userp);
        transfer->reply.body.append(data, size * count);
        transfer->last_activity = Clock::now();
        return size * count;
    }

    static size_t on_header(char*, size_t size, size_t count, void* userp)
    {
        static_cast<AsyncHttpSession::Transfer*>(userp)->last_activity = Clock::now();
        return size * count;
    }

    static int on_sockopt(void* userp, curl_socket_t, curlsocktype)
    {
        static_cast<AsyncHttpSession::Transfer*>(userp)->connecting = true;
        return CURL_SOCKOPT_OK;
    }

    static int on_prereq(void* userp, char*, char*, int, int)
    {
        auto* transfer = static_cast<AsyncHttpSession::Transfer*>(userp);
        if (transfer->connected && !transfer->resendable && curl_request_bytes_sent(transfer->easy)) {
            // A second connection for the same transfer, after bytes of the request left on the first one:
            // libcurl is about to write it again, and the peer may already have it.
            transfer->refused_resend = true;
            return CURL_PREREQFUNC_ABORT;
        }
        transfer->connected = true;
        transfer->last_activity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }
};

namespace {

struct TransferAwaiter {
    std::shared_ptr<AsyncHttpSession::Transfer> transfer;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) noexcept;
    HttpReply await_resume();
};

} // namespace

bool TransferAwaiter::await_ready() const noexcept
{
    return transfer->done;
}
void TransferAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    transfer->waiter = handle;
}
HttpReply TransferAwaiter::await_resume()
{
    if (transfer->error)
        std::rethrow_exception(transfer->error);
    return std::move(transfer->reply);
}

AsyncHttpSession::AsyncHttpSession(AsyncHttpOptions options, QObject* parent)
    : QObject(parent)
    , _options(options)
{
    ensure_curl_global_init();
    CURLM* multi = curl_multi_init();
    _multi = multi;
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlCallbacks::on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, _options.max_connections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, _options.max_idle_connections);
    // HTTP/1.1 only: one request per connection at a time, no pipelining, no multiplexing.
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);

    _curl_timer.setSingleShot(true);
    _curl_timer.setTimerType(Qt::PreciseTimer);
    connect(&_curl_timer, &QTimer::timeout, this, &AsyncHttpSession::on_timeout);
}

AsyncHttpSession::~AsyncHttpSession()
{
    close();
    for (void* easy : _spare_easies)
        curl_easy_cleanup(static_cast<CURL*>(easy));
}

void* AsyncHttpSession::take_easy()
{
    if (!_spare_easies.empty()) {
        void* easy = _spare_easies.back();
        _spare_easies.pop_back();
        return easy;
    }
    return curl_easy_init();
}

void AsyncHttpSession::recycle_easy(void* easy)
{
    if (easy == nullptr)
        return;
    auto* handle = static_cast<CURL*>(easy);
    if (_multi != nullptr && _spare_easies.size() < static_cast<std::size_t>(_options.max_idle_connections)) {
        curl_easy_reset(handle);
        _spare_easies.push_back(handle);
    } else {
        curl_easy_cleanup(handle);
    }
}

QCoro::Task<HttpReply> AsyncHttpSession::request(HttpRequest request)
{
    if (_multi == nullptr)
        throw HttpSessionClosed();

    auto transfer = std::make_shared<Transfer>();
    Transfer* t = transfer.get();
    CURL* easy = static_cast<CURL*>(take_easy());
    if (easy == nullptr)
        throw HttpTransportError("TransportError", "libcurl could not create a transfer", false);
    t->easy = easy;
    t->body = std::move(request.body);
    t->resendable = request.resendable;
    t->io_timeout = _options.io_timeout;
    if (_options.io_timeout_of) {
        const std::chrono::milliseconds chosen = _options.io_timeout_of(request);
        if (chosen.count() > 0)
            t->io_timeout = chosen;
    }

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
    set_standard_options(easy);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Corvane/" CORVANE_VERSION);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_text);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlCallbacks::on_sockopt);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlCallbacks::on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, t);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.has_body || request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        }
    }

    t->headers = build_header_list(request.headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

    t->started = Clock::now();
    t->last_activity = t->started;
    t->watchdog.setSingleShot(true);
    t->watchdog.setTimerType(Qt::PreciseTimer);
    connect(&t->watchdog, &QTimer::timeout, this, [this, t] { on_watchdog(t); });
    t->watchdog.start(t->io_timeout);

    _transfers.emplace(t, transfer);
    CURLMcode added = curl_multi_add_handle(multi_of(_multi), easy);
    if (added != CURLM_OK) {
        _transfers.erase(t);
        t->watchdog.stop();
        t->easy = nullptr;
        curl_easy_cleanup(easy);
        throw HttpTransportError("TransportError", curl_multi_strerror(added), false);
    }

    // Nothing of `this` is touched after the transfer ends: the session may be gone by then.  The awaiter is a
    // named local because g++ 12 destroys a temporary awaiter twice.
    TransferAwaiter awaiter { std::move(transfer) };
    HttpReply reply = co_await awaiter;
    co_return reply;
}

void AsyncHttpSession::on_socket_ready(qintptr fd, int event)
{
    if (_multi == nullptr)
        return;
    int running = 0;
    curl_multi_socket_action(multi_of(_multi), static_cast<curl_socket_t>(fd), event, &running);
    drain_finished();
}

void AsyncHttpSession::on_timeout()
{
    if (_multi == nullptr)
        return;
    int running = 0;
    curl_multi_socket_action(multi_of(_multi), CURL_SOCKET_TIMEOUT, 0, &running);
    drain_finished();
}

void AsyncHttpSession::drain_finished()
{
    int left = 0;
    while (_multi != nullptr) {
        CURLMsg* message = curl_multi_info_read(multi_of(_multi), &left);
        if (message == nullptr)
            break;
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer != nullptr && _transfers.count(transfer) != 0)
            finish(transfer, message->data.result);
    }
}

void AsyncHttpSession::on_watchdog(Transfer* transfer)
{
    if (_transfers.count(transfer) == 0)
        return;
    const auto now = Clock::now();
    const auto io = transfer->io_timeout;
    Clock::time_point deadline;
    const char* kind = nullptr;
    if (transfer->connected) {
        deadline = transfer->last_activity + io;
        kind = "ReadTimeout";
    } else if (transfer->connecting) {
        // libcurl's connect time-out ends this phase; this is only a backstop.
        deadline = transfer->started + io + _options.connect_timeout;
        kind = "ConnectTimeout";
    } else {
        deadline = transfer->started + io;
        kind = "PoolTimeout";
    }
    if (now < deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        transfer->watchdog.start(std::max(left, std::chrono::milliseconds(1)));
        return;
    }
    const bool reached = curl_may_have_reached_peer(transfer->easy, CURLE_OPERATION_TIMEDOUT);
    std::string text = std::string("timed out after ") + std::to_string(io.count()) + " ms";
    fail(transfer, std::make_exception_ptr(HttpTimeoutError(kind, text, reached)));
}

void AsyncHttpSession::finish(Transfer* transfer, int curl_code)
{
    const auto code = static_cast<CURLcode>(curl_code);
    if (code == CURLE_OK) {
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->reply.status);
        transfer->reply.elapsed = Clock::now() - transfer->started;
        std::shared_ptr<Transfer> keep = _transfers.at(transfer);
        detach(transfer);
        keep->done = true;
        if (keep->waiter)
            resume_later(std::exchange(keep->waiter, {}));
        return;
    }
    if (transfer->refused_resend) {
        fail(transfer,
            std::make_exception_ptr(HttpTransportError(
                "RemoteProtocolError", "the connection closed without a reply; the request is not sent again", true)));
        return;
    }
    // Whatever comes out (even a failure to build the error) goes to the awaiter: this runs inside a notifier's
    // or a timer's slot, and a transfer left in the map would never resume its request.
    try {
        throw_curl_error(transfer->easy, code, transfer->error_text);
    } catch (...) {
        fail(transfer, std::current_exception());
    }
}

void AsyncHttpSession::fail(Transfer* transfer, std::exception_ptr error)
{
    std::shared_ptr<Transfer> keep = _transfers.at(transfer);
    detach(transfer);
    keep->error = std::move(error);
    keep->done = true;
    if (keep->waiter)
        resume_later(std::exchange(keep->waiter, {}));
}

void AsyncHttpSession::detach(Transfer* transfer)
{
    transfer->watchdog.stop();
    QObject::disconnect(&transfer->watchdog, nullptr, this, nullptr);
    CURL* easy = transfer->easy;
    transfer->easy = nullptr;
    if (_multi != nullptr && easy != nullptr)
        curl_multi_remove_handle(multi_of(_multi), easy);
    recycle_easy(easy);
    _transfers.erase(transfer);
}

void AsyncHttpSession::drop_watch(SocketWatch* watch)
{
    for (QSocketNotifier* notifier : { watch->read, watch->write }) {
        if (notifier == nullptr)
            continue;
        // This may run inside the notifier's own signal: disable now, delete later.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    _watches.erase(std::remove(_watches.begin(), _watches.end(), watch), _watches.end());
    delete watch;
}

void AsyncHttpSession::close()
{
    if (_multi == nullptr)
        return;
    std::vector<Transfer*> open;
    open.reserve(_transfers.size());
    for (const auto& entry : _transfers)
        open.push_back(entry.first);
    for (Transfer* transfer : open)
        fail(transfer, std::make_exception_ptr(HttpSessionClosed()));

    CURLM* multi = multi_of(_multi);
    curl_multi_cleanup(multi);
    _multi = nullptr;
    _curl_timer.stop();
    while (!_watches.empty())
        drop_watch(_watches.back());
    for (void* easy : _spare_easies)
        curl_easy_cleanup(static_cast<CURL*>(easy));
    _spare_easies.clear();
}

} // namespace corvane::platform
