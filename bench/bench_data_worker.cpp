// Cost of one data-refresh pass against the fake exchange on loopback, swap and spot, next to the one-second
// refresh cycle.  The spot pass is measured with a realistic full instrument list (700 records) that it
// downloads on every pass, because the reverse pair USDT-BTC does not exist.
//
// CPU time is the fetching thread's own (HTTP, JSON decoding, log formatting); wall time includes the fake
// exchange's work on its own threads.  Logging stays at debug level into a null sink, so its formatting is
// counted but no terminal output is.
//
// Usage: bench_data_worker [runs]   (default 200 per pass)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <spdlog/sinks/null_sink.h>

#include "bench_stats.h"
#include "core/data_worker.h"
#include "platform/curl_global.h"
#include "support/fake_okx.h"
#include "utils/logger.h"

using namespace corvane;

namespace {

double thread_cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double wall_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats stats_of(std::vector<double> values)
{
    return { bench::median(values), bench::percentile(values, 0.95), bench::percentile(values, 1.0) };
}

// Runs `runs` immediate refreshes (after a few unmeasured ones) and prints the figures; false when a pass did
// not deliver its snapshot.
bool measure(const char* name, DataRefreshWorker& worker, const int& delivered, int runs)
{
    for (int i = 0; i < 5; ++i)
        worker.trigger_refresh();
    const int before = delivered;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < runs; ++i) {
        const double c0 = thread_cpu_ms();
        const double w0 = wall_ms();
        worker.trigger_refresh();
        wall.push_back(wall_ms() - w0);
        cpu.push_back(thread_cpu_ms() - c0);
    }
    const Stats c = stats_of(cpu);
    const Stats w = stats_of(wall);
    std::printf("%-34s cpu ms: median %7.3f  p95 %7.3f  max %7.3f | wall ms: median %7.3f  p95 %7.3f  max %7.3f"
                " | %.2f%% of the 1 s cycle (median wall)\n",
        name, c.median, c.p95, c.max, w.median, w.p95, w.max, w.median / 10.0);
    if (delivered - before != runs) {
        std::printf("%s: %d of %d passes delivered a snapshot\n", name, delivered - before, runs);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    platform::ensure_curl_global_init();
    auto& sinks = logger().sinks();
    sinks.clear();
    sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());

    test::FakeOkx fake;
    fake.start();
    const nlohmann::ordered_json spot_list = test::FakeOkx::generate_spot_instruments(700);
    fake.set_instruments("SPOT", spot_list);
    // cpp-httplib compresses JSON with brotli at its highest quality whenever the client accepts it, which costs
    // the fake about 280 ms per full list: not the worker's time, and not what the exchange does.  Serve the
    // spot instruments uncompressed (a content type it does not compress) from the same list.
    const std::string full_list = test::FakeReply::envelope(spot_list).body;
    const auto swap_list = test::FakeOkx::load_fixture("instruments_swap.json").at("data");
    fake.set_handler("GET", "/api/v5/public/instruments", [&](const test::RecordedRequest& request) {
        test::FakeReply reply;
        const std::string inst_id = request.param("instId").value_or("");
        const auto& list = request.param("instType") == "SWAP" ? swap_list : spot_list;
        if (inst_id.empty()) {
            reply.body = full_list;
        } else {
            const auto it = std::find_if(
                list.begin(), list.end(), [&](const auto& record) { return record.at("instId") == inst_id; });
            reply = it == list.end() ? test::FakeReply::envelope({}, "51001", "Instrument ID does not exist")
                                     : test::FakeReply::envelope(nlohmann::ordered_json::array({ *it }));
        }
        reply.content_type = "application/json; charset=utf-8";
        return reply;
    });
    fake.set_positions(test::FakeOkx::load_fixture("positions_swap.json").at("data"));
    qputenv("CORVANE_REST_URL", QByteArray::fromStdString(fake.base_url()));

    const auto& c = fake.credentials();
    DataRefreshWorker worker({ { "api_key", c.api_key }, { "secret_key", c.secret_key }, { "passphrase", c.passphrase },
        { "simulated", true } });
    int delivered = 0;
    QObject::connect(&worker, &DataRefreshWorker::data_updated, [&delivered](const SwapSnapshot&) { ++delivered; });
    QObject::connect(
        &worker, &DataRefreshWorker::spot_data_updated, [&delivered](const SpotSnapshot&) { ++delivered; });

    std::printf("runs per pass: %d, spot list: %zu records, %zu bytes\n", runs, spot_list.size(), full_list.size());
    worker.set_mode("SWAP");
    bool ok = measure("swap pass (5 requests)", worker, delivered, runs);
    worker.set_mode("SPOT");
    ok = measure("spot pass (3 requests)", worker, delivered, runs) && ok;
    fake.stop();
    return ok ? 0 : 1;
}
