#pragma once
// What the swap and the spot client tests check alike: the table of operations, each run against a fake that
// answers with one order record, and a client dropped while the event loop runs.

#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/rest_fixture.h"

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace corvane::test {

// Columns: the call, its method and path, the fields (the query for a GET, the body for a POST) in their order,
// whether it is signed, and log lines ("level|text") that must be among those written.
template<class Call> void add_operation_columns()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("fields");
    QTest::addColumn<bool>("is_signed");
    QTest::addColumn<std::vector<std::string>>("logs");
}

// Runs the current row (`record` holds "ordId" "12345"): the whole envelope comes back, exactly one request
// went out as the row says, and every log line of the row was written.  `more` then checks what only one
// client asks of the request and the log.
template<class Client, class Call>
void check_operation(const api::Json& record, const std::function<void(const RecordedRequest&, const LogLines&)>& more)
{
    using Strings = std::vector<std::string>;
    QFETCH(Call, call);
    QFETCH(std::string, method);
    QFETCH(std::string, path);
    QFETCH(std::string, fields);
    QFETCH(bool, is_signed);
    QFETCH(Strings, logs);

    RestFixture fx;
    fx.fake.set_handler(
        method, path, [record](const RecordedRequest&) { return FakeReply::envelope(api::Json::array({ record })); });
    LogLines log;
    Client client(fx.config, fx.options());
    Outcome outcome = finish(call(client));
    QCOMPARE(outcome.error, std::string());
    QVERIFY(outcome.reply["data"][0]["ordId"] == api::Json("12345")); // the whole envelope comes back

    const auto seen = fx.fake.requests();
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].method, method);
    QCOMPARE(seen[0].path, path);
    QCOMPARE(method == "GET" ? seen[0].query : seen[0].body, fields);
    QCOMPARE(seen[0].signature_valid, is_signed);
    QCOMPARE(seen[0].signed_request, is_signed);
    const Strings written = log.tagged();
    for (const std::string& line : logs)
        QVERIFY2(std::find(written.begin(), written.end(), line) != written.end(), line.c_str());
    more(seen[0], log);
}

// Drops the client from inside the running loop, then lets the loop run the close it schedules.
template<class Client> QCoro::Task<> drop_on_loop(std::unique_ptr<Client> client)
{
    using namespace std::chrono_literals;
    co_await QCoro::sleepFor(1ms); // now inside the running loop
    client.reset();
    co_await QCoro::sleepFor(20ms);
}

} // namespace corvane::test
