// The finished program as a trader uses it, out of process: the built `corvane` in an application folder of its
// own, the standalone fake exchange on a free port, a private X display with the stock keymap and a Secret
// Service (the test runs inside both wrappers).  Everything reaches the program as a person gives it: pointer
// clicks, typed text, two-key chords of the physical keys F13..F21 through XTEST, and the window manager's close
// request.  What it sends is read back from the fake exchange's record file after every step.
//
// The steps build on one another and run in the order they are declared.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "corvane_process.h"
#include "exchange_record.h"
#include "fake_exchange_process.h"
#include "support/fake_okx.h"
#include "window_driver.h"
#include "x11_desktop.h"

using namespace corvane::test;
using Json = nlohmann::ordered_json;

namespace {

// The physical keys F13..F21: key codes 191..199 on every evdev keymap, whatever keysyms it gives them.
constexpr unsigned F13 = 191;
constexpr unsigned F14 = 192;
constexpr unsigned F15 = 193;
constexpr unsigned F16 = 194;
constexpr unsigned F17 = 195;
constexpr unsigned F18 = 196;

constexpr int kWindowWidth = WindowDriver::window_width;
// Generous: the program may be a sanitizer build on a machine that other builds keep busy.
constexpr int kWait = 60000;

const std::string kSwap = "BTC-USDT-SWAP";
const std::string kSpot = "BTC-USDT";
const std::string kOrder = "/api/v5/trade/order";
const std::string kCancel = "/api/v5/trade/cancel-order";

const QString kUnknownOutcome = QStringLiteral("（结果未知，请核对持仓/挂单）");

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Requests that place something on the exchange: each must arrive exactly once.
bool places_something(const RecordedLine& line)
{
    static const std::set<std::string> paths { kOrder, "/api/v5/trade/batch-orders", "/api/v5/trade/order-algo",
        "/api/v5/trade/close-position", kCancel, "/api/v5/trade/cancel-batch-orders" };
    return line.method == "POST" && paths.count(line.path) > 0;
}

bool whole_number(const std::string& text)
{
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]*$"));
    return digits.match(q(text)).hasMatch();
}

// Plain decimal digits, never an exponent.
bool decimal_number(const std::string& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return decimal.match(q(text)).hasMatch();
}

double number(const std::string& text)
{
    return std::stod(text);
}

std::string text_of(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

bool same_colour(std::uint32_t pixel, std::uint32_t rgb)
{
    return (pixel & 0xffffffU) == rgb;
}

double fake_number(const Json& record, const char* field)
{
    return record.is_object() && record.contains(field) ? number(text_of(record[field])) : 0.0;
}

void save_png(const WindowPixels& pixels, const QString& file)
{
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height; ++y)
        std::copy_n(pixels.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(pixels.width), pixels.width,
            reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    image.save(file);
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void start_without_preferences();
    void enter_credentials_in_the_settings_dialog();
    void connect_with_the_connect_button();
    void open_long_by_hotkey();
    void hedge_by_hotkey();
    void close_long_by_ratio_by_hotkey();
    void cancel_all_by_hotkey();
    void spot_buy_and_sell_by_hotkey();
    void swap_oco_fill_cancels_the_other_leg_once();
    void close_writes_preferences_without_credentials();
    void restart_connects_with_the_stored_credentials();
    void stalled_order_is_reported_unknown_and_sent_once();
    void close_after_the_stall();

private:
    // --- the window ---
    WindowPixels screenshot(const QString& name);
    // The middle of each tab of the window's mode tabs (left to right), found on the screen by their colours.
    QList<QPoint> mode_tab_centres(const WindowPixels& pixels);
    void click_mode_tab(int index, const QString& mode_log);

    // --- the exchange and the program's console ---
    // The next lines of the console after `from` that show one data refresh of `mode` ("SWAP" or "SPOT")
    // begun after `from` and delivered to the window: the pass, its report, and the start of the pass after it.
    void wait_for_fresh_data(const QString& mode, qsizetype from);
    // `count` swap data refreshes one after the other, from now on: a clock of about a second a tick that the
    // program itself shows.
    void wait_for_data_refreshes(int count);
    // Places nothing arrived since the last step settled.
    void expect_nothing_placed_since_settled();
    // The placements since `from`, checked signed with a valid signature; settles the step.
    std::vector<RecordedLine> placements_since(size_t from);
    void expect_signed(const RecordedLine& line);
    Json fake_position(const std::string& pos_side);
    double fake_balance(const std::string& ccy);
    std::vector<std::string> live_orders(const std::string& inst_id);
    QProcessEnvironment program_environment() const;

    std::unique_ptr<X11Desktop> _desktop;
    std::unique_ptr<QTemporaryDir> _work;
    std::unique_ptr<FakeExchangeProcess> _fake;
    std::unique_ptr<ExchangeRecord> _record;
    std::unique_ptr<CorvaneProcess> _program;
    std::unique_ptr<WindowDriver> _window;
    QString _screenshots;
    size_t _settled = 0;
    // Steps that trade need the connection of the step before them; without it they fail at once.
    bool _connected = false;
};

// --- set-up ------------------------------------------------------------------------------------------------------

void TestEndToEnd::initTestCase()
{
    _desktop = std::make_unique<X11Desktop>();
    std::string error;
    QVERIFY2(_desktop->open(error), error.c_str());

    _work = std::make_unique<QTemporaryDir>(QStringLiteral(CORVANE_E2E_OUTPUT_DIR "/run-XXXXXX"));
    QVERIFY(_work->isValid());
    _screenshots = QStringLiteral(CORVANE_E2E_OUTPUT_DIR "/screenshots");
    QVERIFY(QDir().mkpath(_screenshots));

    const QString record_file = _work->filePath(QStringLiteral("exchange.jsonl"));
    _fake = std::make_unique<FakeExchangeProcess>(QStringLiteral(CORVANE_FAKE_OKX), record_file);
    QString start_error;
    QVERIFY2(_fake->start(start_error), qPrintable(start_error));
    _record = std::make_unique<ExchangeRecord>(record_file);

    _program = std::make_unique<CorvaneProcess>(
        QStringLiteral(CORVANE_PROGRAM), QStringLiteral(CORVANE_LANGUAGE_FILE), _work->filePath(QStringLiteral("app")));
    _window = std::make_unique<WindowDriver>(*_desktop, *_program);
}

void TestEndToEnd::cleanupTestCase()
{
    if (_program && _program->running()) {
        _fake->release();
        if (const auto window = _window->main_window())
            _desktop->close_window(*window);
        _program->wait_for_exit(30000);
    }
    if (QTest::currentTestFailed() && _program)
        qWarning().noquote() << "program output:\n" << _program->output();
    _window.reset();
    _program.reset();
    _fake.reset();
}

QProcessEnvironment TestEndToEnd::program_environment() const
{
    // DISPLAY, the session bus of the Secret Service and the fresh HOME come from the wrappers.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_REST_URL"), _fake->base_url());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// --- the window ----------------------------------------------------------------------------------------------------

WindowPixels TestEndToEnd::screenshot(const QString& name)
{
    const auto window = _window->main_window();
    if (!window)
        return {};
    WindowPixels pixels = _desktop->capture(*window);
    if (!pixels.pixels.empty())
        save_png(pixels, _screenshots + QLatin1Char('/') + name + QStringLiteral(".png"));
    return pixels;
}

QList<QPoint> TestEndToEnd::mode_tab_centres(const WindowPixels& pixels)
{
    // The selected mode tab is the topmost violet area of the window (the strategy tabs below share the
    // colour); the other tab is #333 beside it, on the same rows.
    constexpr std::uint32_t selected = 0x7c3aed;
    constexpr std::uint32_t unselected = 0x333333;
    const auto run_start = [&](int y, std::uint32_t colour) {
        for (int x = 0; x + 20 < pixels.width; ++x) {
            int n = 0;
            while (n < 20 && same_colour(pixels.at(x + n, y), colour))
                ++n;
            if (n == 20)
                return x;
        }
        return -1;
    };
    int top = -1;
    for (int y = 0; y < pixels.height && top < 0; ++y)
        if (run_start(y, selected) >= 0)
            top = y;
    if (top < 0)
        return {};
    int bottom = top;
    while (bottom + 1 < pixels.height && run_start(bottom + 1, selected) >= 0)
        ++bottom;
    // A row inside the tabs' top padding: no caption pixels there.
    const int row = top + 4;
    QList<QPoint> centres;
    for (int x = 0; x < pixels.width;) {
        const std::uint32_t pixel = pixels.at(x, row) & 0xffffffU;
        if (pixel != selected && pixel != unselected) {
            ++x;
            continue;
        }
        int end = x;
        while (end < pixels.width && (pixels.at(end, row) & 0xffffffU) == pixel)
            ++end;
        if (end - x >= 20)
            centres << QPoint((x + end) / 2, (top + bottom) / 2);
        x = end;
    }
    return centres;
}

void TestEndToEnd::click_mode_tab(int index, const QString& mode_log)
{
    const auto window = _window->main_window();
    QVERIFY(window);
    const QList<QPoint> tabs = mode_tab_centres(_desktop->capture(*window));
    QVERIFY2(tabs.size() == 2, "the two mode tabs are not on the screen");
    const qsizetype from = _program->output().size();
    _window->click(tabs[index].x(), tabs[index].y());
    QVERIFY2(_program->wait_for_output(mode_log, from, kWait) >= 0, qPrintable(mode_log));
}

// --- the exchange and the console ---------------------------------------------------------------------------------

void TestEndToEnd::wait_for_fresh_data(const QString& mode, qsizetype from)
{
    const QString pass = QStringLiteral("[DataWorker循环] 当前模式: ") + mode + QStringLiteral(" |");
    const QString delivered = mode == QLatin1String("SPOT")
        ? QStringLiteral("现货数据获取成功，发送spot_data_updated信号")
        : QStringLiteral("合约数据获取成功，发送data_updated信号");
    const qsizetype started = _program->wait_for_output(pass, from, kWait);
    QVERIFY2(started >= 0, "no data refresh began");
    const qsizetype reported = _program->wait_for_output(delivered, started, kWait);
    QVERIFY2(reported >= 0, "the data refresh delivered nothing");
    QVERIFY2(_program->wait_for_output(pass, reported, kWait) >= 0, "no data refresh followed");
}

void TestEndToEnd::wait_for_data_refreshes(int count)
{
    for (int i = 0; i < count && !QTest::currentTestFailed(); ++i)
        wait_for_fresh_data(QStringLiteral("SWAP"), _program->output().size());
}

void TestEndToEnd::expect_signed(const RecordedLine& line)
{
    QVERIFY2(line.is_signed && line.signature_valid, line.describe().c_str());
}

void TestEndToEnd::expect_nothing_placed_since_settled()
{
    const auto late = _record->since(_settled, places_something);
    QVERIFY2(late.empty(), late.empty() ? "" : ("placed again: " + late.front().describe()).c_str());
}

std::vector<RecordedLine> TestEndToEnd::placements_since(size_t from)
{
    auto placed = _record->since(from, places_something);
    for (const RecordedLine& line : placed)
        expect_signed(line);
    _settled = _record->size();
    return placed;
}

Json TestEndToEnd::fake_position(const std::string& pos_side)
{
    const Json state = _fake->state();
    for (const Json& position : state.value("positions", Json::array()))
        if (position.value("instId", "") == kSwap && position.value("posSide", "") == pos_side
            && position.value("mgnMode", "") == "cross")
            return position;
    return Json();
}

double TestEndToEnd::fake_balance(const std::string& ccy)
{
    const Json state = _fake->state();
    for (const Json& balance : state.value("balances", Json::array()))
        if (balance.value("ccy", "") == ccy)
            return fake_number(balance, "availBal");
    return 0.0;
}

std::vector<std::string> TestEndToEnd::live_orders(const std::string& inst_id)
{
    std::vector<std::string> ids;
    const Json state = _fake->state();
    for (const Json& order : state.value("orders", Json::array()))
        if (order.value("instId", "") == inst_id && order.value("state", "") == "live")
            ids.push_back(order.value("ordId", ""));
    return ids;
}

// --- the steps ----------------------------------------------------------------------------------------------------

void TestEndToEnd::start_without_preferences()
{
    QString error;
    QVERIFY2(_program->start(program_environment(), error), qPrintable(error));
    const auto window = _window->wait_for_main_window(kWait);
    QVERIFY2(window, "the window was not shown");
    QVERIFY(_program->wait_for_output(QStringLiteral("PREFS_FILE exists: false")) >= 0);
    screenshot(QStringLiteral("start_not_connected"));
    // Without a stored API key nothing connects on its own.
    QVERIFY2(_record->size() == 0, _record->size() ? _record->lines().front().describe().c_str() : "");
}

void TestEndToEnd::enter_credentials_in_the_settings_dialog()
{
    QVERIFY(_window->main_window());
    const FakeCredentials credentials;
    QString error;
    QVERIFY2(
        _window->enter_credentials(credentials.api_key, credentials.secret_key, credentials.passphrase, error, kWait),
        qPrintable(error));

    // Saving wrote the preferences; the credentials went to the credential store, not into the file.
    QVERIFY(QTest::qWaitFor([this] { return QFile::exists(_program->prefs_file()); }, kWait));
    QFile prefs(_program->prefs_file());
    QVERIFY(prefs.open(QIODevice::ReadOnly));
    const QByteArray text = prefs.readAll();
    QVERIFY(!text.contains(credentials.secret_key.c_str()));
    QVERIFY(!text.contains(credentials.passphrase.c_str()));
    QVERIFY(!text.contains(credentials.api_key.c_str()));
    QCOMPARE(_record->size(), size_t(0)); // saving does not connect
}

void TestEndToEnd::connect_with_the_connect_button()
{
    const auto window = _window->main_window();
    QVERIFY(window);
    const qsizetype from = _program->output().size();
    QVERIFY(_window->click_connect());
    const qsizetype connected = _program->wait_for_output(QStringLiteral("API 连接成功"), from, kWait);
    QVERIFY2(connected >= 0, "no \"API 连接成功\"");
    _connected = true;

    // The credential check first, then the two instrument lists.
    const auto lines = _record->since(0);
    QVERIFY(!lines.empty());
    QVERIFY2(lines.front().is("GET", "/api/v5/account/balance"), lines.front().describe().c_str());
    expect_signed(lines.front());
    // The whole lists, not the data worker's look-up of one instrument, which may come in between.
    const auto lists = _record->since(0, [](const RecordedLine& line) {
        return line.is("GET", "/api/v5/public/instruments") && line.param("instId").empty();
    });
    QVERIFY(lists.size() >= 2);
    QCOMPARE(q(lists[0].param("instType")), QStringLiteral("SWAP"));
    QCOMPARE(q(lists[1].param("instType")), QStringLiteral("SPOT"));

    wait_for_fresh_data(QStringLiteral("SWAP"), connected);
    if (QTest::currentTestFailed())
        return;
    const WindowPixels pixels = screenshot(QStringLiteral("swap_connected"));
    QVERIFY(!pixels.pixels.empty());
    // The connected header: the green indicator and the blue demo badge on its row.
    bool green = false;
    bool blue = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < kWindowWidth / 2; ++x) {
            green = green || same_colour(pixels.at(x, y), 0x2ebd85);
            blue = blue || same_colour(pixels.at(x, y), 0x1e88e5);
        }
    QVERIFY2(green, "the status indicator is not green");
    QVERIFY2(blue, "the demo badge is not shown");
    QVERIFY(placements_since(0).empty());
}

void TestEndToEnd::open_long_by_hotkey()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    // The size the account gives: 10 % of the available USDT at the cross leverage (10), in contracts of
    // 0.01 BTC at the last price, rounded up.
    const double expected = std::ceil(fake_balance("USDT") * 0.10 * 10 / (0.01 * 97250.4));
    const size_t mark = _record->size();
    const qsizetype from = _program->output().size();

    _desktop->chord(F13, F14);
    const auto orders = _record->wait_for(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    const RecordedLine& order = orders.front();
    QCOMPARE(q(order.field("instId")), q(kSwap));
    QCOMPARE(q(order.field("tdMode")), QStringLiteral("cross"));
    QCOMPARE(q(order.field("side")), QStringLiteral("buy"));
    QCOMPARE(q(order.field("posSide")), QStringLiteral("long"));
    QCOMPARE(q(order.field("ordType")), QStringLiteral("market"));
    QVERIFY2(whole_number(order.field("sz")), order.describe().c_str());
    QCOMPARE(number(order.field("sz")), expected);
    QVERIFY(_program->wait_for_output(QStringLiteral("下单成功: "), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(1));
}

void TestEndToEnd::hedge_by_hotkey()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    // The hedge sizes from the long position of the data refresh: wait for one that began after the fill.
    wait_for_fresh_data(QStringLiteral("SWAP"), _program->output().size());
    if (QTest::currentTestFailed())
        return;
    const double long_contracts = fake_number(fake_position("long"), "pos");
    QVERIFY(long_contracts > 5);
    const size_t mark = _record->size();
    const qsizetype from = _program->output().size();

    _desktop->chord(F17, F18);
    const auto orders = _record->wait_for(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    const RecordedLine& order = orders.front();
    QCOMPARE(q(order.field("instId")), q(kSwap));
    QCOMPARE(q(order.field("side")), QStringLiteral("sell"));
    QCOMPARE(q(order.field("posSide")), QStringLiteral("short"));
    QCOMPARE(q(order.field("ordType")), QStringLiteral("market"));
    QCOMPARE(q(order.field("tdMode")), QStringLiteral("cross"));
    // The panel's 100 % of the long position, rounded down (the base quantity over 0.01 may fall just short).
    QVERIFY2(whole_number(order.field("sz")), order.describe().c_str());
    QVERIFY2(number(order.field("sz")) >= long_contracts - 1 && number(order.field("sz")) <= long_contracts,
        order.describe().c_str());
    QVERIFY(_program->wait_for_output(QStringLiteral("对冲下单成功: "), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(1));
}

void TestEndToEnd::close_long_by_ratio_by_hotkey()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    // The close panel's 50 % of what the exchange says can be closed, the fraction dropped.
    const double available = fake_number(fake_position("long"), "availPos");
    QVERIFY(available >= 2);
    const size_t mark = _record->size();
    const qsizetype from = _program->output().size();

    _desktop->chord(F14, F15);
    const auto orders = _record->wait_for(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    // It asked the exchange for the instrument's positions before the order.
    const auto asked = _record->since(mark, [&](const RecordedLine& line) {
        return line.is("GET", "/api/v5/account/positions") && line.query == "instId=" + kSwap
            && line.time_us <= orders.front().time_us;
    });
    QVERIFY2(!asked.empty(), "no positions query before the close");
    const RecordedLine& order = orders.front();
    QCOMPARE(q(order.field("instId")), q(kSwap));
    QCOMPARE(q(order.field("tdMode")), QStringLiteral("cross"));
    QCOMPARE(q(order.field("side")), QStringLiteral("sell"));
    QCOMPARE(q(order.field("posSide")), QStringLiteral("long"));
    QCOMPARE(q(order.field("ordType")), QStringLiteral("market"));
    QCOMPARE(q(order.field("sz")), QString::number(static_cast<long long>(available * 0.5)));
    QVERIFY(_program->wait_for_output(QStringLiteral("✅ 比例平仓成功: long"), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(1));
}

void TestEndToEnd::cancel_all_by_hotkey()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    // Two pending orders to cancel: a bracket pair from the strategy panel (its first tab, one-cancels-the-other,
    // prices symmetric around the last price).
    size_t mark = _record->size();
    qsizetype from = _program->output().size();
    _desktop->chord(F13, F17);
    const auto legs = _record->wait_for(mark, "POST", kOrder, 2);
    QCOMPARE(legs.size(), size_t(2));
    QVERIFY(_program->wait_for_output(QStringLiteral("策略下单成功: "), from, kWait) >= 0);
    for (const RecordedLine& leg : legs) {
        QCOMPARE(q(leg.field("instId")), q(kSwap));
        QCOMPARE(q(leg.field("ordType")), QStringLiteral("limit"));
        QCOMPARE(q(leg.field("tdMode")), QStringLiteral("cross"));
        QVERIFY2(whole_number(leg.field("sz")), leg.describe().c_str());
        QVERIFY2(decimal_number(leg.field("px")), leg.describe().c_str());
        // Above the last price for the sell, below it for the buy.
        const bool sell = leg.field("side") == "sell";
        QCOMPARE(q(leg.field("posSide")), sell ? QStringLiteral("short") : QStringLiteral("long"));
        QVERIFY2(sell ? number(leg.field("px")) > 97250.4 : number(leg.field("px")) < 97250.4, leg.describe().c_str());
    }
    QVERIFY(legs[0].field("side") != legs[1].field("side"));
    QCOMPARE(placements_since(mark).size(), size_t(2));
    const std::vector<std::string> pending = live_orders(kSwap);
    QCOMPARE(pending.size(), size_t(2));

    mark = _record->size();
    from = _program->output().size();
    _desktop->chord(F16, F17);
    const auto cancels = _record->wait_for(mark, "POST", kCancel, 2);
    QCOMPARE(cancels.size(), size_t(2));
    const auto listed = _record->since(mark, "GET", "/api/v5/trade/orders-pending");
    QVERIFY(!listed.empty());
    QCOMPARE(q(listed.front().param("instId")), q(kSwap));
    QCOMPARE(q(listed.front().param("instType")), QStringLiteral("SWAP"));
    expect_signed(listed.front());
    QVERIFY(_program->wait_for_output(QStringLiteral("已撤销 2 个订单"), from, kWait) >= 0);
    std::set<std::string> cancelled;
    for (const RecordedLine& cancel : cancels) {
        QCOMPARE(q(cancel.field("instId")), q(kSwap));
        cancelled.insert(cancel.field("ordId"));
    }
    QCOMPARE(cancelled, std::set<std::string>(pending.begin(), pending.end()));
    QVERIFY(live_orders(kSwap).empty());
    // Nothing but those two cancels, also after a round of the pair's watcher (3 s: four data refreshes, one a
    // second); the watcher may name a leg that it saw live between the two cancels, never another order.
    wait_for_data_refreshes(4);
    if (QTest::currentTestFailed())
        return;
    for (const RecordedLine& line : placements_since(mark))
        QVERIFY2(line.path == kCancel && cancelled.count(line.field("ordId")) > 0, line.describe().c_str());
}

void TestEndToEnd::spot_buy_and_sell_by_hotkey()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    qsizetype from = _program->output().size();
    click_mode_tab(1, QStringLiteral("切换到现货模式"));
    if (QTest::currentTestFailed())
        return;
    wait_for_fresh_data(QStringLiteral("SPOT"), from);
    if (QTest::currentTestFailed())
        return;
    screenshot(QStringLiteral("spot_connected"));

    // Buy: 10 % of the available USDT, floored to the quote step, as an amount of the quote currency.
    const double usdt = fake_balance("USDT");
    size_t mark = _record->size();
    from = _program->output().size();
    _desktop->chord(F13, F14);
    auto orders = _record->wait_for(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    const RecordedLine buy = orders.front();
    QCOMPARE(q(buy.field("instId")), q(kSpot));
    QCOMPARE(q(buy.field("tdMode")), QStringLiteral("cash"));
    QCOMPARE(q(buy.field("side")), QStringLiteral("buy"));
    QCOMPARE(q(buy.field("ordType")), QStringLiteral("market"));
    QCOMPARE(q(buy.field("tgtCcy")), QStringLiteral("quote_ccy"));
    QVERIFY2(decimal_number(buy.field("sz")), buy.describe().c_str());
    QVERIFY2(number(buy.field("sz")) <= usdt * 0.10 + 1e-9 && number(buy.field("sz")) > usdt * 0.10 - 1,
        buy.describe().c_str());
    QVERIFY(_program->wait_for_output(QStringLiteral("现货买入成功: "), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(1));

    // Sell: 10 % of the available BTC, which the buy just raised: wait for a refresh that saw it.
    wait_for_fresh_data(QStringLiteral("SPOT"), _program->output().size());
    if (QTest::currentTestFailed())
        return;
    const double btc = fake_balance("BTC");
    mark = _record->size();
    from = _program->output().size();
    _desktop->chord(F14, F15);
    orders = _record->wait_for(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    const RecordedLine sell = orders.front();
    QCOMPARE(q(sell.field("instId")), q(kSpot));
    QCOMPARE(q(sell.field("tdMode")), QStringLiteral("cash"));
    QCOMPARE(q(sell.field("side")), QStringLiteral("sell"));
    QCOMPARE(q(sell.field("ordType")), QStringLiteral("market"));
    QCOMPARE(q(sell.field("tgtCcy")), QStringLiteral("base_ccy"));
    QVERIFY2(decimal_number(sell.field("sz")), sell.describe().c_str());
    QVERIFY2(number(sell.field("sz")) <= btc * 0.10 + 1e-12 && number(sell.field("sz")) > btc * 0.10 - 1e-7,
        sell.describe().c_str());
    QVERIFY(_program->wait_for_output(QStringLiteral("现货卖出成功: "), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(1));
}

void TestEndToEnd::swap_oco_fill_cancels_the_other_leg_once()
{
    QVERIFY2(_connected, "not connected");
    expect_nothing_placed_since_settled();
    qsizetype from = _program->output().size();
    click_mode_tab(0, QStringLiteral("切换到合约模式"));
    if (QTest::currentTestFailed())
        return;
    wait_for_fresh_data(QStringLiteral("SWAP"), from);
    if (QTest::currentTestFailed())
        return;

    size_t mark = _record->size();
    from = _program->output().size();
    _desktop->chord(F13, F17);
    const auto legs = _record->wait_for(mark, "POST", kOrder, 2);
    QCOMPARE(legs.size(), size_t(2));
    QVERIFY(_program->wait_for_output(QStringLiteral("策略下单成功: "), from, kWait) >= 0);
    QCOMPARE(placements_since(mark).size(), size_t(2));
    const std::vector<std::string> pending = live_orders(kSwap);
    QCOMPARE(pending.size(), size_t(2));

    // The exchange fills one leg; the pair's watcher sees it and cancels the other, once.
    mark = _record->size();
    QVERIFY(_fake->fill(pending[0]));
    const auto cancels = _record->wait_for(mark, "POST", kCancel, 1, kWait);
    QCOMPARE(cancels.size(), size_t(1));
    QCOMPARE(q(cancels.front().field("ordId")), q(pending[1]));
    QCOMPARE(q(cancels.front().field("instId")), q(kSwap));
    expect_signed(cancels.front());
    QVERIFY(live_orders(kSwap).empty());
    // Longer than the watcher's 3 s round: four more data refreshes, one a second, and still one cancel.
    wait_for_data_refreshes(4);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(placements_since(mark).size(), size_t(1));
    screenshot(QStringLiteral("swap_connected_after_trades"));
}

void TestEndToEnd::close_writes_preferences_without_credentials()
{
    expect_nothing_placed_since_settled();
    const auto window = _window->main_window();
    QVERIFY(window);
    QFile::remove(_program->prefs_file());
    _desktop->close_window(*window);
    QCOMPARE(_program->wait_for_exit(kWait), 0);

    QFile prefs(_program->prefs_file());
    QVERIFY2(prefs.open(QIODevice::ReadOnly), "closing wrote no preferences");
    const QByteArray text = prefs.readAll();
    const Json saved = Json::parse(text.constData(), nullptr, false);
    QVERIFY2(saved.is_object(), text.constData());
    const FakeCredentials credentials;
    for (const std::string& secret : { credentials.api_key, credentials.secret_key, credentials.passphrase })
        QVERIFY2(!text.contains(secret.c_str()), text.constData());
    QVERIFY(!saved.value("api", Json::object()).contains("secret_key"));
    QVERIFY(!saved.value("api", Json::object()).contains("passphrase"));
    // Nor did the console ever show a secret.
    const QString output = _program->output();
    QVERIFY(!output.contains(q(credentials.secret_key)));
    QVERIFY(!output.contains(q(credentials.passphrase)));
    // Every signed request carried a valid signature.
    for (const RecordedLine& line : _record->since(0))
        if (line.is_signed)
            expect_signed(line);
}

void TestEndToEnd::restart_connects_with_the_stored_credentials()
{
    // The same folder and credential store: the stored API key connects at start, without the dialog.
    const size_t mark = _record->size();
    QString error;
    QVERIFY2(_program->start(program_environment(), error), qPrintable(error));
    QVERIFY2(_window->wait_for_main_window(kWait), "the window was not shown");
    _connected = false;
    QVERIFY2(_program->wait_for_output(QStringLiteral("API 连接成功"), 0, kWait) >= 0, "no connect at start");
    _connected = true;
    const auto checks = _record->since(mark, "GET", "/api/v5/account/balance");
    QVERIFY(!checks.empty());
    expect_signed(checks.front());
    QVERIFY(!_window->other_window().has_value());
    wait_for_fresh_data(QStringLiteral("SWAP"), 0);
    _settled = _record->size();
}

void TestEndToEnd::stalled_order_is_reported_unknown_and_sent_once()
{
    QVERIFY2(_connected, "not connected");
    // The exchange reads the order and never answers: the program gives up after its wait and says that the
    // outcome is unknown; it must not send the order again.
    QVERIFY(_fake->stall("POST", kOrder));
    const size_t mark = _record->size();
    const qsizetype from = _program->output().size();
    _desktop->chord(F13, F14);
    QCOMPARE(_record->wait_for(mark, "POST", kOrder).size(), size_t(1));
    QVERIFY2(_program->wait_for_output(kUnknownOutcome, from, kWait) >= 0, "no unknown-outcome text");

    // The error box says so too; the trader closes it.
    const auto box = _window->wait_for_focused_other_window(kWait);
    QVERIFY2(box, "no message box");
    save_png(_desktop->capture(*box), _screenshots + QStringLiteral("/unknown_outcome_box.png"));
    _desktop->press_key("Return");
    QVERIFY2(_window->wait_until_no_other_window(kWait), "the message box stayed");

    QVERIFY(_fake->release());
    // Two more data refreshes after the release: the order still arrived once.
    wait_for_fresh_data(QStringLiteral("SWAP"), _program->output().size());
    const auto orders = _record->since(mark, "POST", kOrder);
    QCOMPARE(orders.size(), size_t(1));
    QCOMPARE(placements_since(mark).size(), size_t(1));
}

void TestEndToEnd::close_after_the_stall()
{
    const auto window = _window->main_window();
    QVERIFY(window);
    _desktop->close_window(*window);
    QCOMPARE(_program->wait_for_exit(kWait), 0);
    expect_nothing_placed_since_settled();
}

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
