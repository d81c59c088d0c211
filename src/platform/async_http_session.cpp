#include "platform/async_http_session.h"

#include <QBasicTimer>
#include <QSocketNotifier>
#include <QTimerEvent>

#include "platform/curl_global.h"
#include "platform/curl_private.h"
#include "utils/last_resort.h"
#include "utils/resume_later.h"

#include <algorithm>
#include <coroutine>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace corvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

CURLM* multi_of(void* p)
{
    return static_cast<CURLM*>(p);
}

} // namespace

// What one request shares with its awaiter, which may resume after the session is gone.
struct AsyncHttpSession::Transfer {
    curl_slist* headers = nullptr;
    std::string body;
    HttpReply reply;

    Clock::time_point started;
    Clock::time_point last_activity; // the connection's establishment, then every byte of the reply
    bool connecting = false; // a new socket was opened for this transfer
    bool connected = false; // a connection was established (or reused) and the request goes out
    bool resendable = true;
    bool refused_resend = false;
    std::chrono::milliseconds io_timeout {}; // this request's waits

    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    ~Transfer() { curl_slist_free_all(headers); }
};

// An easy handle with what stays set on it from one transfer to the next: the standard options, the callbacks
// and their data, the connect time-out.  A transfer sets only its URL, its headers, and its method and body
// where they differ from the handle's last ones.
struct AsyncHttpSession::Handle {
    CURL* easy = nullptr;
    std::shared_ptr<Transfer> transfer; // the one it carries now
    bool posting = false; // set up for a request with a body
    std::string custom_method; // CURLOPT_CUSTOMREQUEST as set, empty for none
    char error_text[CURL_ERROR_SIZE] = {};
    QBasicTimer watchdog;

    ~Handle() { curl_easy_cleanup(easy); }
};

struct AsyncHttpSession::SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    bool idle = false; // libcurl watches it for no transfer now
    // A connection's socket, opened and closed through us; libcurl's others (a name look-up's wake-up socket)
    // it closes itself once they are removed from watching.
    bool connection = false;
};

struct CurlCallbacks {
    // Nothing may unwind through libcurl: a failure here fails the transfers on the socket.
    static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void* socketp) noexcept
    {
        try {
            watch_socket(
                static_cast<AsyncHttpSession*>(userp), fd, what, static_cast<AsyncHttpSession::SocketWatch*>(socketp));
            return 0;
        } catch (...) {
            report_unhandled("async HTTP session: watching a socket");
            return -1;
        }
    }

    static void watch_socket(AsyncHttpSession* self, curl_socket_t fd, int what, AsyncHttpSession::SocketWatch* watch)
    {
        if (what == CURL_POLL_REMOVE) {
            if (watch == nullptr)
                return;
            if (!watch->connection) {
                self->forget_socket(static_cast<qintptr>(fd));
                return;
            }
            // The connection goes back to the pool (or is about to close).  Its read notifier stays on for the
            // next transfer on it (each switch costs the event loop a change of its poll set); should anything
            // arrive meanwhile (the peer closing it), on_socket_ready turns it off.
            watch->idle = true;
            if (watch->write != nullptr && watch->write->isEnabled())
                watch->write->setEnabled(false);
            return;
        }
        if (watch == nullptr) {
            watch = self->watch_for(static_cast<qintptr>(fd));
            curl_multi_assign(multi_of(self->_multi), fd, watch);
        }
        watch->idle = false;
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
    }

    static curl_socket_t on_open_socket(void* clientp, curlsocktype, curl_sockaddr* address) noexcept
    {
        const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd == CURL_SOCKET_BAD)
            return fd;
        try {
            static_cast<AsyncHttpSession*>(clientp)->watch_for(static_cast<qintptr>(fd))->connection = true;
        } catch (...) {
            report_unhandled("async HTTP session: opening a socket");
#ifdef _WIN32
            closesocket(fd);
#else
            ::close(fd);
#endif
            return CURL_SOCKET_BAD;
        }
        return fd;
    }

    static int on_close_socket(void* clientp, curl_socket_t fd) noexcept
    {
        try {
            static_cast<AsyncHttpSession*>(clientp)->forget_socket(static_cast<qintptr>(fd));
        } catch (...) {
            report_unhandled("async HTTP session: closing a socket");
        }
#ifdef _WIN32
        return closesocket(fd);
#else
        return ::close(fd);
#endif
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

    // A body that cannot be kept (out of memory) fails its transfer as a write error.
    static size_t on_body(char* data, size_t size, size_t count, void* userp) noexcept
    {
        AsyncHttpSession::Transfer* transfer = static_cast<AsyncHttpSession::Handle*>(userp)->transfer.get();
        try {
            transfer->reply.body.append(data, size * count);
        } catch (...) {
            return 0;
        }
        transfer->last_activity = Clock::now();
        return size * count;
    }

    static size_t on_header(char*, size_t size, size_t count, void* userp)
    {
        static_cast<AsyncHttpSession::Handle*>(userp)->transfer->last_activity = Clock::now();
        return size * count;
    }

    static int on_sockopt(void* userp, curl_socket_t, curlsocktype)
    {
        static_cast<AsyncHttpSession::Handle*>(userp)->transfer->connecting = true;
        return CURL_SOCKOPT_OK;
    }

    static int on_prereq(void* userp, char*, char*, int, int)
    {
        auto* handle = static_cast<AsyncHttpSession::Handle*>(userp);
        AsyncHttpSession::Transfer* transfer = handle->transfer.get();
        if (transfer->connected && !transfer->resendable && curl_request_bytes_sent(handle->easy)) {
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
}

std::unique_ptr<AsyncHttpSession::Handle> AsyncHttpSession::take_handle()
{
    if (!_idle.empty()) {
        std::unique_ptr<Handle> handle = std::move(_idle.back());
        _idle.pop_back();
        return handle;
    }
    auto handle = std::make_unique<Handle>();
    CURL* easy = curl_easy_init();
    if (easy == nullptr)
        return nullptr;
    handle->easy = easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, handle.get());
    set_standard_options(easy);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Corvane/" CORVANE_VERSION);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->error_text);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, handle.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, handle.get());
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlCallbacks::on_sockopt);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, handle.get());
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlCallbacks::on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, handle.get());
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlCallbacks::on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlCallbacks::on_close_socket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    return handle;
}

AsyncHttpSession::SocketWatch* AsyncHttpSession::watch_for(qintptr fd)
{
    std::unique_ptr<SocketWatch>& watch = _watches[fd];
    if (!watch)
        watch = std::make_unique<SocketWatch>();
    return watch.get();
}

void AsyncHttpSession::forget_socket(qintptr fd)
{
    const auto found = _watches.find(fd);
    if (found == _watches.end())
        return;
    for (QSocketNotifier* notifier : { found->second->read, found->second->write }) {
        if (notifier == nullptr)
            continue;
        // This may run inside the notifier's own signal: disable now, delete later.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    _watches.erase(found);
}

QCoro::Task<HttpReply> AsyncHttpSession::request(HttpRequest request)
{
    if (_multi == nullptr)
        throw HttpSessionClosed();

    std::unique_ptr<Handle> owned = take_handle();
    if (!owned)
        throw HttpTransportError("TransportError", "libcurl could not create a transfer", false);
    Handle* handle = owned.get();
    CURL* easy = handle->easy;

    auto transfer = std::make_shared<Transfer>();
    Transfer* t = transfer.get();
    t->io_timeout = _options.io_timeout;
    if (_options.io_timeout_of) {
        const std::chrono::milliseconds chosen = _options.io_timeout_of(request);
        if (chosen.count() > 0)
            t->io_timeout = chosen;
    }
    t->body = std::move(request.body);
    t->resendable = request.resendable;

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    const bool with_body = request.method != "GET" && (request.has_body || request.method == "POST");
    if (with_body) {
        if (!handle->posting)
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    } else if (handle->posting) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    handle->posting = with_body;
    const std::string custom = request.method == "GET" || request.method == "POST" ? std::string() : request.method;
    if (custom != handle->custom_method) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom.empty() ? nullptr : custom.c_str()); // copied
        handle->custom_method = custom;
    }
    t->headers = build_header_list(request.headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

    t->started = Clock::now();
    t->last_activity = t->started;
    handle->transfer = transfer;
    handle->watchdog.start(static_cast<int>(t->io_timeout.count()), Qt::PreciseTimer, this);
    _in_flight.emplace(handle, std::move(owned));
    CURLMcode added = curl_multi_add_handle(multi_of(_multi), easy);
    if (added != CURLM_OK) {
        handle->watchdog.stop();
        handle->transfer.reset();
        _in_flight.erase(handle);
        throw HttpTransportError("TransportError", curl_multi_strerror(added), false);
    }
    // Started now rather than on the next turn of the loop (libcurl asks for a time-out of zero): on a kept-alive
    // connection the request goes out at once.  An end already reached here (a refused connection) resumes
    // nothing: the awaiter below finds the transfer done.
    int running = 0;
    curl_multi_socket_action(multi_of(_multi), CURL_SOCKET_TIMEOUT, 0, &running);
    drain_finished();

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
    const auto found = _watches.find(fd);
    if (found != _watches.end() && found->second->idle) {
        // A pooled connection with no transfer: libcurl finds out what happened when it next uses it.
        if (found->second->read != nullptr)
            found->second->read->setEnabled(false);
        return;
    }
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
        Handle* handle = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &handle);
        if (handle != nullptr && _in_flight.count(handle) != 0)
            finish(handle, message->data.result);
    }
}

void AsyncHttpSession::timerEvent(QTimerEvent* event)
{
    const auto found = std::find_if(_in_flight.begin(), _in_flight.end(),
        [event](const auto& entry) { return entry.first->watchdog.timerId() == event->timerId(); });
    if (found == _in_flight.end()) {
        QObject::timerEvent(event);
        return;
    }
    on_watchdog(found->first);
}

void AsyncHttpSession::on_watchdog(Handle* handle)
{
    Transfer* transfer = handle->transfer.get();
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
        handle->watchdog.start(static_cast<int>(std::max<long long>(left.count(), 1)), Qt::PreciseTimer, this);
        return;
    }
    const bool reached = curl_may_have_reached_peer(handle->easy, CURLE_OPERATION_TIMEDOUT);
    std::string text = std::string("timed out after ") + std::to_string(io.count()) + " ms";
    fail(handle, std::make_exception_ptr(HttpTimeoutError(kind, text, reached)));
}

void AsyncHttpSession::finish(Handle* handle, int curl_code)
{
    const auto code = static_cast<CURLcode>(curl_code);
    if (code == CURLE_OK) {
        std::shared_ptr<Transfer> keep = handle->transfer;
        curl_easy_getinfo(handle->easy, CURLINFO_RESPONSE_CODE, &keep->reply.status);
        keep->reply.elapsed = Clock::now() - keep->started;
        detach(handle);
        keep->done = true;
        if (keep->waiter)
            resume_later(std::exchange(keep->waiter, {}));
        return;
    }
    if (handle->transfer->refused_resend) {
        fail(handle,
            std::make_exception_ptr(HttpTransportError(
                "RemoteProtocolError", "the connection closed without a reply; the request is not sent again", true)));
        return;
    }
    // Whatever comes out (even a failure to build the error) goes to the awaiter: this runs inside a notifier's
    // or a timer's slot, and a transfer left in flight would never resume its request.
    try {
        throw_curl_error(handle->easy, code, handle->error_text);
    } catch (...) {
        fail(handle, std::current_exception());
    }
}

void AsyncHttpSession::fail(Handle* handle, std::exception_ptr error)
{
    std::shared_ptr<Transfer> keep = handle->transfer;
    detach(handle);
    keep->error = std::move(error);
    keep->done = true;
    if (keep->waiter)
        resume_later(std::exchange(keep->waiter, {}));
}

void AsyncHttpSession::detach(Handle* handle)
{
    handle->watchdog.stop();
    if (_multi != nullptr)
        curl_multi_remove_handle(multi_of(_multi), handle->easy);
    handle->transfer.reset();
    const auto found = _in_flight.find(handle);
    std::unique_ptr<Handle> owned = std::move(found->second);
    _in_flight.erase(found);
    // A burst of requests leaves more handles than the pool keeps connections for: those go.
    if (_multi != nullptr && _idle.size() < static_cast<std::size_t>(_options.max_idle_connections))
        _idle.push_back(std::move(owned));
}

void AsyncHttpSession::close()
{
    if (_multi == nullptr)
        return;
    std::vector<Handle*> open;
    open.reserve(_in_flight.size());
    for (const auto& entry : _in_flight)
        open.push_back(entry.first);
    for (Handle* handle : open)
        fail(handle, std::make_exception_ptr(HttpSessionClosed()));

    // Closes the pooled connections (their sockets go through on_close_socket).
    curl_multi_cleanup(multi_of(_multi));
    _multi = nullptr;
    _curl_timer.stop();
    while (!_watches.empty())
        forget_socket(_watches.begin()->first);
    _idle.clear();
}

} // namespace corvane::platform
