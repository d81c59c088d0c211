/*
 * Runs a trading window's actions against a fake exchange and collects what they sent and showed.
 * A task passed to `start` yields a flag that is set when the task ends, and `wait_for` keeps the
 * event loop turning until then. `connect` gives the session its clients and managers, and the
 * `apply_` methods feed in market data as a refresh would.
 */
#include "trading_fixture.h"

#include <QTest>

#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "platform/curl_global.h"

namespace corvane::test {

namespace {

// Sets the flag after an exception too, so a waiting test does not run into its time-out. The flag
// says that the task ended, not that it succeeded.
QCoro::Task<> watched(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The actions catch everything themselves; a test that needs to know looks at the log.
    }
    *done = true;
}

} // namespace

std::shared_ptr<bool> start(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    // The watcher's frame lives on until the task ends, also after this handle is dropped.
    QCoro::Task<> watcher = watched(std::move(task), done);
    return done;
}

bool wait_for(const std::shared_ptr<bool>& done, int timeout_ms)
{
    // Returns false when the time is up; the task itself is not cancelled.
    return QTest::qWaitFor([&done] { return *done; }, timeout_ms);
}

bool finish(QCoro::Task<> task)
{
    return wait_for(start(std::move(task)));
}

TradingFixture::TradingFixture()
{
    platform::ensure_curl_global_init();
    window = win.make_window<TradingWindow>();
}

TradingFixture::~TradingFixture()
{
    // The window is destroyed first, while the clients and the fake server it uses still exist.
    window.reset();
}

void TradingFixture::connect()
{
    okx_client = std::make_shared<api::OKXRestClient>(rest.config, rest.options());
    spot_client = std::make_shared<api::OKXSpotRestClient>(rest.config, rest.options());
    combo_manager = std::make_shared<ComboOrderManagerV2>(rest.config, okx_client);
    spot_combo_manager = std::make_shared<SpotComboOrderManager>(rest.config, spot_client);
    Session& session = window->session();
    session.begin_generation();
    session.set_okx_client(okx_client);
    session.set_combo_manager(combo_manager);
    session.set_spot_client(spot_client);
    session.set_spot_combo_manager(spot_combo_manager);
    // Set last, when all clients and managers are in place.
    session.set_connected(true);
}

void TradingFixture::apply_swap(SwapSnapshot snapshot)
{
    if (snapshot.inst_id.empty())
        snapshot.inst_id = window->state->inst_id;
    // The margin mode and `success` are overwritten whatever the caller passed; only an instrument
    // that is given is kept.
    snapshot.margin_mode = window->state->user_selected_margin_mode();
    snapshot.success = true;
    window->on_data_refreshed(snapshot);
}

void TradingFixture::apply_spot(SpotSnapshot snapshot)
{
    if (snapshot.inst_id.empty())
        snapshot.inst_id = window->spot_state->inst_id;
    snapshot.success = true;
    window->on_spot_data_refreshed(snapshot);
}

QStringList TradingFixture::bodies(const char* path) const
{
    QStringList found;
    for (const auto& request : rest.fake.requests_to("POST", path))
        found << QString::fromStdString(request.body);
    return found;
}

QStringList TradingFixture::queries(const char* path) const
{
    QStringList found;
    for (const auto& request : rest.fake.requests_to("GET", path))
        found << QString::fromStdString(request.query);
    return found;
}

QStringList TradingFixture::boxes() const
{
    QStringList found;
    for (const auto& box : win.host.boxes)
        found << box.kind + QLatin1Char('|') + box.title + QLatin1Char('|') + box.text;
    return found;
}

// Forgets requests, messages and log lines, but leaves the connection and the window's state as
// they are.
void TradingFixture::clear_records()
{
    rest.fake.clear_requests();
    win.host.statuses.clear();
    win.host.boxes.clear();
    win.log.clear();
}

std::string add_pending(FakeOkx& fake, const std::string& inst_id, const std::string& c_time)
{
    // `BTC-USDT-SWAP` gives a cross order with a `posSide` of long, `BTC-USDT` a cash order
    // without that field.
    const bool spot = !inst_id.ends_with("-SWAP");
    Json order { { "instId", inst_id }, { "tdMode", spot ? "cash" : "cross" }, { "side", "buy" },
        { "ordType", "limit" }, { "sz", "1" }, { "px", "100" } };
    if (!spot)
        order["posSide"] = "long";
    if (!c_time.empty())
        order["cTime"] = c_time;
    return fake.add_order(order);
}

} // namespace corvane::test
