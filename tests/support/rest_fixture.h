#pragma once
// What the REST client tests share: the fake exchange with settings that point at it, fast time-outs, pauses
// that are recorded instead of waited for, and the log lines the clients write.

#include <chrono>
#include <memory>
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
    std::string error; // empty, "api", "spot_api", "timeout", "transport", "form", "parse", "argument", "closed"
    std::string code, msg, what, kind;
    bool may_have_reached_peer = false;
};
QCoro::Task<Outcome> outcome_of(QCoro::Task<api::Json> call);
// Runs the call to its end on a nested event loop.
Outcome finish(QCoro::Task<api::Json> call);

// Settings that point at the fake with its credentials, in demo mode.
std::shared_ptr<OKXConfig> config_for(const FakeOkx& fake);

// A loopback port with nothing listening on it.
int closed_loopback_port();

struct RestFixture {
    RestFixture();

    FakeOkx fake;
    std::shared_ptr<OKXConfig> config; // the fake's credentials, demo mode, its base URL
    std::vector<std::chrono::milliseconds> pauses;
    // 300 ms time-outs; pauses go to `pauses` and end at once.
    api::RestClientOptions options();
};

} // namespace corvane::test
