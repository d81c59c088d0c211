/*
 * Drives an OKXRestClient against a fake exchange held by RestFixture and checks both sides: what
 * went out on the wire and what the caller got back. A typical test prepares the fixture's config
 * or planned replies, starts LogLines, builds the client from the fixture, and turns the call's
 * task into an Outcome. It then compares that Outcome, the requests the fake recorded, the pauses
 * the fixture noted and the captured log lines. Setup has to precede the client and the call,
 * because the client takes its config at construction and the fake answers as soon as a request
 * arrives.
 */
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <functional>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "rest_operation_check.h"
#include "support/rest_fixture.h"

using namespace corvane;
using namespace corvane::api;
using namespace corvane::test;
using namespace std::chrono_literals;
using namespace std::string_literals;

using Strings = std::vector<std::string>;
// Columns of a Qt test table travel through QVariant, which needs a metatype for QueryParams. The
// macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(corvane::api::QueryParams)

using SwapCall = std::function<QCoro::Task<Json>(OKXRestClient&)>;
// A table row is built before its test has a client, so it stores a callable that receives the
// client later. The callable returns the task, and the test runs it.
Q_DECLARE_METATYPE(SwapCall)

namespace {

// The list is taken by value, so the caller's signed_five stays unchanged for the live rows. The
// two entries go at the end in this order because own_headers reports them in that order and the
// lists are compared element by element.
Strings with_demo_headers(Strings headers)
{
    headers.push_back("x-broker-id=9999");
    headers.push_back("x-simulated-trading=1");
    return headers;
}

// The order here fixes the order of own_headers' result, whatever order the request used. A header
// missing from this list is invisible to the header tests, so a new one must be added here to be
// checked.
const std::string our_headers[] = { "Content-Type", "OK-ACCESS-KEY", "OK-ACCESS-SIGN", "OK-ACCESS-TIMESTAMP",
    "OK-ACCESS-PASSPHRASE", "x-broker-id", "x-simulated-trading" };

// The headers of the program's own that a request carried, as "name=value" (the signature and timestamp vary,
// so only their presence is shown).
Strings own_headers(const RecordedRequest& request)
{
    // Absent headers leave no entry, so comparing the whole list also proves that nothing
    // unexpected from our_headers was sent. An unsigned POST with a body, for example, yields just
    // "Content-Type=application/json".
    Strings out;
    for (const std::string& name : our_headers) {
        if (auto value = request.header(name)) {
            const bool varies = name == "OK-ACCESS-SIGN" || name == "OK-ACCESS-TIMESTAMP";
            out.push_back(varies ? name : name + "=" + *value);
        }
    }
    return out;
}

// The record that retry_table and operations put in the fake's replies. The key order matters: the
// get_leverage row expects this record dumped in a log line with ordId ahead of clOrdId, so Json
// must keep insertion order and these fields must not be rearranged.
const Json order_record = { { "ordId", "12345" }, { "clOrdId", "" }, { "sCode", "0" }, { "sMsg", "" } };

// Lines as "level|text", for one column of expected log lines.
} // namespace

// Qt Test runs each private slot as a test, except that a slot named like another plus "_data"
// fills that test's table first. The test then runs once per row, and QFETCH reads the columns by
// name and exact type.
class TestOkxRest : public QObject {
    Q_OBJECT
private slots:
    // The query is built once and percent-encoded; the fake verifies that what it received is what was signed.
    void signed_path_and_wire_query_data()
    {
        // The column type must match the QFETCH type in the test exactly. This is why string
        // literals in the rows carry the s suffix: a plain literal would be a char pointer, not a
        // std::string.
        QTest::addColumn<QueryParams>("params");
        QTest::addColumn<std::string>("query");
        QTest::newRow("insertion order, not sorted") << QueryParams { { "instId", "BTC-USDT-SWAP" },
            { "instType", "SWAP" } } << "instId=BTC-USDT-SWAP&instType=SWAP"s;
        QTest::newRow("no parameters, no question mark") << QueryParams {} << ""s;
        // A space becomes %20 rather than a plus sign, and é becomes its two UTF-8 bytes, %C3%A9.
        // The & and = inside the value are encoded as %26 and %3D, so they cannot be taken for
        // separators between parameters.
        QTest::newRow("reserved and non-ASCII characters encoded") << QueryParams { { "instId", "A B&C=D/é" },
            { "state", "live" } } << "instId=A%20B%26C%3DD%2F%C3%A9&state=live"s;
    }
    void signed_path_and_wire_query()
    {
        QFETCH(QueryParams, params);
        QFETCH(std::string, query);
        RestFixture fx;
        // Capturing starts before the client exists, so lines written during its construction are
        // caught too.
        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        QueryParams list;
        for (const auto& pair : params)
            list.push_back(pair);

        Outcome outcome = finish(client._request("GET", "/api/v5/trade/orders-pending", list));
        // An Outcome names the kind of failure as text in error and leaves it empty on success, so
        // this comparison is the success check.
        QCOMPARE(outcome.error, std::string());
        const auto seen = fx.fake.requests();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].query, query);
        // A signature computed over a differently encoded path or query would show up here even if
        // the query text itself looked right.
        QVERIFY(seen[0].signature_valid);
        // A GET must carry its parameters in the query alone, with no JSON object as body.
        QVERIFY(!seen[0].json_body().is_object());
        // The logged path includes the encoded query, and without parameters it must end without a
        // question mark.
        const std::string path
            = query.empty() ? "/api/v5/trade/orders-pending" : "/api/v5/trade/orders-pending?" + query;
        QVERIFY(log.contains(spdlog::level::debug, "API请求 | GET " + path));
        // The elapsed time differs from run to run, so only the fixed start of the line is
        // matched, and it must occur once.
        QVERIFY(log.count_starting("API响应成功 | 耗时: ") == 1);
        QCOMPARE(client.request_count(), 1LL);
    }

    void body_text_escapes_non_ascii()
    {
        RestFixture fx;
        fx.fake.set_handler("POST", "/api/v5/account/set-leverage",
            [](const RecordedRequest&) { return FakeReply::envelope(Json::array()); });
        OKXRestClient client(fx.config, fx.options());
        Json body = Json::object();
        body["lever"] = "10";
        body["note"] = "杠杆 \"10\"x";
        QCOMPARE(finish(client._request("POST", "/api/v5/account/set-leverage", {}, body)).error, std::string());
        const auto seen = fx.fake.requests();
        QCOMPARE(seen.size(), std::size_t(1));
        // Written without a raw literal: moc reads raw strings with backslashes wrongly.
        const std::string expected = "{\"lever\":\"10\",\"note\":\"\\u6760\\u6746 \\\"10\\\"x\"}";
        QCOMPARE(seen[0].body, expected);
        // Shows that the escaped text was also the text that was signed.
        QVERIFY(seen[0].signature_valid);
    }

    void header_sets_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<std::string>("broker"); // "<null>" for no broker code at all
        QTest::addColumn<bool>("is_signed");
        QTest::addColumn<std::string>("method");
        QTest::addColumn<Strings>("headers");
        // Listed in the order of our_headers. The signature and the timestamp appear by name alone
        // because own_headers drops their values.
        const Strings signed_five { "Content-Type=application/json", "OK-ACCESS-KEY=test-api-key", "OK-ACCESS-SIGN",
            "OK-ACCESS-TIMESTAMP", "OK-ACCESS-PASSPHRASE=test-passphrase" };
        QTest::newRow("demo, default broker") << true << "9999"s << true << "GET"s << with_demo_headers(signed_five);
        // An empty broker code and a missing one are separate inputs with the same result: no
        // x-broker-id header at all, rather than an empty one.
        QTest::newRow("live, empty broker") << false << ""s << true << "GET"s << signed_five;
        QTest::newRow("live, no broker") << false << "<null>"s << true << "POST"s << signed_five;
        // With signing off, even a demo client with a broker code sends none of the listed
        // headers. The next row shows that a body brings back Content-Type and nothing else.
        QTest::newRow("unsigned GET") << true << "9999"s << false << "GET"s << Strings {};
        QTest::newRow("unsigned POST with a body")
            << true << "9999"s << false << "POST"s << Strings { "Content-Type=application/json" };
    }
    void header_sets()
    {
        QFETCH(bool, simulated);
        QFETCH(std::string, broker);
        QFETCH(bool, is_signed);
        QFETCH(std::string, method);
        QFETCH(Strings, headers);
        RestFixture fx;
        fx.config->simulated = simulated;
        // A string column cannot hold "no value", so the marker text is turned into an empty
        // optional here. An empty string stays a present value, which keeps the two broker cases
        // apart.
        fx.config->broker_id = broker == "<null>" ? std::nullopt : std::optional<std::string>(broker);
        fx.fake.set_handler(method, "/api/v5/public/instruments",
            [](const RecordedRequest&) { return FakeReply::envelope(Json::array()); });
        OKXRestClient client(fx.config, fx.options());
        // A default-constructed Json is null and stands for "no body", which is what the GET rows
        // need.
        Json body = method == "POST" ? Json { { "instType", "SWAP" } } : Json();
        QCOMPARE(
            finish(client._request(method, "/api/v5/public/instruments", {}, body, is_signed)).error, std::string());
        const auto seen = fx.fake.requests();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(own_headers(seen[0]), headers);
        // Checks both directions: signed rows must verify, and unsigned rows must not be reported
        // as carrying a valid signature.
        QCOMPARE(seen[0].signature_valid, is_signed);
    }

    // Only the text "0" is success, whatever the HTTP status; nothing here is retried.
    void reply_rules_data()
    {
        // A row gives the fake's status and body, then the expected error kind, exchange code and
        // message, and the start of the single error line. An empty error means the call succeeds,
        // and the remaining columns are then not compared.
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<std::string>("error");
        QTest::addColumn<std::string>("code");
        QTest::addColumn<std::string>("msg");
        QTest::addColumn<std::string>("log");
        QTest::newRow("code 1") << 200 << R"({"code":"1","msg":"Operation failed","data":[]})"s
                                << "api"s
                                << "1"s
                                << "Operation failed"s
                                << "API错误 | 1: Operation failed"s;
        // Without a code the reply still counts as a refusal, reported as UNKNOWN, while the
        // message that did arrive is kept. The next row drops the message as well and gets
        // "Unknown error".
        QTest::newRow("no code") << 200 << R"({"msg":"odd"})"s
                                 << "api"s
                                 << "UNKNOWN"s
                                 << "odd"s
                                 << "API错误 | UNKNOWN: odd"s;
        QTest::newRow("no code, no msg") << 200 << R"({"data":[]})"s
                                         << "api"s
                                         << "UNKNOWN"s
                                         << "Unknown error"s
                                         << "API错误 | UNKNOWN: Unknown error"s;
        // The number 0 is not the text "0", so this is a refusal although the reported code reads
        // "0". Comparing codes after converting them to text would wrongly accept it.
        QTest::newRow("numeric 0") << 200 << R"({"code":0,"msg":"","data":[]})"s
                                   << "api"s
                                   << "0"s
                                   << ""s
                                   << "API错误 | 0: "s;
        // The exchange's own code and message win over the HTTP status: the caller sees 50113, not
        // 401.
        QTest::newRow("401 with JSON") << 401 << R"({"msg":"Invalid Sign","code":"50113"})"s
                                       << "api"s
                                       << "50113"s
                                       << "Invalid Sign"s
                                       << "API错误 | 50113: Invalid Sign"s;
        // The body cannot be parsed, so there is no code or message to report. The expected log
        // text stops after the prefix because the detail comes from the parser.
        QTest::newRow("502 with HTML") << 502 << "<html><body>502 Bad Gateway</body></html>"s
                                       << "parse"s
                                       << ""s
                                       << ""s
                                       << "未知错误 | "s;
        // This is valid JSON and even contains the texts "code" and "0", but as list elements. It
        // must fail on its form before a code is looked up.
        QTest::newRow("not an object") << 200 << R"(["code","0"])"s
                                       << "form"s
                                       << ""s
                                       << ""s
                                       << "未知错误 | the reply is not a JSON object"s;
        // Read with a bound on nesting: parsing (and later dumping the code) would otherwise overflow the stack.
        QTest::newRow("nested 200,000 levels")
            << 200 << R"({"code":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"msg":"x"})"
            << "form"s
            << ""s
            << ""s
            << "未知错误 | JSON nested deeper than 256 levels"s;
        // The mirror of the row with code 50113: the status is again 401, but the code is the text
        // "0", so the call succeeds and no error line may appear.
        QTest::newRow("401 success envelope") << 401 << R"({"code":"0","msg":"","data":[]})"s
                                              << ""s
                                              << ""s
                                              << ""s
                                              << ""s;
    }
    void reply_rules()
    {
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(std::string, error);
        QFETCH(std::string, code);
        QFETCH(std::string, msg);
        QFETCH(std::string, log);
        RestFixture fx;
        // Status and body are captured by value, so the handler owns what it returns. HTML is
        // recognised by its leading "<" so that the content type fits the body.
        fx.fake.set_handler("GET", "/api/v5/account/balance", [status, body](const RecordedRequest&) {
            FakeReply reply;
            reply.status = status;
            reply.body = body;
            reply.content_type = body.starts_with("<") ? "text/html" : "application/json";
            return reply;
        });
        LogLines log_lines;
        OKXRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.get_account_info());

        QCOMPARE(outcome.error, error);
        // One request and no pause together show that a reply which arrived is final, even with a
        // bad status or an unreadable body.
        QCOMPARE(fx.fake.request_count("GET", "/api/v5/account/balance"), std::size_t(1));
        QVERIFY(fx.pauses.empty());
        const auto errors = log_lines.at(spdlog::level::err);
        if (error.empty()) {
            QVERIFY(errors.empty());
            QVERIFY(outcome.reply["code"] == Json("0"));
            return;
        }
        QCOMPARE(errors.size(), std::size_t(1));
        // Compares the start only, because some rows cannot fix the full detail text. On failure
        // the actual line is printed.
        QVERIFY2(errors[0].starts_with(log), errors[0].c_str());
        // Code and message exist just for refusals by the exchange; the parse and form kinds have
        // none to compare. For the first row the exception text becomes "OKX API Error [1]:
        // Operation failed".
        if (error == "api") {
            QCOMPARE(outcome.code, code);
            QCOMPARE(outcome.msg, msg);
            QCOMPARE(outcome.what, "OKX API Error [" + code + "]: " + msg);
        }
    }

    // Time-outs and transport errors are retried with pauses of 1 s and 2 s, with the very same request, except
    // for an order-type "POST" that may have reached the exchange: that one is sent once.
    void retry_table_data()
    {
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("fault");
        QTest::addColumn<int>("faults");
        QTest::addColumn<bool>("warm"); // a read first, so that the request goes over a kept-alive connection
        QTest::addColumn<int>("attempts"); // as the fake saw them; -1: nothing can arrive
        QTest::addColumn<std::string>("error");
        QTest::addColumn<QList<int>>("pauses");
        QTest::addColumn<Strings>("lines"); // warnings and errors, in order
        const std::string balance = "/api/v5/account/balance";
        const std::string order = "/api/v5/trade/order";
        // Three stalls use up three attempts, and pauses fall between attempts, so there are two
        // of them: 1000 ms and 2000 ms. A time-out that ends the call adds a closing error line
        // after the warnings.
        QTest::newRow("GET stalls three times")
            << "GET"s << balance << "stall"s << 3 << false << 3 << "timeout"s << QList<int> { 1000, 2000 }
            << Strings { "warning|API请求超时 | 尝试 1/3", "warning|API请求超时 | 尝试 2/3",
                   "warning|API请求超时 | 尝试 3/3", "error|API请求超时且重试失败" };
        QTest::newRow("GET stalls once, then replies")
            << "GET"s << balance << "stall"s << 1 << false << 2 << ""s << QList<int> { 1000 }
            << Strings { "warning|API请求超时 | 尝试 1/3" };
        // A transport error writes one error line per failed attempt and, unlike a time-out, no
        // closing line. Two drops therefore give two lines, and the third attempt succeeds.
        QTest::newRow("GET dropped twice, then replies")
            << "GET"s << balance << "drop"s << 2 << false << 3 << ""s << QList<int> { 1000, 2000 }
            << Strings { "error|HTTP错误 | 类型: RemoteProtocolError", "error|HTTP错误 | 类型: RemoteProtocolError" };
        // The fake plays no part here because the URL points to a port where nothing listens. That
        // is why faults is 0 and attempts is -1.
        QTest::newRow("GET to a refused port")
            << "GET"s << balance << "refused"s << 0 << false << -1 << "transport"s << QList<int> { 1000, 2000 }
            << Strings { "error|HTTP错误 | 类型: ConnectError", "error|HTTP错误 | 类型: ConnectError",
                   "error|HTTP错误 | 类型: ConnectError" };
        // A failed connection proves that the order never left, so repeating it cannot place it
        // twice. It follows the same schedule as the GET above.
        QTest::newRow("order to a refused port: never sent, so resent")
            << "POST"s << order << "refused"s << 0 << false << -1 << "transport"s << QList<int> { 1000, 2000 }
            << Strings { "error|HTTP错误 | 类型: ConnectError", "error|HTTP错误 | 类型: ConnectError",
                   "error|HTTP错误 | 类型: ConnectError" };
        // The fake received the order but the client cannot know what became of it, so a second
        // attempt might double it. Three stalls are planned although one is expected to be used.
        // The warning still reads 1/3 because the limit stays the same; the call just ends early.
        QTest::newRow("order stalls after sending: one attempt")
            << "POST"s << order << "stall"s << 3 << false << 1 << "timeout"s << QList<int> {}
            << Strings { "warning|API请求超时 | 尝试 1/3", "error|API请求超时且重试失败" };
        QTest::newRow("order dropped after sending: one attempt")
            << "POST"s << order << "drop"s << 3 << false << 1 << "transport"s << QList<int> {}
            << Strings { "error|HTTP错误 | 类型: RemoteProtocolError" };
        // Only one drop is planned, so a silent resend inside libcurl would get a good reply and
        // look like success. Expecting one arrival and a transport error catches that. The
        // kept-alive connection matters because libcurl may repeat a request by itself when a
        // reused connection turns out to be dead.
        QTest::newRow("order on a kept-alive connection dropped: libcurl's resend refused")
            << "POST"s << order << "drop"s << 1 << true << 1 << "transport"s << QList<int> {}
            << Strings { "error|HTTP错误 | 类型: RemoteProtocolError" };
        QTest::newRow("close-position stalls: one attempt")
            << "POST"s
            << "/api/v5/trade/close-position"s
            << "stall"s << 3 << false << 1 << "timeout"s << QList<int> {}
            << Strings { "warning|API请求超时 | 尝试 1/3", "error|API请求超时且重试失败" };
        QTest::newRow("cancel stalls: one attempt")
            << "POST"s
            << "/api/v5/trade/cancel-order"s
            << "stall"s << 3 << false << 1 << "timeout"s << QList<int> {}
            << Strings { "warning|API请求超时 | 尝试 1/3", "error|API请求超时且重试失败" };
        // Being a POST is not enough to forbid a repeat; the path decides. This one is resent
        // after a time-out that would end an order-type call at once.
        QTest::newRow("set-leverage stalls once: resent") << "POST"s
                                                          << "/api/v5/account/set-leverage"s
                                                          << "stall"s << 1 << false << 2 << ""s << QList<int> { 1000 }
                                                          << Strings { "warning|API请求超时 | 尝试 1/3" };
    }
    void retry_table()
    {
        QFETCH(std::string, method);
        QFETCH(std::string, path);
        QFETCH(std::string, fault);
        QFETCH(int, faults);
        QFETCH(bool, warm);
        QFETCH(int, attempts);
        QFETCH(std::string, error);
        QFETCH(QList<int>, pauses);
        QFETCH(Strings, lines);

        RestFixture fx;
        const std::string m = method;
        const std::string p = path;
        // The fault is arranged before the client is built. This matters for the refused case,
        // where the client must take the changed rest_url from the config.
        if (fault == "stall")
            fx.stall_next(m, p, faults);
        else if (fault == "drop")
            fx.fake.drop_next(m, p, faults);
        else
            fx.config->rest_url = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
        // Serves the attempts that come after the planned faults: with one stall and two attempts,
        // the second one gets this reply.
        fx.fake.set_handler(
            m, p, [](const RecordedRequest&) { return FakeReply::envelope(Json::array({ order_record })); });

        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        // The ticker read uses another path, so it opens a connection without using up the planned
        // fault. The log is then cleared so that its lines are not counted with those of the
        // request under test.
        if (warm) {
            QCOMPARE(finish(client.get_ticker("BTC-USDT-SWAP")).error, std::string());
            log.clear();
        }
        Json body = m == "POST" ? Json { { "instId", "BTC-USDT-SWAP" }, { "lever", "10" } } : Json();
        Outcome outcome = finish(client._request(m, p, {}, body));

        QCOMPARE(outcome.error, error);
        // Calls are counted, not attempts: a GET sent three times still counts as one. The warm
        // rows expect two because of the ticker read.
        QCOMPARE(client.request_count(), warm ? 2LL : 1LL);
        QList<int> paused;
        // Pauses are compared in milliseconds, as the table gives them.
        for (auto pause : fx.pauses)
            paused << static_cast<int>(pause.count());
        QCOMPARE(paused, pauses);
        Strings problems;
        // Keeps warnings and errors in the order they were written and cuts the variable detail
        // part. A line without that part stays whole, since find then returns npos and substr runs
        // to the end.
        for (const std::string& line : log.tagged())
            if (line.starts_with("warning|") || line.starts_with("error|"))
                problems.push_back(line.substr(0, line.find(" | 详情: ")));
        QCOMPARE(problems, lines);

        const auto seen = fx.fake.requests_to(m, p);
        // With -1 the request had nowhere to arrive, so there is nothing to compare.
        if (attempts >= 0) {
            QCOMPARE(int(seen.size()), attempts);
            // Every attempt is the same request: same timestamp, same signature, same body.
            for (const RecordedRequest& again : seen) {
                // Signing again for each attempt would change the timestamp and with it the
                // signature, so equality here shows that the request was prepared once and then
                // repeated.
                QCOMPARE(again.header("OK-ACCESS-SIGN"), seen[0].header("OK-ACCESS-SIGN"));
                QCOMPARE(again.header("OK-ACCESS-TIMESTAMP"), seen[0].header("OK-ACCESS-TIMESTAMP"));
                QCOMPARE(again.body, seen[0].body);
                QVERIFY(again.signature_valid);
            }
        }
        // The flag tells a caller whether a failed request may have taken effect. It must be true
        // when the fake saw the request, as with a stall or a drop, and false when the connection
        // was refused.
        if (!error.empty())
            QCOMPARE(outcome.may_have_reached_peer, attempts >= 0);
    }

    void max_retries_zero_sends_nothing()
    {
        RestFixture fx;
        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        // The last argument is the attempt limit. With 0 there is no attempt to fail, so the call
        // ends without an error and hands back a null reply, which a caller must not take for an
        // envelope.
        Outcome outcome = finish(client._request("GET", "/api/v5/account/balance", {}, {}, true, 0));
        QCOMPARE(outcome.error, std::string());
        QVERIFY(outcome.reply.is_null());
        QVERIFY(fx.fake.requests().empty());
        // The request line and the counter belong to the call and not to an attempt, so both
        // appear although nothing was sent.
        QVERIFY(log.contains(spdlog::level::debug, "API请求 | GET /api/v5/account/balance"));
        QCOMPARE(client.request_count(), 1LL);
    }

    // Each operation: method, path, the fields in their order, whether it is signed, and its log lines.
    void operations_data()
    {
        // Values in a row must follow the order of these shared columns: the call, method, path,
        // the query of a GET or the body of a POST, whether it is signed, and log lines. The log
        // list names lines to look for and is not the full log; rows for the same operation list
        // two, one or none.
        add_operation_columns<SwapCall>();

        QTest::newRow("place_order, required fields")
            << SwapCall([](OKXRestClient& c) { return c.place_order("BTC-USDT-SWAP", "cross", "buy", "market", "3"); })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"market","sz":"3"})"s << true
            << Strings { "info|下单 | BTC-USDT-SWAP buy market 3", "info|下单成功 | 订单ID: 12345" };
        // Here the empty pos_side is passed explicitly, and the body must equal the one above,
        // with no posSide field holding an empty string.
        QTest::newRow("place_order, empty pos_side left out")
            << SwapCall(
                   [](OKXRestClient& c) { return c.place_order("BTC-USDT-SWAP", "cross", "buy", "market", "3", ""); })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"market","sz":"3"})"s << true
            << Strings {};
        QTest::newRow("place_order, every field and an attachment")
            << SwapCall([](OKXRestClient& c) {
                   // The brace levels matter: the outer pair is the argument list of Json::array,
                   // the next makes one object, and the inner pairs are its fields. Dropping a
                   // level would change the structure that is sent.
                   Json attach = Json::array(
                       { { { "tpTriggerPx", "70000" }, { "tpOrdPx", "-1" }, { "tpTriggerPxType", "last" } } });
                   return c.place_order("BTC-USDT-SWAP", "isolated", "buy", "limit", "2", "long", "65000.5", "my1",
                       Json { { "attachAlgoOrds", attach } });
               })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT-SWAP","tdMode":"isolated","side":"buy","ordType":"limit","sz":"2","posSide":"long","px":"65000.5","clOrdId":"my1","attachAlgoOrds":[{"tpTriggerPx":"70000","tpOrdPx":"-1","tpTriggerPxType":"last"}]})"s
            << true << Strings { "info|下单 | BTC-USDT-SWAP buy limit 2" };
        // The further field overrides the value but keeps its position, so sz stays before posSide
        // and is sent as 5. The log line still says 3 because it shows the argument. The empty
        // price and client id are left out of the body.
        QTest::newRow("place_order, a further field replaces sz in place")
            << SwapCall([](OKXRestClient& c) {
                   return c.place_order(
                       "BTC-USDT-SWAP", "cross", "sell", "market", "3", "short", "", "", Json { { "sz", "5" } });
               })
            << "POST"s
            << "/api/v5/trade/order"s
            << R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"sell","ordType":"market","sz":"5","posSide":"short"})"s
            << true << Strings { "info|下单 | BTC-USDT-SWAP sell market 3" };
        QTest::newRow("cancel_order") << SwapCall([](OKXRestClient& c) {
            return c.cancel_order("BTC-USDT-SWAP", "777");
        }) << "POST"s
                                      << "/api/v5/trade/cancel-order"s
                                      << R"({"instId":"BTC-USDT-SWAP","ordId":"777"})"s << true
                                      << Strings { "info|撤单 | BTC-USDT-SWAP 777", "info|撤单成功" };
        // With an empty order id, ordId is left out of the body and the log line names the client
        // id instead.
        QTest::newRow("cancel_order by client id")
            << SwapCall([](OKXRestClient& c) { return c.cancel_order("BTC-USDT-SWAP", "", "my1"); }) << "POST"s
            << "/api/v5/trade/cancel-order"s
            << R"({"instId":"BTC-USDT-SWAP","clOrdId":"my1"})"s << true << Strings { "info|撤单 | BTC-USDT-SWAP my1" };
        // Both ids are sent when both are given, and the log line prefers the order id. Being a
        // GET, its fields go into the query.
        QTest::newRow("get_order_detail")
            << SwapCall([](OKXRestClient& c) { return c.get_order_detail("BTC-USDT-SWAP", "777", "my1"); }) << "GET"s
            << "/api/v5/trade/order"s
            << "instId=BTC-USDT-SWAP&ordId=777&clOrdId=my1"s << true
            << Strings { "debug|查询订单详情 | BTC-USDT-SWAP 777" };
        QTest::newRow("close_position, cross by default")
            << SwapCall([](OKXRestClient& c) { return c.close_position("BTC-USDT-SWAP", "long"); }) << "POST"s
            << "/api/v5/trade/close-position"s
            << R"({"instId":"BTC-USDT-SWAP","posSide":"long","mgnMode":"cross"})"s << true
            << Strings { "info|平仓 | BTC-USDT-SWAP long", "info|平仓成功" };
        QTest::newRow("close_position with ccy")
            << SwapCall([](OKXRestClient& c) { return c.close_position("BTC-USDT-SWAP", "short", "isolated", "USDT"); })
            << "POST"s
            << "/api/v5/trade/close-position"s
            << R"({"instId":"BTC-USDT-SWAP","posSide":"short","mgnMode":"isolated","ccy":"USDT"})"s << true
            << Strings {};
        // The success line dumps the reply's data, which here is order_record, since the
        // operations share one canned reply. The content is not a real leverage record; the row
        // checks that the data is logged as received.
        QTest::newRow("get_leverage")
            << SwapCall([](OKXRestClient& c) { return c.get_leverage("BTC-USDT-SWAP", "cross"); }) << "GET"s
            << "/api/v5/account/leverage-info"s
            << "instId=BTC-USDT-SWAP&mgnMode=cross"s << true
            << Strings { "info|📥 获取杠杆信息: BTC-USDT-SWAP | 模式: cross",
                   R"(info|✅ 获取杠杆信息成功: [{"ordId":"12345","clOrdId":"","sCode":"0","sMsg":""}])" };
        // Without an instrument the instId field is left out, and the log line says 全部 in its
        // place.
        QTest::newRow("set_leverage, all instruments")
            << SwapCall([](OKXRestClient& c) { return c.set_leverage("10", "cross"); }) << "POST"s
            << "/api/v5/account/set-leverage"s
            << R"({"lever":"10","mgnMode":"cross"})"s << true
            << Strings { "info|设置杠杆 | 全部 cross 10x", "info|杠杆设置成功" };
        // The empty fourth argument adds no field, so posSide follows instId directly.
        QTest::newRow("set_leverage, one side")
            << SwapCall([](OKXRestClient& c) { return c.set_leverage("5", "isolated", "BTC-USDT-SWAP", "", "long"); })
            << "POST"s
            << "/api/v5/account/set-leverage"s
            << R"({"lever":"5","mgnMode":"isolated","instId":"BTC-USDT-SWAP","posSide":"long"})"s << true
            << Strings { "info|设置杠杆 | BTC-USDT-SWAP isolated 5x" };
        QTest::newRow("get_account_info") << SwapCall([](OKXRestClient& c) { return c.get_account_info(); }) << "GET"s
                                          << "/api/v5/account/balance"s
                                          << ""s << true << Strings { "debug|查询账户信息" };
        // With no filter the query is empty, and the second log line shows the path without a
        // trailing question mark.
        QTest::newRow("get_positions, nothing given")
            << SwapCall([](OKXRestClient& c) { return c.get_positions(); }) << "GET"s
            << "/api/v5/account/positions"s
            << ""s << true << Strings { "debug|查询持仓 | 全部", "debug|API请求 | GET /api/v5/account/positions" };
        QTest::newRow("get_positions, type and instrument")
            << SwapCall([](OKXRestClient& c) { return c.get_positions("SWAP", "BTC-USDT-SWAP"); }) << "GET"s
            << "/api/v5/account/positions"s
            << "instType=SWAP&instId=BTC-USDT-SWAP"s << true << Strings { "debug|查询持仓 | BTC-USDT-SWAP" };
        QTest::newRow("get_orders") << SwapCall([](OKXRestClient& c) { return c.get_orders("SWAP", "", "live"); })
                                    << "GET"s
                                    << "/api/v5/trade/orders-pending"s
                                    << "instType=SWAP&state=live"s << true << Strings { "debug|查询订单 | SWAP" };
        // The limit is sent even when the caller gives none, with 100 as the default.
        QTest::newRow("get_order_history, defaults")
            << SwapCall([](OKXRestClient& c) { return c.get_order_history("SWAP"); }) << "GET"s
            << "/api/v5/trade/orders-history"s
            << "instType=SWAP&limit=100"s << true << Strings { "debug|查询历史订单" };
        // The query order is not the argument order: limit is passed last but sent second, ahead
        // of the optional fields.
        QTest::newRow("get_order_history, everything")
            << SwapCall([](OKXRestClient& c) { return c.get_order_history("SWAP", "BTC-USDT-SWAP", "1", "2", 50); })
            << "GET"s
            << "/api/v5/trade/orders-history"s
            << "instType=SWAP&limit=50&instId=BTC-USDT-SWAP&begin=1&end=2"s << true << Strings {};
        QTest::newRow("get_algo_orders") << SwapCall([](OKXRestClient& c) {
            return c.get_algo_orders("oco", "", "SWAP", "live");
        }) << "GET"s
                                         << "/api/v5/trade/orders-algo-pending"s
                                         << "ordType=oco&instType=SWAP&state=live"s << true
                                         << Strings { "debug|查询条件单 | SWAP" };
        // Empty arguments are skipped without shifting the rest: "9" is still sent as end although
        // the argument before it is empty.
        QTest::newRow("get_algo_order_history")
            << SwapCall([](OKXRestClient& c) {
                   return c.get_algo_order_history("conditional", "BTC-USDT-SWAP", "", "canceled", "", "9");
               })
            << "GET"s
            << "/api/v5/trade/orders-algo-history"s
            << "ordType=conditional&limit=100&instId=BTC-USDT-SWAP&state=canceled&end=9"s << true
            << Strings { "debug|查询条件单历史" };
        // The body is a JSON list at the top level rather than an object, even for one entry.
        QTest::newRow("cancel_algo_order") << SwapCall([](OKXRestClient& c) {
            return c.cancel_algo_order({ { { "algoId", "a1" }, { "instId", "BTC-USDT-SWAP" } } });
        }) << "POST"s
                                           << "/api/v5/trade/cancel-algos"s
                                           << R"([{"algoId":"a1","instId":"BTC-USDT-SWAP"}])"s << true
                                           << Strings { "info|撤销条件单 | 数量: 1", "info|条件单撤销成功" };
        // An empty list still sends the request. The body is then empty text rather than "[]", and
        // the log gives the count as 0.
        QTest::newRow("cancel_algo_order, empty list: no body")
            << SwapCall([](OKXRestClient& c) { return c.cancel_algo_order({}); }) << "POST"s
            << "/api/v5/trade/cancel-algos"s
            << ""s << true << Strings { "info|撤销条件单 | 数量: 0" };
        QTest::newRow("get_ticker, unsigned")
            << SwapCall([](OKXRestClient& c) { return c.get_ticker("BTC-USDT-SWAP"); }) << "GET"s
            << "/api/v5/market/ticker"s
            << "instId=BTC-USDT-SWAP"s << false
            << Strings { "debug|API请求 | GET /api/v5/market/ticker?instId=BTC-USDT-SWAP" };
        QTest::newRow("get_tickers, unsigned")
            << SwapCall([](OKXRestClient& c) { return c.get_tickers("SWAP"); }) << "GET"s
            << "/api/v5/market/tickers"s
            << "instType=SWAP"s << false << Strings {};
    }
    void operations()
    {
        // The shared helper runs the row, and the callback adds checks for this client. A POST
        // must not put fields in the query, and an unsigned request must carry none of
        // our_headers, so no key or passphrase goes out with market data.
        check_operation<OKXRestClient, SwapCall>(order_record, [](const RecordedRequest& seen, const LogLines&) {
            if (seen.method == "POST")
                QVERIFY(seen.query.empty());
            if (!seen.signed_request)
                QCOMPARE(own_headers(seen), Strings {});
        });
    }

    // An exchange refusal reaches the caller as it was raised, after the one error line: no success line.
    void refusal_writes_no_success_line_data()
    {
        QTest::addColumn<SwapCall>("call");
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("success");
        // These operations write a success line of their own after the reply, so the rows prove
        // that a refusal leaves the operation before that line is reached.
        QTest::newRow("set_leverage") << SwapCall([](OKXRestClient& c) {
            return c.set_leverage("10", "cross", "BTC-USDT-SWAP");
        }) << "POST"s
                                      << "/api/v5/account/set-leverage"s
                                      << "杠杆设置成功"s;
        QTest::newRow("close_position") << SwapCall([](OKXRestClient& c) {
            return c.close_position("BTC-USDT-SWAP", "long");
        }) << "POST"s
                                        << "/api/v5/trade/close-position"s
                                        << "平仓成功"s;
        QTest::newRow("get_leverage") << SwapCall([](OKXRestClient& c) {
            return c.get_leverage("BTC-USDT-SWAP", "cross");
        }) << "GET"s
                                      << "/api/v5/account/leverage-info"s
                                      << "✅ 获取杠杆信息成功"s;
    }
    void refusal_writes_no_success_line()
    {
        QFETCH(SwapCall, call);
        QFETCH(std::string, method);
        QFETCH(std::string, path);
        QFETCH(std::string, success);
        RestFixture fx;
        // Plans a refusal for the next request to this route. It has to be in place before the
        // call starts.
        fx.fake.error_next(method, path, "59000", "Setting failed");
        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        Outcome outcome = finish(call(client));
        QCOMPARE(outcome.error, std::string("api"));
        QCOMPARE(outcome.what, std::string("OKX API Error [59000]: Setting failed"));
        // Comparing the whole list rather than searching it shows that the refusal was logged once
        // and not again on its way to the caller.
        QCOMPARE(log.at(spdlog::level::err), Strings { "API错误 | 59000: Setting failed" });
        QCOMPARE(log.count_starting(success), 0);
        QCOMPARE(fx.fake.request_count(method, path), std::size_t(1));
    }

    // A success envelope without the record an operation reads gives a clear error, never a crash.
    void place_order_reply_without_order_id_data()
    {
        // The texts are the value of "data" in an otherwise successful envelope. An empty text
        // means that the key is missing altogether.
        QTest::addColumn<std::string>("data");
        QTest::newRow("no data") << ""s;
        QTest::newRow("empty data") << "[]"s;
        QTest::newRow("record without ordId") << R"([{"sCode":"0"}])"s;
        QTest::newRow("data not a list") << R"({"ordId":"1"})"s;
    }
    void place_order_reply_without_order_id()
    {
        QFETCH(std::string, data);
        RestFixture fx;
        // The envelope is put together as text so that the key can be left out, which an empty
        // JSON value could not express.
        const std::string body
            = data.empty() ? R"({"code":"0","msg":""})" : R"({"code":"0","msg":"","data":)" + data + "}";
        fx.fake.set_handler("POST", "/api/v5/trade/order", [body](const RecordedRequest&) {
            FakeReply reply;
            reply.body = body;
            return reply;
        });
        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.place_order("BTC-USDT-SWAP", "cross", "buy", "market", "1"));
        // The code is "0", so this is not an "api" refusal. The failure lies in the shape of the
        // reply, the same kind as a reply that is not an object.
        QCOMPARE(outcome.error, std::string("form"));
        QCOMPARE(log.count_starting("下单成功"), 0);
    }

    void cancel_all_orders_finds_and_cancels_in_batches()
    {
        RestFixture fx;
        // Twenty-one orders are one more than fit in a batch of 20, the smallest number that
        // forces a second batch.
        for (int i = 0; i < 21; ++i)
            fx.fake.add_order(Json { { "instId", "BTC-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "buy" },
                { "ordType", "limit" }, { "px", "1" }, { "sz", "1" } });
        // An order for another instrument, which must not be cancelled. If it slipped in, the
        // totals below would be 22 instead of 21.
        fx.fake.add_order(Json { { "instId", "ETH-USDT-SWAP" }, { "tdMode", "cross" }, { "side", "buy" },
            { "ordType", "limit" }, { "px", "1" }, { "sz", "1" } });
        LogLines log;
        OKXRestClient client(fx.config, fx.options());
        Outcome outcome = finish(client.cancel_all_orders("BTC-USDT-SWAP"));
        QCOMPARE(outcome.error, std::string());
        QVERIFY(log.contains(spdlog::level::info, "批量撤单 | BTC-USDT-SWAP"));
        const auto pending = fx.fake.requests_to("GET", "/api/v5/trade/orders-pending");
        // The open orders are read once, filtered by instrument, and that one answer feeds both
        // batches.
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending[0].query, std::string("instId=BTC-USDT-SWAP"));
        const auto batches = fx.fake.requests_to("POST", "/api/v5/trade/cancel-batch-orders");
        QCOMPARE(batches.size(), std::size_t(2));
        QCOMPARE(batches[0].json_body().size(), std::size_t(20));
        QCOMPARE(batches[1].json_body().size(), std::size_t(1));
        // The caller gets one combined reply: the results of both batches, 20 and 1, are joined in
        // a single data list.
        QCOMPARE(outcome.reply["data"].size(), std::size_t(21));

        // Nothing pending: nothing to cancel, nothing sent.
        Outcome nothing = finish(client.cancel_all_orders("BTC-USDT-SWAP"));
        // The result is still an envelope with an empty list, so callers can read data the same
        // way. The batch count stays at the two from the first call.
        QCOMPARE(nothing.reply["data"].size(), std::size_t(0));
        QCOMPARE(fx.fake.request_count("POST", "/api/v5/trade/cancel-batch-orders"), std::size_t(2));
    }

    void start_up_and_close_log_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<std::string>("mode");
        QTest::newRow("demo") << true << "模拟盘"s;
        QTest::newRow("live") << false << "实盘"s;
    }
    void start_up_and_close_log()
    {
        QFETCH(bool, simulated);
        QFETCH(std::string, mode);
        RestFixture fx;
        fx.config->simulated = simulated;
        LogLines log;
        // Held by a pointer so that the test can choose when the client is destroyed.
        auto client = std::make_unique<OKXRestClient>(fx.config, fx.options());
        // The full list is compared, so the constructor must write exactly these two info lines in
        // this order, the mode and then the address.
        QCOMPARE(log.at(spdlog::level::info),
            (std::vector<std::string> { "OKX REST客户端初始化 | 模式: " + mode, "API端点: " + fx.fake.base_url() }));
        QCOMPARE(client->base_url(), fx.fake.base_url());

        // Closing is a coroutine, so an event loop has to run until it finishes; waitFor provides
        // one.
        QCoro::waitFor(client->close());
        QVERIFY(log.contains(spdlog::level::info, "OKX REST客户端已关闭"));
        // A closed client sends nothing and retries nothing.
        Outcome after = finish(client->get_account_info());
        // A call after closing ends with its own error kind instead of a transport error, so it
        // does not enter the retry schedule.
        QCOMPARE(after.error, std::string("closed"));
        QVERIFY(fx.fake.requests().empty());
        QVERIFY(fx.pauses.empty());
        // Closing twice is allowed, and the second call writes its line again, hence the count of
        // 2.
        QCoro::waitFor(client->close());
        QCOMPARE(log.count_starting("OKX REST客户端已关闭"), 2);

        // Given up while no loop runs: nothing scheduled, nothing logged.
        log.clear();
        // Pending events are processed after the reset so that a close scheduled by mistake would
        // get the chance to run and be noticed.
        client.reset();
        QCoreApplication::processEvents();
        QCOMPARE(log.count_starting("OKX REST客户端已关闭"), 0);
    }

    // Given up while the loop runs: the close is scheduled, and a request still in flight ends with an error
    // instead of dangling.
    void dropped_client_closes_on_the_loop()
    {
        RestFixture fx;
        // The reply is held back until released, so the request cannot finish by itself while the
        // client is being dropped.
        fx.fake.stall_next_until_released("GET", "/api/v5/account/balance");
        LogLines log;
        auto client = std::make_unique<OKXRestClient>(fx.config, fx.options());
        // QCoro tasks start running at once, so the request is under way before anything waits for
        // it. Wrapping it yields an Outcome, and the error can then be compared as text.
        QCoro::Task<Outcome> in_flight = outcome_of(client->get_account_info());
        // Runs the event loop until the fake holds the request. Without this wait the client might
        // be dropped before anything had been sent, and the test would miss the case it is for.
        QTRY_COMPARE(fx.fake.stalled_now(), 1);
        // Ownership moves into a coroutine, so the client is destroyed while an event loop is
        // running. This is the difference from the plain reset in the previous test, where no
        // close was scheduled.
        QCoro::waitFor(drop_on_loop(std::move(client)));
        // Returning from this wait is part of the check: a request left dangling would never
        // complete it.
        Outcome outcome = QCoro::waitFor(std::move(in_flight));
        QCOMPARE(outcome.error, std::string("closed"));
        QCOMPARE(log.count_starting("OKX REST客户端已关闭"), 1);
        // Released only after the checks, so the held reply cannot be what ended the request.
        fx.fake.release_stalls();
    }
};

// Supplies a main with a QCoreApplication, which gives the coroutines an event loop without
// needing a display. The moc output is included afterwards because the Q_OBJECT class is defined
// in a source file and its generated code needs the full definition.
QTEST_GUILESS_MAIN(TestOkxRest)
#include "test_okx_rest.moc"
