#pragma once
// What the tests of the two composite-order managers share: the fake exchange with its REST fixture, fast
// poller and client settings, the recorder of a manager's signals, and the scripting of the second order.

#include <QCoroTask>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "core/combo_order_registry.h"
#include "platform/curl_global.h"
#include "support/rest_fixture.h"
#include "support/signal_recorder.h"

namespace combo_test {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

inline const char* const order_path = "/api/v5/trade/order";
inline const char* const cancel_path = "/api/v5/trade/cancel-order";

// A cycle's pause of 3 s becomes 30 slices of 1 ms; the blocking clients keep the program's time-out (seconds,
// however busy the machine).
inline corvane::ComboManagerOptions fast_options()
{
    return { .poller = { .slice = 1ms, .stop_wait = 5000ms } };
}

// The manager's own lines, without the poller's cycle lines that arrive whenever its thread runs.
inline QStringList placement_logs(const SignalRecorder& recorder)
{
    QStringList lines;
    for (const QString& line : recorder.logs_with_level())
        if (!line.contains(QStringLiteral("🔄")) && !line.contains(QStringLiteral("🔍"))
            && !line.contains(QStringLiteral("📊")) && !line.contains(QStringLiteral("🎯 OCO 触发")))
            lines.append(line);
    return lines;
}

// The first order request is placed as usual; the one after it meets `fault`: "reject" (the exchange refuses it),
// "timeout" (no reply: it is held, and it alone has a short time-out), "drop" (the connection breaks) or "html"
// (a proxy's page).
inline void script_second_order(corvane::test::RestFixture& rest, const std::string& fault)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    corvane::test::FakeOkx& fake = rest.fake;
    fake.set_handler("POST", order_path, [&rest, &fake, fault, calls](const corvane::test::RecordedRequest& request) {
        if (++*calls == 1) {
            if (fault == "reject")
                fake.error_next("POST", order_path, "1", "Insufficient USDT margin in account", 1, "51008",
                    "Insufficient USDT margin in account");
            else if (fault == "timeout")
                rest.stall_next("POST", order_path);
            else if (fault == "drop")
                fake.drop_next("POST", order_path);
            else
                fake.html_502_next("POST", order_path);
        }
        const std::string id = fake.add_order(request.json_body());
        return corvane::test::FakeReply::envelope(
            Json::array({ { { "clOrdId", "" }, { "ordId", id }, { "sCode", "0" }, { "sMsg", "Order placed" } } }));
    });
}

// Answers the order-status queries with what `view` makes of the order of each id (null: no such order): a test
// decides what the poller's checks see, whatever the scheduling of the poller's thread.
inline void answer_order_queries(corvane::test::FakeOkx& fake, std::function<Json(const std::string& ord_id)> view)
{
    fake.set_handler("GET", order_path, [view](const corvane::test::RecordedRequest& request) {
        const Json order = view(request.param("ordId").value_or(""));
        if (order.is_null())
            return corvane::test::FakeReply::envelope(Json::array(), "51603", "Order does not exist");
        return corvane::test::FakeReply::envelope(Json::array({ order }));
    });
}

// Replaces "%1" and "%2" by the first 12 characters of the orders' ids, "%c8" and "%c16" by the first 8 and 16
// characters of the combo id.
inline QStringList with_ids(
    QStringList lines, const std::string& first, const std::string& second, const std::string& combo_id)
{
    const QString one = QString::fromStdString(first).left(12), two = QString::fromStdString(second).left(12);
    const QString combo = QString::fromStdString(combo_id);
    for (QString& line : lines)
        line.replace(QStringLiteral("%c16"), combo.left(16))
            .replace(QStringLiteral("%c8"), combo.left(8))
            .replace(QStringLiteral("%1"), one)
            .replace(QStringLiteral("%2"), two);
    return lines;
}

// One manager on the fake exchange, with its client and the recorder of its signals.
template<class Manager, class Client> struct ManagerFixture {
    explicit ManagerFixture(corvane::ComboManagerOptions options = fast_options())
        : client(std::make_shared<Client>(rest.config, rest.options()))
        , manager(std::make_unique<Manager>(rest.config, client, nullptr, options))
    {
        recorder.watch(manager.get());
    }

    // The bodies of the requests sent to `path` (POST), in order.
    std::vector<Json> bodies(const char* path) const
    {
        std::vector<Json> found;
        for (const auto& request : rest.fake.requests_to("POST", path))
            found.push_back(request.json_body());
        return found;
    }

    corvane::test::RestFixture rest;
    std::shared_ptr<Client> client;
    std::unique_ptr<Manager> manager;
    SignalRecorder recorder;
};

// What a manager's test class keeps between its cases: one fixture, built anew by reset().
template<class Manager, class Client> struct ManagerTestState {
    using Fixture = ManagerFixture<Manager, Client>;
    std::unique_ptr<Fixture> _f;
    Manager* _manager = nullptr;
    SignalRecorder* _recorder = nullptr;

    corvane::test::FakeOkx& fake() { return _f->rest.fake; }
    corvane::test::RestFixture& rest() { return _f->rest; }
    std::vector<Json> bodies(const char* path) const { return _f->bodies(path); }

    void reset(corvane::ComboManagerOptions options = fast_options())
    {
        _f = std::make_unique<Fixture>(options);
        _manager = _f->manager.get();
        _recorder = &_f->recorder;
    }
};

// The wire-text tables of both managers: the trader's high price, low price and size, and each on the wire.
struct WireTexts {
    std::string high, low, size;
    std::string wire_high, wire_low, wire_size;
};

inline void wire_text_columns()
{
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("sent"); // high, low, size on the wire
}

inline WireTexts fetch_wire_texts()
{
    QFETCH(QString, high);
    QFETCH(QString, low);
    QFETCH(QString, size);
    QFETCH(QStringList, sent);
    return { high.toStdString(), low.toStdString(), size.toStdString(), sent.value(0).toStdString(),
        sent.value(1).toStdString(), sent.value(2).toStdString() };
}

// The task's result; what it throws fails the running test instead of being lost by QCoro::waitFor.
template<class T> T await(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    return corvane::test::settle(std::move(task), where);
}

} // namespace combo_test
