/*
 * Tests the blocking HTTP session over real loopback connections: signing, time-outs, connection
 * reuse, decoding, aborting, and what an error says about whether the request may have reached the
 * peer. Before a test function or data row runs, init() starts a fresh fake exchange; the test
 * then sends through a session of its own and compares what the caller got with what the server
 * recorded. A stall, drop or reset is armed on the server before the request that is to meet it.
 * Two cases need closer control of the socket and bring their own server instead. Worker threads
 * are joined before their results are read.
 */
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <zlib.h>

#include "api/okx_signing.h"
#include "platform/blocking_http_session.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"
#include "support/keep_alive_server.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::BlockingHttpSession;
using platform::HttpReply;

namespace {

// Compresses in a single deflate() call with no loop for more output, so the buffer must hold the
// whole result from the start. compressBound() allows for zlib's own short wrapper; the extra 32
// bytes cover the longer gzip header and trailer.
std::string gzip(const std::string& text)
{
    z_stream stream {};
    // 15 is the largest window (32 KiB), and adding 16 makes zlib write a gzip wrapper instead of
    // its own, which is what "Content-Encoding: gzip" promises.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from its upper bound to the bytes written; the zero fill would otherwise
    // follow the gzip trailer as garbage.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Runs a request that should succeed into `reply`; what it throws fails the test instead of ending the test
// program.
#define REPLY_OR_FAIL(reply, request)                                                                                  \
    HttpReply reply;                                                                                                   \
    try {                                                                                                              \
        reply = (request);                                                                                             \
    } catch (const std::exception& e) {                                                                                \
        QFAIL(e.what());                                                                                               \
    }

} // namespace

class TestBlockingHttpSession : public QObject {
    Q_OBJECT
private:
    // Replaced for each test function and each data row, so that recorded requests, request counts
    // and armed faults do not carry over.
    std::unique_ptr<test::FakeOkx> _fake;

    // Takes everything but the secret from the fake's own credentials. With a wrong secret the key
    // and passphrase still match, so the signature is what the exchange refuses.
    api::SigningKeys keys(const std::string& secret) const
    {
        const auto& c = _fake->credentials();
        return { c.api_key, secret, c.passphrase, true, {} };
    }

    // Sends one signed request the way every exchange client does: the query built once, signed and sent.
    HttpReply send_signed(BlockingHttpSession& session, const std::string& method, const std::string& path,
        const api::QueryParams& params, const std::string& body, const std::string& secret)
    {
        // This one string goes both into the signature and into the URL. If the query were escaped
        // again for sending, a space or '&' could be written differently and the signature would
        // no longer match the request.
        const std::string request_path = api::request_path_with_query(path, params);
        const auto headers
            = api::signed_headers(keys(secret), method, request_path, body, api::system_utc_now, { false });
        return session.request(method, _fake->base_url() + request_path, headers, body);
    }

private slots:
    // Qt Test runs this once before the other functions, so libcurl's global set-up is finished
    // before a test starts threads of its own.
    void initTestCase() { platform::ensure_curl_global_init(); }
    void init()
    {
        _fake = std::make_unique<test::FakeOkx>();
        _fake->start();
    }
    // Runs after a failed test too. The test's local session is already destroyed by then, so no
    // client is left when the fake goes.
    void cleanup() { _fake.reset(); }

    void signed_request_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<api::QueryParams>("params");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("right_secret");
        QTest::newRow("GET with query") << "GET"
                                        << "/api/v5/account/balance" << api::QueryParams { { "ccy", "USDT" } } << ""
                                        << true;
        QTest::newRow("POST with body") << "POST"
                                        << "/api/v5/trade/cancel-order" << api::QueryParams {}
                                        << "{\"instId\":\"BTC-USDT-SWAP\",\"ordId\":\"1\"}" << true;
        // Sent raw, the '&' and '=' in this value would split it into further parameters, and the
        // space would break the request line.
        QTest::newRow("query with separators is sent as signed")
            << "GET"
            << "/api/v5/trade/orders-pending" << api::QueryParams { { "instId", "A&b=c d" } } << "" << true;
        QTest::newRow("wrong secret") << "GET"
                                      << "/api/v5/account/balance" << api::QueryParams {} << "" << false;
    }
    // Checks each row from both ends: the fake's record shows what arrived and whether the
    // signature held, the reply shows what the caller was told. A wrong secret yields a 401 reply,
    // not an exception, so that row passes through REPLY_OR_FAIL as well.
    void signed_request()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(api::QueryParams, params);
        QFETCH(QString, body);
        QFETCH(bool, right_secret);
        BlockingHttpSession session;
        const std::string secret = right_secret ? _fake->credentials().secret_key : "not-the-secret";
        REPLY_OR_FAIL(
            reply, send_signed(session, method.toStdString(), path.toStdString(), params, body.toStdString(), secret));

        const auto envelope = nlohmann::json::parse(reply.body, nullptr, false);
        const auto recorded = _fake->requests();
        QCOMPARE(recorded.size(), size_t(1));
        QCOMPARE(recorded[0].signature_valid, right_secret);
        QCOMPARE(recorded[0].query, api::query_text(params));
        QCOMPARE(recorded[0].body, body.toStdString());
        QVERIFY(!recorded[0].has_header("x-broker-id"));
        if (right_secret) {
            QCOMPARE(reply.status, 200L);
            // Any code but the signing error will do: the cancel row names an order this test
            // never placed, so its answer may well be an error of another kind.
            QVERIFY2(envelope["code"] != "50113", reply.body.c_str());
        } else {
            QCOMPARE(reply.status, 401L);
            QCOMPARE(envelope["code"], "50113");
            QCOMPARE(envelope["msg"], "Invalid Sign");
        }
    }

    void stall_hits_the_time_out()
    {
        _fake->stall_next_until_released("GET", "/api/v5/market/ticker");
        // Only the stalled request has a short time-out; the first one gets seconds, however busy the machine.
        platform::BlockingHttpOptions options;
        // The '?' in the pattern tells the two URLs apart: "/market/tickers?instType=SPOT" has an
        // 's' before it and gets 0ms, which leaves the ordinary time-out in force, while
        // "/market/ticker?instId=..." matches and gets 200 ms.
        options.timeout_of = [](std::string_view, const std::string& url) {
            return url.find("/market/ticker?") != std::string::npos ? 200ms : 0ms;
        };
        BlockingHttpSession session(options);
        // The stalled request goes out on the kept-alive connection of this first one.
        REPLY_OR_FAIL(first, session.get(_fake->base_url() + "/api/v5/market/tickers?instType=SPOT"));
        QCOMPARE(first.status, 200L);
        try {
            session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT-SWAP");
            QFAIL("no time-out");
        } catch (const platform::HttpTimeoutError& e) {
            // The request was written in full and the wait was for the reply, so the peer may have
            // acted on it and the flag must be true.
            QCOMPARE(e.kind(), std::string("ReadTimeout"));
            QVERIFY(e.may_have_reached_peer());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // The stall is released by the fake's shutdown in cleanup().
    }

    void refused_connection_cannot_have_reached_the_exchange()
    {
        // Read while the fake still runs. After stop() nothing listens on that port, and the
        // connection is refused.
        const std::string url = _fake->base_url() + "/api/v5/trade/order";
        _fake->stop();
        BlockingHttpSession session;
        try {
            session.post(url, {}, "{\"instId\":\"BTC-USDT-SWAP\"}");
            QFAIL("no error");
        } catch (const platform::HttpTransportError& e) {
            QCOMPARE(e.kind(), std::string("ConnectError"));
            // No connection came about, so no byte of the order left; this is the case in which a
            // caller may send it again without risking a second order.
            QVERIFY(!e.may_have_reached_peer());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // The session's first request meets the drop here, so the connection is new; the next test
    // does the same on a reused one.
    void dropped_connection_may_have_reached_the_exchange()
    {
        _fake->drop_next("POST", "/api/v5/trade/order");
        BlockingHttpSession session;
        try {
            session.post(_fake->base_url() + "/api/v5/trade/order", {}, "{\"instId\":\"BTC-USDT-SWAP\"}");
            // Caught ahead of HttpTransportError, so that a time-out cannot pass as a transport
            // error should one type derive from the other.
            QFAIL("no error");
        } catch (const platform::HttpTimeoutError&) {
            QFAIL("a dropped connection is not a time-out");
        } catch (const platform::HttpTransportError& e) {
            QVERIFY(e.may_have_reached_peer());
            QVERIFY(!e.kind().empty());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // The fake counts the dropped request as well, so a silent second attempt would make this
        // 2.
        QCOMPARE(_fake->request_count("POST", "/api/v5/trade/order"), size_t(1));
        // The session recovers on a new connection.
        REPLY_OR_FAIL(after, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
        QCOMPARE(after.status, 200L);
    }

    // Left to itself, libcurl repeats a request when a reused connection ends before any byte of
    // the reply. For an order that could mean two orders, so the error must come back to the
    // caller and the count must stay at one.
    void post_on_a_kept_alive_connection_is_sent_once()
    {
        BlockingHttpSession session;
        // Warm the connection, then let the exchange drop it after reading the next order.
        REPLY_OR_FAIL(warm, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
        QCOMPARE(warm.status, 200L);
        _fake->drop_next("POST", "/api/v5/trade/cancel-order");
        try {
            session.post(_fake->base_url() + "/api/v5/trade/cancel-order", {}, "{\"instId\":\"BTC-USDT-SWAP\"}");
            QFAIL("no error");
        } catch (const platform::HttpTransportError& e) {
            QVERIFY(e.may_have_reached_peer());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(_fake->request_count("POST", "/api/v5/trade/cancel-order"), size_t(1));
        // The session goes on with a new connection.
        REPLY_OR_FAIL(after, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
        QCOMPARE(after.status, 200L);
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
        BlockingHttpSession session;
        REPLY_OR_FAIL(warm, session.get(server.url("/api/v5/market/ticker")));
        QCOMPARE(warm.status, 200L);
        if (while_idle)
            server.reset_idle_connections();
        else
            server.reset_after_next_request();

        const std::string body = R"({"instId":"BTC-USDT-SWAP"})";
        // Stays empty when the post returns a reply. One row expects a reply and the other an
        // error, so the handlers just note what happened and the checks follow below.
        std::string failure;
        bool reached = false;
        try {
            QCOMPARE(session.post(server.url("/api/v5/trade/order"), {}, body).status, 200L);
        } catch (const platform::HttpTransportError& e) {
            failure = e.kind() + ": " + e.what();
            reached = e.may_have_reached_peer();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const auto seen = server.seen();
        QCOMPARE(seen.size(), size_t(2)); // the warming read and the order, once
        QCOMPARE(seen[1].method, std::string("POST"));
        QCOMPARE(seen[1].body, body);
        if (while_idle) {
            QVERIFY2(failure.empty(), failure.c_str());
            // The warming read used the first connection, so 2 is the one opened for the order.
            QCOMPARE(seen[1].connection, 2);
        } else {
            QVERIFY(!failure.empty());
            // The server had read the order before it reset the connection, so the caller must not
            // be told that it is free to send again.
            QVERIFY(reached);
        }
    }

    void headers_with_empty_values_are_sent()
    {
        // The fake exchange's server drops empty header values when it parses, so read the raw request here.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind() picks a free one; getsockname() then writes the chosen port
        // back into `addr` for the URL.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        // Listening starts before the thread does, so a client that connects before accept() is
        // reached waits in the backlog instead of being refused.
        QVERIFY(::listen(listener, 1) == 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::string raw;
        // The thread appends to `raw` without a lock; that holds because the test reads it only
        // after join().
        std::thread server([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            char buf[4096];
            // TCP may deliver the request in pieces. The search covers all bytes so far, so the
            // end mark (the blank line plus the two-byte body "{}") is found even when split
            // between two reads.
            while (raw.find("\r\n\r\n{}") == std::string::npos) {
                const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
                // 0 means the client closed and -1 an error; without the break the loop would
                // spin, as the end mark can no longer arrive.
                if (n <= 0)
                    break;
                raw.append(buf, static_cast<std::size_t>(n));
            }
            // "Content-Length: 0" lets the client finish without waiting for a body, and
            // "Connection: close" tells it not to reuse a socket that is closed right after. The
            // size sent leaves out the string's terminating zero.
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(peer, reply, sizeof reply - 1, 0);
            ::close(peer);
        });
        // Errors are kept until after the join: leaving the function while the thread is still
        // joinable would end the whole program in std::terminate().
        std::string failure;
        {
            // Gone before the join: a connection it keeps alive would hold the server in recv().
            BlockingHttpSession session;
            const std::string url
                = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/v5/trade/cancel-order";
            try {
                session.post(url, { { "OK-ACCESS-PASSPHRASE", "" } }, "{}");
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        server.join();
        ::close(listener);
        QVERIFY2(failure.empty(), failure.c_str());
        // libcurl reads "Name:" in a header list as a request to leave that header out and wants
        // "Name;" for an empty one, so an empty value is easily lost on the way. The match
        // requires the line end directly after the colon.
        QVERIFY2(raw.find("\r\nOK-ACCESS-PASSPHRASE:\r\n") != std::string::npos, raw.c_str());
        // A POST without a content type of its own is not sent as a form.
        QVERIFY2(raw.find("x-www-form-urlencoded") == std::string::npos, raw.c_str());
    }

    // An HTTP error status with a body that is not JSON must reach the caller as a reply, with the
    // text untouched; an exception would fail the test in REPLY_OR_FAIL.
    void html_502_is_a_reply()
    {
        _fake->html_502_next("GET", "/api/v5/market/ticker");
        BlockingHttpSession session;
        REPLY_OR_FAIL(reply, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
        QCOMPARE(reply.status, 502L);
        QVERIFY(reply.body.starts_with("<html>"));
        QVERIFY(nlohmann::json::parse(reply.body, nullptr, false).is_discarded());
    }

    void compressed_reply_is_decoded()
    {
        const std::string text = "{\"code\":\"0\",\"msg\":\"\",\"data\":[{\"last\":\"50000.1\"}]}";
        // Captures `text` by copy, since the fake keeps the handler until cleanup(), after this
        // function's locals are gone.
        _fake->set_handler("GET", "/api/v5/market/ticker", [text](const test::RecordedRequest&) {
            test::FakeReply reply;
            reply.body = gzip(text);
            reply.content_type = "application/octet-stream";
            reply.headers = { { "Content-Encoding", "gzip" } };
            return reply;
        });
        BlockingHttpSession session;
        REPLY_OR_FAIL(reply, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
        QCOMPARE(reply.body, text);
        // The test passes no headers, so the offer of gzip must come from the session itself.
        QVERIFY(_fake->requests()[0].header("Accept-Encoding").value_or("").find("gzip") != std::string::npos);
    }

    void connections_are_reused()
    {
        BlockingHttpSession session;
        for (int i = 0; i < 3; ++i) {
            REPLY_OR_FAIL(reply, session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT"));
            QCOMPARE(reply.status, 200L);
        }
        const auto recorded = _fake->requests();
        QCOMPARE(recorded.size(), size_t(3));
        // The remote port is the client's end of the connection as the server sees it; the same
        // port in all three requests means one connection carried them.
        QCOMPARE(recorded[1].remote_port, recorded[0].remote_port);
        QCOMPARE(recorded[2].remote_port, recorded[0].remote_port);
    }

    void concurrent_requests_from_several_threads()
    {
        // One session is shared by all the workers; this is what the test is about.
        BlockingHttpSession session;
        constexpr int threads = 6;
        constexpr int per_thread = 8;
        std::atomic<int> good { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // `t` is copied because the loop changes it while the workers run; the rest outlives
            // them thanks to the join below.
            workers.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    try {
                        // Gives each request its own id: worker 0 uses 0 to 7, worker 5 uses 500
                        // to 507. They stay distinct while per_thread is at most 100.
                        const std::string id = std::to_string(t * 100 + i);
                        const HttpReply reply = send_signed(session, "GET", "/api/v5/trade/order",
                            { { "instId", "BTC-USDT-SWAP" }, { "ordId", id } }, "", _fake->credentials().secret_key);
                        // Unknown orders: the exchange's own "does not exist" answer, not a refusal.
                        if (nlohmann::json::parse(reply.body)["code"] == "51603")
                            ++good;
                    } catch (...) {
                    }
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        QCOMPARE(good.load(), threads * per_thread);
        const auto recorded = _fake->requests();
        // 6 * 8 = 48 requests, so none was lost and none was sent twice. The signatures then show
        // that no worker's headers were mixed with another's path.
        QCOMPARE(recorded.size(), size_t(threads * per_thread));
        for (const auto& request : recorded)
            QVERIFY(request.signature_valid);
    }

    void abort_ends_a_hung_request_and_later_ones()
    {
        _fake->stall_next_until_released("GET", "/api/v5/account/balance");
        BlockingHttpSession session;
        std::string kind;
        std::thread worker([&] {
            try {
                session.get(_fake->base_url() + "/api/v5/account/balance");
            } catch (const platform::HttpTransportError& e) {
                kind = e.kind();
            } catch (...) {
                kind = "other";
            }
        });
        // Waits until the fake holds the request. An abort before that point could meet a request
        // not yet sent, which is the second half of this test, not the hung one.
        QTRY_COMPARE(_fake->stalled_now(), 1);
        session.abort();
        worker.join();
        // Read after the join, so the worker has finished writing `kind`; had the request returned
        // normally, it would be empty.
        QCOMPARE(kind, std::string("Aborted"));

        // An abort is for good: a later request on the same session must fail before anything is
        // sent, as the flag and the fake's count of 0 both confirm.
        try {
            session.get(_fake->base_url() + "/api/v5/market/ticker?instId=BTC-USDT");
            QFAIL("an aborted session sent a request");
        } catch (const platform::HttpTransportError& e) {
            QCOMPARE(e.kind(), std::string("Aborted"));
            QVERIFY(!e.may_have_reached_peer());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(_fake->request_count("GET", "/api/v5/market/ticker"), size_t(0));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBlockingHttpSession)
#include "test_blocking_http_session.moc"
