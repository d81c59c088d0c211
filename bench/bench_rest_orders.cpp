// Latency of signed swap orders through OKXRestClient against the fake exchange on loopback, next to the same
// requests sent with one bare libcurl easy handle (the floor), one after another.  Both fakes answer
// uncompressed, and the floor builds, signs and sends each order inside its clock as the client does, so that
// the ratio shows what the client adds.
//
//   bench_rest_orders [N]      (default 1000 orders per run)
//
// Prints the median and 99th percentile per request for both, their ratio, and the longest gap between two
// turns of the event loop while the client's orders were in flight (it must stay small: the loop never blocks).
// The logger is set to warnings for the runs, so that console output is not what is measured.

#include <QCoreApplication>
#include <QTimer>

#include <QCoroTask>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/okx_rest.h"
#include "api/okx_signing.h"
#include "bench_stats.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"
#include "support/rest_fixture.h"
#include "utils/config.h"
#include "utils/logger.h"

using namespace corvane;
using bench::percentile;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

api::Json order_body(int i)
{
    api::Json body = api::Json::object();
    body["instId"] = "BTC-USDT-SWAP";
    body["tdMode"] = "cross";
    body["side"] = i % 2 == 0 ? "buy" : "sell";
    body["ordType"] = "market";
    body["sz"] = "1";
    body["posSide"] = i % 2 == 0 ? "long" : "short";
    return body;
}

size_t discard(char*, size_t size, size_t count, void* sink)
{
    static_cast<std::string*>(sink)->append(size * count, '\0');
    return size * count;
}

// The floor: the same signed requests over one kept-alive easy handle, each built and signed inside the clock.
class Floor {
public:
    Floor()
        : _config(nullptr)
    {
        _fake.set_compress_replies(false);
        _fake.start();
        _config = test::config_for(_fake);
        _url = _fake.base_url() + _path;
        _easy = curl_easy_init();
        curl_easy_setopt(_easy, CURLOPT_URL, _url.c_str());
        curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(_easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(_easy, CURLOPT_WRITEDATA, &_reply);
        curl_easy_setopt(_easy, CURLOPT_POST, 1L);
    }
    ~Floor() { curl_easy_cleanup(_easy); }

    // Appends the latency of each of `count` orders; false when one failed.
    bool run(int count, std::vector<double>* latencies)
    {
        const api::SigningKeys keys { _config->api_key, _config->secret_key, _config->passphrase, _config->simulated,
            _config->broker_id.value_or("") };
        for (int i = 0; i < count; ++i, ++_sent) {
            const auto start = Clock::now();
            const std::string body = api::body_text(order_body(_sent));
            curl_slist* headers = curl_slist_append(nullptr, "Expect:");
            for (const auto& [name, value] : api::signed_headers(keys, "POST", _path, body))
                headers = curl_slist_append(headers, (name + ": " + value).c_str());
            curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            _reply.clear();
            const CURLcode code = curl_easy_perform(_easy);
            const auto end = Clock::now();
            curl_slist_free_all(headers);
            if (code != CURLE_OK) {
                std::fprintf(stderr, "floor request failed: %s\n", curl_easy_strerror(code));
                return false;
            }
            if (latencies != nullptr)
                latencies->push_back(Millis(end - start).count());
        }
        return true;
    }

private:
    test::FakeOkx _fake;
    std::shared_ptr<OKXConfig> _config;
    const std::string _path = "/api/v5/trade/order";
    std::string _url;
    std::string _reply;
    CURL* _easy = nullptr;
    int _sent = 0;
};

// Appends the latency of each of `count` orders; returns how many failed.
QCoro::Task<int> place_orders(api::OKXRestClient* client, int count, std::vector<double>* latencies)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const bool buy = i % 2 == 0;
        const auto start = Clock::now();
        try {
            co_await client->place_order(
                "BTC-USDT-SWAP", "cross", buy ? "buy" : "sell", "market", "1", buy ? "long" : "short");
        } catch (const std::exception& e) {
            ++failures;
            std::fprintf(stderr, "client request failed: %s\n", e.what());
            continue;
        }
        const auto end = Clock::now();
        if (latencies != nullptr)
            latencies->push_back(Millis(end - start).count());
    }
    co_return failures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::ensure_curl_global_init();
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int warm_up = std::min(100, count);
    logger().set_level(spdlog::level::warn);

    // Floor and client take turns in blocks, so that both see the same machine.
    Floor bare;
    test::FakeOkx fake;
    fake.set_compress_replies(false);
    fake.start();
    api::OKXRestClient client(test::config_for(fake));
    bool floor_ok = bare.run(warm_up, nullptr);
    int failures = QCoro::waitFor(place_orders(&client, warm_up, nullptr));
    std::vector<double> floor;
    std::vector<double> latencies;
    constexpr int block = 50;
    for (int done = 0; done < count; done += block) {
        const int n = std::min(block, count - done);
        floor_ok = bare.run(n, &floor) && floor_ok;
        failures += QCoro::waitFor(place_orders(&client, n, &latencies));
    }

    // A second pass measures the longest time between two turns of the loop while orders are in flight; the
    // ticker it needs would otherwise weigh on the latencies above.
    double longest_gap = 0.0;
    auto last_tick = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const auto now = Clock::now();
        longest_gap = std::max(longest_gap, Millis(now - last_tick).count());
        last_tick = now;
    });
    ticker.start(1);
    last_tick = Clock::now();
    failures += QCoro::waitFor(place_orders(&client, std::max(1, count / 4), nullptr));
    ticker.stop();

    const double floor_median = percentile(floor, 0.5);
    const double floor_p99 = percentile(floor, 0.99);
    const double client_median = percentile(latencies, 0.5);
    const double client_p99 = percentile(latencies, 0.99);
    std::printf(
        "signed swap orders, one after another, fake exchange on loopback: %d per run (+%d warm-up)\n", count, warm_up);
    std::printf("bare libcurl easy handle : median %.3f ms   p99 %.3f ms\n", floor_median, floor_p99);
    std::printf(
        "OKXRestClient            : median %.3f ms   p99 %.3f ms   (%d failed)\n", client_median, client_p99, failures);
    std::printf("ratio client / floor     : median %.2f      p99 %.2f      (goal: median at most 1.25)\n",
        floor_median > 0 ? client_median / floor_median : 0.0, floor_p99 > 0 ? client_p99 / floor_p99 : 0.0);
    std::printf("longest event-loop gap while %d orders were in flight: %.3f ms (ticker every 1 ms)\n",
        std::max(1, count / 4), longest_gap);
    return failures == 0 && floor_ok ? 0 : 1;
}
