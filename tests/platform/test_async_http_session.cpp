#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <httplib.h>
#include <zlib.h>
#include <zstd.h>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/async_http_session.h"
#include "support/keep_alive_server.h"
#include "support/rest_fixture.h"

using namespace corvane;
using namespace corvane::platform;
using namespace std::chrono_literals;

namespace {

std::string gzip_text(const std::string& text)
{
    z_stream zs {};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string zstd_text(const std::string& text)
{
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

// A loopback HTTP server on its own thread.  Handlers can be held until released, so that a test controls
// exactly when (or whether) a reply comes.
class LocalServer {
public:
    LocalServer()
    {
        _server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        _server.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
        _server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
        _server.Put("/echo", [this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
        _server.Get("/encoded", [](const httplib::Request& req, httplib::Response& res) {
            const std::string text = R"({"code":"0","data":[{"ordId":"12345"}]})";
            const std::string encoding = req.get_param_value("as");
            std::string body = text;
            if (encoding == "gzip")
                body = gzip_text(text);
            else if (encoding == "zstd")
                body = zstd_text(text);
            else if (encoding == "broken-zstd")
                body = "definitely not zstd";
            if (!encoding.empty())
                res.set_header("Content-Encoding", encoding == "broken-zstd" ? "zstd" : encoding.c_str());
            res.set_content(body, "application/json");
        });
        _server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) { hold(res); });
        _server.Post("/hold", [this](const httplib::Request&, httplib::Response& res) { hold(res); });
        // Keeps the reply alive with a byte every 50 ms until released.
        _server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            count_held();
            res.set_chunked_content_provider("application/octet-stream", // a type the server does not compress
                [this](size_t, httplib::DataSink& sink) {
                    {
                        std::unique_lock lock(_mutex);
                        if (_cv.wait_for(lock, 50ms, [this] { return _released; })) {
                            sink.done();
                            return true;
                        }
                    }
                    return sink.write(".", 1);
                });
        });
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~LocalServer()
    {
        release();
        _server.stop();
        _thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    void release()
    {
        std::lock_guard lock(_mutex);
        _released = true;
        _cv.notify_all();
    }

    int port = 0;
    std::atomic<int> held { 0 };
    std::atomic<int> most_held { 0 };

    struct Seen {
        std::string method, target, body, content_type, expect, custom, accept_encoding;
        int remote_port = 0;
    };
    std::vector<Seen> seen()
    {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    void record(const httplib::Request& req, httplib::Response& res)
    {
        Seen s;
        s.method = req.method;
        s.target = req.target;
        s.body = req.body;
        s.content_type = req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>";
        s.expect = req.get_header_value("Expect");
        s.custom = req.get_header_value("X-Custom");
        s.accept_encoding = req.get_header_value("Accept-Encoding");
        s.remote_port = req.remote_port;
        {
            std::lock_guard lock(_mutex);
            _seen.push_back(s);
        }
        res.status = req.get_param_value("status").empty() ? 200 : std::stoi(req.get_param_value("status"));
        res.set_content(R"({"code":"0"})", "application/json");
    }

    void count_held()
    {
        const int now = ++held;
        int prev = most_held.load();
        while (prev < now && !most_held.compare_exchange_weak(prev, now)) { }
    }

    void hold(httplib::Response& res)
    {
        count_held();
        std::unique_lock lock(_mutex);
        _cv.wait(lock, [this] { return _released; });
        res.set_content("released", "text/plain");
    }

    httplib::Server _server;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _released = false;
    std::vector<Seen> _seen;
};

// Every request gets the session's ordinary waits (seconds: the machine may be busy), except a request whose URL
// carries "wait=short": the tests stall those on purpose, and they wait only 300 ms for the peer.
AsyncHttpOptions test_options()
{
    AsyncHttpOptions options;
    options.io_timeout_of
        = [](const HttpRequest& request) { return request.url.find("wait=short") != std::string::npos ? 300ms : 0ms; };
    return options;
}

struct Outcome {
    bool ok = false;
    HttpReply reply;
    std::string error_type; // "timeout", "transport", "closed", "other" (with its text in kind)
    std::string kind;
    bool may_have_reached_peer = false;
};

// A plain function, not a lambda with captures: the coroutine frame must not refer to a lambda object.
QCoro::Task<Outcome> run_request(AsyncHttpSession* session, HttpRequest request)
{
    Outcome outcome;
    try {
        outcome.reply = co_await session->request(std::move(request));
        outcome.ok = true;
    } catch (const HttpTimeoutError& e) {
        outcome.error_type = "timeout";
        outcome.kind = e.kind();
        outcome.may_have_reached_peer = e.may_have_reached_peer();
    } catch (const HttpTransportError& e) {
        outcome.error_type = "transport";
        outcome.kind = e.kind();
        outcome.may_have_reached_peer = e.may_have_reached_peer();
    } catch (const HttpSessionClosed&) {
        outcome.error_type = "closed";
    } catch (const std::exception& e) {
        outcome.error_type = "other";
        outcome.kind = e.what();
    }
    co_return outcome;
}

HttpRequest get(const std::string& url)
{
    return HttpRequest { "GET", url, {}, {}, false };
}

} // namespace

class TestAsyncHttpSession : public QObject {
    Q_OBJECT
private:
    // A reply that trickles for longer than its wait for the peer.  It is sent first and checked last, so that
    // it trickles while the other cases run instead of holding up the program for its seconds.
    static constexpr auto trickle_wait = 5000ms;
    std::unique_ptr<LocalServer> _trickle_server;
    std::unique_ptr<AsyncHttpSession> _trickle_session;
    std::optional<QCoro::Task<Outcome>> _trickled;

private slots:
    void initTestCase()
    {
        _trickle_server = std::make_unique<LocalServer>();
        AsyncHttpOptions options;
        options.io_timeout = trickle_wait;
        _trickle_session = std::make_unique<AsyncHttpSession>(options);
        _trickled.emplace(run_request(_trickle_session.get(), get(_trickle_server->url("/trickle"))));
        // Precise: a timer of seconds is coarse by default and may fire up to 5 % early, before the wait has passed.
        QTimer::singleShot(
            trickle_wait + 200ms, Qt::PreciseTimer, _trickle_session.get(), [this] { _trickle_server->release(); });
    }

    void sends_method_target_headers_and_body()
    {
        LocalServer server;
        AsyncHttpSession session(test_options());

        HttpRequest post { "POST", server.url("/echo?instId=BTC-USDT-SWAP&status=401"),
            { { "Content-Type", "application/json" }, { "X-Custom", "one" } }, R"({"instId":"BTC-USDT-SWAP"})", true };
        Outcome posted = QCoro::waitFor(run_request(&session, post));
        QVERIFY(posted.ok);
        QCOMPARE(posted.reply.status, 401L); // a reply is a reply, whatever its status
        QCOMPARE(posted.reply.body, std::string(R"({"code":"0"})"));
        QVERIFY(posted.reply.elapsed > 0s);

        Outcome got = QCoro::waitFor(run_request(&session, get(server.url("/echo"))));
        QVERIFY(got.ok);
        HttpRequest bare_post { "POST", server.url("/echo"), {}, {}, false };
        QVERIFY(QCoro::waitFor(run_request(&session, bare_post)).ok);
        // One handle carries them all, and each transfer sets only what differs from the one before: every
        // request still goes out as itself.
        HttpRequest put { "PUT", server.url("/echo"), {}, "put body", true };
        QVERIFY(QCoro::waitFor(run_request(&session, put)).ok);
        QVERIFY(QCoro::waitFor(run_request(&session, get(server.url("/echo?again")))).ok);
        HttpRequest last_post { "POST", server.url("/echo"), {}, "post body", true };
        QVERIFY(QCoro::waitFor(run_request(&session, last_post)).ok);

        const auto seen = server.seen();
        QCOMPARE(seen.size(), std::size_t(6));
        QCOMPARE(seen[3].method + " " + seen[3].body, std::string("PUT put body"));
        QCOMPARE(seen[4].method + " " + seen[4].target + " " + seen[4].body, std::string("GET /echo?again "));
        QCOMPARE(seen[5].method + " " + seen[5].body, std::string("POST post body"));
        QCOMPARE(seen[0].method, std::string("POST"));
        QCOMPARE(seen[0].target, std::string("/echo?instId=BTC-USDT-SWAP&status=401"));
        QCOMPARE(seen[0].body, std::string(R"({"instId":"BTC-USDT-SWAP"})"));
        QCOMPARE(seen[0].content_type, std::string("application/json"));
        QCOMPARE(seen[0].custom, std::string("one"));
        QCOMPARE(seen[0].expect, std::string());
        QVERIFY(seen[0].accept_encoding.find("zstd") != std::string::npos);
        QVERIFY(seen[0].accept_encoding.find("gzip") != std::string::npos);
        QCOMPARE(seen[1].method, std::string("GET"));
        QCOMPARE(seen[1].content_type, std::string("<none>"));
        QCOMPARE(seen[2].body, std::string());
        QCOMPARE(seen[2].content_type, std::string("<none>")); // no form type made up for a bare POST
        // Kept alive: the three requests went over one connection.
        QCOMPARE(seen[1].remote_port, seen[0].remote_port);
        QCOMPARE(seen[2].remote_port, seen[0].remote_port);
    }

    // A host name is looked up on a helper thread whose wake-up socket libcurl reports for watching and closes
    // itself: only connections stay watched, and no notifier is left on a closed socket.
    void name_lookups_leave_no_watch_behind()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
        AsyncHttpSession session(test_options());
        const auto no_notifier_on_a_closed_socket = [&session] {
            std::set<qintptr> watched;
            for (const QSocketNotifier* notifier : session.findChildren<QSocketNotifier*>()) {
                if (!notifier->isEnabled())
                    continue;
                if (fcntl(static_cast<int>(notifier->socket()), F_GETFD) == -1)
                    return std::optional<std::set<qintptr>>();
                watched.insert(notifier->socket());
            }
            return std::optional<std::set<qintptr>>(watched);
        };

        // A name that cannot be found: its look-up's socket is gone with it, and nothing watches it any more.
        const Outcome missing = QCoro::waitFor(run_request(&session, get("http://no-such-host.invalid:1/")));
        QVERIFY(!missing.ok);
        QTest::qWait(50); // a notifier on a closed socket is found at the loop's next poll
        const auto after_missing = no_notifier_on_a_closed_socket();
        QVERIFY2(after_missing, "a notifier on a closed socket");
        QVERIFY(after_missing->empty());

        // A name that is found (this machine's own, where it stands for 127.0.0.1): the connection alone stays.
        char name[256] = {};
        addrinfo hints {};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        bool loopback = false;
        if (gethostname(name, sizeof name - 1) == 0 && getaddrinfo(name, nullptr, &hints, &found) == 0) {
            for (addrinfo* a = found; a != nullptr; a = a->ai_next)
                loopback
                    = loopback || reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
            freeaddrinfo(found);
        }
        if (!loopback)
            QSKIP("the host name does not stand for 127.0.0.1 here");
        LocalServer server;
        std::string url = server.url("/echo");
        url.replace(url.find("127.0.0.1"), 9, name);
        for (int i = 0; i < 3; ++i) {
            const Outcome got = QCoro::waitFor(run_request(&session, get(url)));
            QVERIFY2(got.ok, got.kind.c_str());
        }
        QTest::qWait(50);
        const auto after_found = no_notifier_on_a_closed_socket();
        QVERIFY2(after_found, "a notifier on a closed socket");
        QCOMPARE(after_found->size(), std::size_t(1)); // the one kept-alive connection
        QCOMPARE(server.seen().size(), std::size_t(3));
        QCOMPARE(server.seen()[2].remote_port, server.seen()[0].remote_port);
    }

    void decodes_compressed_replies_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("ok");
        QTest::newRow("identity") << "" << true;
        QTest::newRow("gzip") << "gzip" << true;
        QTest::newRow("zstd") << "zstd" << true;
        QTest::newRow("undecodable") << "broken-zstd" << false;
    }
    void decodes_compressed_replies()
    {
        QFETCH(QString, encoding);
        QFETCH(bool, ok);
        LocalServer server;
        AsyncHttpSession session(test_options());
        Outcome outcome
            = QCoro::waitFor(run_request(&session, get(server.url("/encoded?as=" + encoding.toStdString()))));
        QCOMPARE(outcome.ok, ok);
        if (ok) {
            QCOMPARE(outcome.reply.body, std::string(R"({"code":"0","data":[{"ordId":"12345"}]})"));
        } else {
            QCOMPARE(outcome.error_type, std::string("transport"));
            QCOMPARE(outcome.kind, std::string("DecodingError"));
        }
    }

    // What ends an attempt, and whether the peer may have seen the request: the flag that decides whether an
    // order may be sent again.
    void failures_carry_kind_and_reach_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused_port");
        QTest::addColumn<QString>("error_type");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reached");
        QTest::newRow("stalled GET") << "GET"
                                     << "/hold?wait=short" << false << "timeout"
                                     << "ReadTimeout" << true;
        QTest::newRow("stalled POST") << "POST"
                                      << "/hold?wait=short" << false << "timeout"
                                      << "ReadTimeout" << true;
        QTest::newRow("refused port") << "POST"
                                      << "/echo" << true << "transport"
                                      << "ConnectError" << false;
    }
    void failures_carry_kind_and_reach()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, refused_port);
        QFETCH(QString, error_type);
        QFETCH(QString, kind);
        QFETCH(bool, reached);

        LocalServer server;
        std::string url = server.url(path.toStdString());
        if (refused_port)
            url = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + path.toStdString();
        AsyncHttpSession session(test_options());
        HttpRequest request { method.toStdString(), url, { { "Content-Type", "application/json" } }, "{}", true };

        // The loop keeps turning while the request is out.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(10);
        Outcome outcome = QCoro::waitFor(run_request(&session, request));
        ticker.stop();

        QVERIFY(!outcome.ok);
        QCOMPARE(QString::fromStdString(outcome.error_type), error_type);
        QCOMPARE(QString::fromStdString(outcome.kind), kind);
        QCOMPARE(outcome.may_have_reached_peer, reached);
        if (!refused_port)
            QVERIFY(turns > 0);
        QCOMPARE(session.in_flight(), std::size_t(0));
    }

    // With every connection busy, a request waits for the pool; when that wait times out it never left.
    void pool_limit_queues_and_times_out_unsent()
    {
        LocalServer server;
        AsyncHttpOptions options = test_options();
        options.max_connections = 2;
        AsyncHttpSession session(options);
        // Warm the session so that every later transfer runs on a recycled handle: what an earlier request sent
        // must not count for a request that never left.
        {
            auto a = run_request(&session, get(server.url("/echo")));
            auto b = run_request(&session, get(server.url("/echo")));
            auto c = run_request(&session, get(server.url("/echo")));
            QVERIFY(
                QCoro::waitFor(std::move(a)).ok && QCoro::waitFor(std::move(b)).ok && QCoro::waitFor(std::move(c)).ok);
        }

        auto first = run_request(&session, get(server.url("/hold")));
        auto second = run_request(&session, get(server.url("/hold")));
        auto third = run_request(&session, get(server.url("/echo?wait=short")));
        QTRY_COMPARE(server.held.load(), 2);
        QTest::qWait(100);
        QCOMPARE(server.most_held.load(), 2); // the third waits for a connection

        Outcome queued = QCoro::waitFor(std::move(third));
        QCOMPARE(queued.error_type, std::string("timeout"));
        QCOMPARE(queued.kind, std::string("PoolTimeout"));
        QVERIFY(!queued.may_have_reached_peer);
        server.release();
        Outcome held = QCoro::waitFor(std::move(first));
        QVERIFY2(held.ok, (held.error_type + " " + held.kind).c_str());
        QCOMPARE(held.reply.body, std::string("released"));
        QVERIFY(QCoro::waitFor(std::move(second)).ok);
        QCOMPARE(server.seen().size(), std::size_t(3)); // the queued request never went out
    }

    // An order over a kept-alive connection that the peer ended the hard way (RST).  Reset while idle: libcurl's
    // write fails before a byte leaves, and the order goes out once, on a new connection.  Reset after reading
    // the order: it may have arrived, and it is not written again.
    void order_on_a_reset_connection_data()
    {
        QTest::addColumn<bool>("while_idle");
        QTest::newRow("reset while idle: sent on a new connection") << true;
        QTest::newRow("reset after reading: not sent again") << false;
    }
    void order_on_a_reset_connection()
    {
        QFETCH(bool, while_idle);
        test::KeepAliveServer server;
        AsyncHttpSession session(test_options());
        QVERIFY(QCoro::waitFor(run_request(&session, get(server.url("/api/v5/market/ticker")))).ok);
        if (while_idle)
            server.reset_idle_connections();
        else
            server.reset_after_next_request();

        HttpRequest order { "POST", server.url("/api/v5/trade/order"), { { "Content-Type", "application/json" } },
            R"({"instId":"BTC-USDT-SWAP"})", true, false };
        Outcome outcome = QCoro::waitFor(run_request(&session, order));
        const auto seen = server.seen();
        QCOMPARE(seen.size(), std::size_t(2)); // the warming read and the order, once
        QCOMPARE(seen[1].method, std::string("POST"));
        QCOMPARE(seen[1].body, std::string(R"({"instId":"BTC-USDT-SWAP"})"));
        if (while_idle) {
            QVERIFY2(outcome.ok, (outcome.error_type + " " + outcome.kind).c_str());
            QCOMPARE(outcome.reply.status, 200L);
            QCOMPARE(seen[1].connection, 2);
        } else {
            QCOMPARE(outcome.error_type, std::string("transport"));
            QVERIFY(outcome.may_have_reached_peer);
        }
    }

    void close_aborts_requests_in_flight()
    {
        LocalServer server;
        auto session = std::make_unique<AsyncHttpSession>(test_options());
        auto held = run_request(session.get(), get(server.url("/hold")));
        QTRY_COMPARE(server.held.load(), 1);
        session->close();
        QVERIFY(session->is_closed());
        QCOMPARE(session->in_flight(), std::size_t(0));
        session->close(); // twice is harmless
        Outcome aborted = QCoro::waitFor(std::move(held));
        QCOMPARE(aborted.error_type, std::string("closed"));
        Outcome after = QCoro::waitFor(run_request(session.get(), get(server.url("/echo"))));
        QCOMPARE(after.error_type, std::string("closed"));

        // Destroying a session with a request in flight resumes its awaiter too, after the session is gone.
        auto other = std::make_unique<AsyncHttpSession>(test_options());
        auto orphan = run_request(other.get(), get(server.url("/hold")));
        QTRY_COMPARE(server.held.load(), 2);
        other.reset();
        QCOMPARE(QCoro::waitFor(std::move(orphan)).error_type, std::string("closed"));
    }

    // The wait for the peer bounds each wait, not the whole reply: the reply that trickled for longer than its
    // wait comes whole.
    void time_out_bounds_each_wait()
    {
        QVERIFY(_trickled);
        Outcome trickled = QCoro::waitFor(std::move(*_trickled));
        _trickled.reset();
        QVERIFY2(trickled.ok, (trickled.error_type + " " + trickled.kind).c_str());
        QVERIFY(trickled.reply.body.size() > 10);
        QVERIFY(trickled.reply.elapsed > trickle_wait);
    }

    void cleanupTestCase()
    {
        // When the check above did not run (a chosen case alone), the released reply still ends here.
        _trickle_server->release();
        if (_trickled)
            QCoro::waitFor(std::move(*_trickled));
        _trickled.reset();
        _trickle_session.reset();
        _trickle_server.reset();
    }
};

QTEST_GUILESS_MAIN(TestAsyncHttpSession)
#include "test_async_http_session.moc"
