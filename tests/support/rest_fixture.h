#pragma once
// What the REST client tests share: the fake exchange with settings that point at it, time-outs that come only
// to the requests a test stalls, pauses that are recorded instead of waited for, and the log lines the clients
// write.

#include <QTest>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "api/okx_transport.h"
#include "fake_okx.h"
#include "log_capture.h"
#include "utils/config.h"

namespace corvane::test {

// The messages of the process-wide logger while it lives, as plain texts (the clients' texts are std::string).
class LogLines {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };
    std::vector<Line> lines() const;
    // Every message as "level|text" ("info|下单成功 | 订单ID: 1"), in order.
    std::vector<std::string> tagged() const;
    // The messages at `level`, in order.
    std::vector<std::string> at(spdlog::level::level_enum level) const;
    // How many messages begin with `prefix`.
    int count_starting(const std::string& prefix) const;
    bool contains(spdlog::level::level_enum level, const std::string& text) const;
    void clear() { _capture.clear(); }

private:
    LogCapture _capture;
};

// How an awaited exchange call ended: the reply, or which error with what text.
struct Outcome {
    api::Json reply;
    // empty, "api", "spot_api", "timeout", "transport", "form", "parse", "argument", "closed", or "other" for
    // anything else thrown (its text in `what`)
    std::string error;
    std::string code, msg, what, kind;
    bool may_have_reached_peer = false;
};
QCoro::Task<Outcome> outcome_of(QCoro::Task<api::Json> call);
// Runs the call to its end on a nested event loop.
Outcome finish(QCoro::Task<api::Json> call);

namespace detail {
template<class T> QCoro::Task<std::optional<T>> caught(QCoro::Task<T> task, std::string* failure)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& e) {
        *failure = e.what();
    } catch (...) {
        *failure = "an exception of unknown type";
    }
    co_return std::nullopt;
}
} // namespace detail

// Runs a task to its end on a nested event loop.  QCoro::waitFor would lose what the task throws and never
// return; here it fails the running test (at the caller's line) and T{} comes back.
template<class T> T settle(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    std::string failure;
    std::optional<T> value = QCoro::waitFor(detail::caught(std::move(task), &failure));
    if (value)
        return std::move(*value);
    QTest::qFail(("the task threw: " + failure).c_str(), where.file_name(), static_cast<int>(where.line()));
    return T {};
}

// Settings that point at the fake with its credentials, in demo mode.
std::shared_ptr<OKXConfig> config_for(const FakeOkx& fake);

// A loopback port with nothing listening on it.
int closed_loopback_port();

struct RestFixture {
    RestFixture();

    FakeOkx fake;
    std::shared_ptr<OKXConfig> config; // the fake's credentials, demo mode, its base URL
    std::vector<std::chrono::milliseconds> pauses;
    // The program's waits for the exchange (seconds, however busy the machine), except for the requests given
    // the short wait below; pauses go to `pauses` and end at once.
    api::RestClientOptions options();

    static constexpr std::chrono::milliseconds short_wait { 300 };
    // The next `count` requests (attempts) to method and path wait only short_wait for the exchange.  Any thread:
    // a handler of the fake may arm it for the request after its own.
    void time_out_next(const std::string& method, const std::string& path, int count = 1);
    // The fake holds the next `count` requests to method and path until it stops, and those are the ones with
    // the short wait: each of them times out, whatever the load.
    void stall_next(const std::string& method, const std::string& path, int count = 1);

private:
    struct ShortWaits {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> next; // method and path, one entry per request
        bool take(const std::string& method, const std::string& path);
    };
    std::shared_ptr<ShortWaits> _short_waits = std::make_shared<ShortWaits>();
};

} // namespace corvane::test
