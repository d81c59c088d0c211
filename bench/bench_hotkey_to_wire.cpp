// Hotkey to wire: from a chord's second key-down leaving this program (XTEST) to the order's request arriving at
// the fake exchange, for the built program connected on loopback.  Each chord is "open long" (F13 + F14); the
// next one is pressed once the program has reported the order placed.  Goal: p99 at most 1 ms.
//
// The hotkey clicks the button at once and only then shows it pressed, and the order starts within that click,
// so the figures hold no animation and no wait for a later turn of the event loop.
//
// Usage (a display with the stock keymap and a Secret Service for the credentials):
//   tests/support/with-keyring.sh tests/support/with-xvfb.sh --stock-keymap build/bench/bench/bench_hotkey_to_wire
//   [chords]
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "corvane_process.h"
#include "support/fake_okx.h"
#include "window_driver.h"
#include "x11_desktop.h"

using namespace corvane::test;
using corvane::bench::percentile;

namespace {

constexpr unsigned F13 = 191;
constexpr unsigned F14 = 192;
constexpr int wait_ms = 60000;

int fail(const char* what, CorvaneProcess* program = nullptr)
{
    if (program != nullptr)
        std::fprintf(stderr, "%s\n", qPrintable(program->output()));
    std::fprintf(stderr, "bench_hotkey_to_wire: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int chords = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const QString build_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");

    // Orders are accepted and leave the account as it was, so that every chord sizes and sends the same order.
    FakeOkx fake;
    fake.load_state("exchange_run.json");
    std::atomic<int> accepted { 0 };
    fake.set_handler("POST", "/api/v5/trade/order", [&accepted](const RecordedRequest&) {
        const std::string ord_id = "7" + std::to_string(1000000 + accepted++);
        return FakeReply::envelope(
            Json::array({ { { "ordId", ord_id }, { "clOrdId", "" }, { "sCode", "0" }, { "sMsg", "" } } }));
    });
    fake.start();

    X11Desktop desktop;
    std::string error;
    if (!desktop.open(error))
        return fail(error.c_str());
    QTemporaryDir work;
    CorvaneProcess program(build_dir + QStringLiteral("/corvane"),
        build_dir + QStringLiteral("/i18n/config/en_US.json"), work.filePath(QStringLiteral("app")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_REST_URL"), QString::fromStdString(fake.base_url()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QString start_error;
    if (!program.start(environment, start_error))
        return fail(qPrintable(start_error));
    WindowDriver window(desktop, program);
    if (!window.wait_for_main_window(wait_ms))
        return fail("the window was not shown", &program);
    const FakeCredentials credentials;
    if (!window.enter_credentials(
            credentials.api_key, credentials.secret_key, credentials.passphrase, start_error, wait_ms))
        return fail(qPrintable(start_error));
    if (!window.click_connect())
        return fail("the window has no connect button", &program);
    // Connected, and a data refresh delivered to the window (the pass after it has begun): orders are sized.
    const qsizetype connected = program.wait_for_output(QStringLiteral("API 连接成功"), 0, wait_ms);
    const qsizetype delivered
        = connected < 0 ? -1 : program.wait_for_output(QStringLiteral("发送data_updated信号"), connected, wait_ms);
    if (delivered < 0
        || program.wait_for_output(QStringLiteral("[DataWorker循环] 当前模式: SWAP |"), delivered, wait_ms) < 0)
        return fail("not connected", &program);

    std::vector<double> latencies;
    for (int i = 0; i < chords; ++i) {
        const size_t before = fake.request_count("POST", "/api/v5/trade/order");
        const qsizetype from = program.output().size();
        desktop.key_down(F13);
        const auto pressed = std::chrono::system_clock::now();
        desktop.key_down(F14);
        desktop.key_up(F14);
        desktop.key_up(F13);
        if (!QTest::qWaitFor([&] { return fake.request_count("POST", "/api/v5/trade/order") > before; }, wait_ms))
            return fail("an order did not arrive", &program);
        const auto orders = fake.requests_to("POST", "/api/v5/trade/order");
        latencies.push_back(std::chrono::duration<double, std::milli>(orders[before].time - pressed).count());
        if (program.wait_for_output(QStringLiteral("下单成功: "), from, wait_ms) < 0)
            return fail("the order was not reported placed", &program);
    }

    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    std::printf("%d chords, key-down to the order at the exchange (ms): p50 %.2f  p99 %.2f  max %.2f\n", chords, p50,
        p99, percentile(latencies, 1.0));

    if (const auto shown = window.main_window())
        desktop.close_window(*shown);
    program.wait_for_exit(wait_ms);
    fake.stop();
    return 0;
}
