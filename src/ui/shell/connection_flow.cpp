#include "ui/shell/connection_flow.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QPointer>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "core/combo_order_v2.h"
#include "core/data_worker.h"
#include "core/keyboard_worker.h"
#include "core/session.h"
#include "core/spot_combo_order.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "i18n/language_manager.h"
#include "ui/main_window.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/config.h"
#include "utils/logger.h"

namespace corvane {

namespace {

// The attempt's settings record.  The key is checked before (an empty one opens the settings dialog); an empty
// secret or passphrase would only be refused by the exchange, so the attempt ends before any request, naming the
// field and never its value.
std::shared_ptr<const OKXConfig> build_config(const ApiConfig& settings)
{
    const ApiCredentials& credentials = settings.credentials;
    for (const auto& [name, value] :
        { std::pair { "secret_key", &credentials.secret_key }, std::pair { "passphrase", &credentials.passphrase } }) {
        if (value->empty())
            throw std::invalid_argument(std::string("API 配置缺少 ") + name);
    }
    return std::make_shared<const OKXConfig>(OKXConfig::from_map(settings.to_record()));
}

// The ids of the reply's instrument records that end in `suffix`, in plain character order.  A record without a
// textual "instId" fails the whole list.
QStringList quoted_ids(const api::Json& reply, const std::string& suffix)
{
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (!reply.is_object() || data == reply.end() || !data->is_array())
        throw api::ReplyFormatError("instruments reply without a data list");
    std::vector<std::string> ids;
    for (const auto& record : *data) {
        const auto id = record.is_object() ? record.find("instId") : record.end();
        if (!record.is_object() || id == record.end() || !id->is_string())
            throw api::ReplyFormatError("instrument record without instId");
        const std::string& text = id->get_ref<const std::string&>();
        if (text.size() >= suffix.size() && text.ends_with(suffix))
            ids.push_back(text);
    }
    std::sort(ids.begin(), ids.end());
    QStringList list;
    list.reserve(qsizetype(ids.size()));
    for (const std::string& id : ids)
        list << QString::fromStdString(id);
    return list;
}

// Ends the attempt when the task ends, however it ends, unless the window has gone.
struct AttemptGuard {
    QPointer<MainWindow> alive;
    std::function<void()> end;
    ~AttemptGuard()
    {
        if (alive)
            end();
    }
};

} // namespace

void set_trading_panels_enabled(MainWindow& window, bool enabled)
{
    window.open_position_panel->set_enabled(enabled);
    window.close_position_panel->set_enabled(enabled);
    window.execution_panel->set_enabled(enabled);
    window.strategy_panel->set_enabled(enabled);
    window.spot_execution_panel->set_enabled(enabled);
    window.spot_strategy_panel->set_enabled(enabled);
}

ConnectionFlow::ConnectionFlow(MainWindow& window)
    : _window(window)
{
}

bool ConnectionFlow::is_attempt_running() const
{
    if (_running_attempt == 0)
        return false;
    // During its teardown the attempt has no generation yet; afterwards a disconnect or close ends it.
    return !_attempt_generation || _window.session().is_current(*_attempt_generation);
}

void ConnectionFlow::end_attempt(std::uint64_t attempt)
{
    // A later attempt that took over after this one was overtaken keeps running.
    if (_running_attempt == attempt) {
        _running_attempt = 0;
        _attempt_generation.reset();
    }
}

QCoro::Task<> ConnectionFlow::connect_api()
{
    // After every co_await: the window first (the flow is the window's), then the generation.
    const QPointer<MainWindow> alive(&_window);
    MainWindow& window = _window;
    if (window.api_config().credentials.api_key.empty()) {
        window.show_settings();
        co_return;
    }
    if (is_attempt_running()) {
        LOG_DEBUG("连接正在进行，忽略本次连接请求");
        co_return;
    }
    const std::uint64_t attempt = ++_attempts;
    _running_attempt = attempt;
    _attempt_generation.reset();
    const AttemptGuard guard { alive, [this, attempt] { end_attempt(attempt); } };
    // The attempt's own copy: settings edited meanwhile take effect at the next connect.
    const ApiConfig settings = window.api_config();

    std::optional<std::uint64_t> generation;
    const auto current = [&] { return alive && window.session().is_current(*generation); };
    bool panels_enabled = false;
    std::exception_ptr failure;
    try {
        window.header().show_connecting();
        LOG_INFO("正在连接 API...");
        QCoro::Task<> teardown = window.disconnect_api();
        co_await std::move(teardown);
        if (!alive || window.session().is_closing())
            co_return;
        Session& session = window.session();
        generation = session.generation();
        _attempt_generation = generation;
        // The teardown showed the not-connected form; until the attempt ends the connect button stays disabled.
        window.header().show_connecting();

        const std::shared_ptr<const OKXConfig> config = build_config(settings);

        // The credential check: the client raises for any reply the exchange refuses.
        const auto okx_client = std::make_shared<api::OKXRestClient>(config);
        session.set_okx_client(okx_client);
        QCoro::Task<api::Json> check = okx_client->get_account_info();
        co_await std::move(check);
        if (!current())
            co_return;

        const auto combo_manager = std::make_shared<ComboOrderManagerV2>(config, okx_client);
        QObject::connect(combo_manager.get(), &ComboOrderManagerBase::log_message, &window, &MainWindow::on_combo_log);
        session.set_combo_manager(combo_manager);
        combo_manager->start();

        const auto spot_client = std::make_shared<api::OKXSpotRestClient>(config);
        session.set_spot_client(spot_client);
        const auto spot_combo_manager = std::make_shared<SpotComboOrderManager>(config, spot_client);
        QObject::connect(
            spot_combo_manager.get(), &ComboOrderManagerBase::log_message, &window, &MainWindow::on_combo_log);
        session.set_spot_combo_manager(spot_combo_manager);
        spot_combo_manager->start();

        const auto data_worker = std::make_shared<DataRefreshWorker>(settings.to_record(), window.state);
        data_worker->set_inst_id(window.state->inst_id);
        data_worker->set_spot_inst_id(window.spot_state->inst_id);
        data_worker->set_mode(mode_name(window.current_mode()));
        QObject::connect(data_worker.get(), &DataRefreshWorker::data_updated, &window, &MainWindow::on_data_refreshed);
        QObject::connect(
            data_worker.get(), &DataRefreshWorker::spot_data_updated, &window, &MainWindow::on_spot_data_refreshed);
        session.set_data_worker(data_worker);
        data_worker->start();

        window.state->is_connected = true;
        window.header().show_connected(config->simulated);
        set_trading_panels_enabled(window, true);
        panels_enabled = true;
        window.spot_state->is_connected = true;
        session.set_connected(true);

        // Each list load catches its own errors: a list that fails leaves the connection up.
        QCoro::Task<> swap_list = window.load_instruments();
        co_await std::move(swap_list);
        if (!current())
            co_return;
        QCoro::Task<> spot_list = window.load_spot_instruments();
        co_await std::move(spot_list);
        if (!current())
            co_return;

        // Last: hotkeys act only on a connection that is complete.
        const std::shared_ptr<KeyboardWorker> keyboard_worker = window.session().make_keyboard_worker();
        keyboard_worker->load_hotkeys(window.hotkeys());
        keyboard_worker->set_mode(QString::fromLatin1(hotkey_mode_name(window.current_mode())));
        QObject::connect(
            keyboard_worker.get(), &KeyboardWorker::action_triggered, &window, &MainWindow::on_hotkey_action);
        QObject::connect(keyboard_worker.get(), &KeyboardWorker::log_message, &window, &MainWindow::on_combo_log);
        window.session().set_keyboard_worker(keyboard_worker);
        keyboard_worker->start();

        LOG_INFO("API 连接成功");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive)
        co_return;
    // An attempt that a disconnect or a close overtook leaves the window to them.
    if (window.session().is_closing() || (generation && !window.session().is_current(*generation)))
        co_return;

    // Nothing the attempt built may stay: with the panels enabled the whole disconnect runs, else the session
    // drops and stops what there is.
    _attempt_generation.reset();
    if (panels_enabled) {
        QCoro::Task<> teardown = window.disconnect_api();
        co_await std::move(teardown);
    } else {
        QCoro::Task<> dropping = window.session().disconnect();
        co_await std::move(dropping);
    }
    if (!alive || window.session().is_closing())
        co_return;
    const std::string text = log_detail::error_text(failure);
    LOG_ERROR("API 连接失败: {}", text);
    window.state->is_connected = false;
    window.header().show_failed();
    window.host().show_critical(window.host().dialog_parent(), LanguageManager::tr_text("messages.connection_failed"),
        QString::fromStdString(text));
}

QCoro::Task<> ConnectionFlow::disconnect_api()
{
    const QPointer<MainWindow> alive(&_window);
    MainWindow& window = _window;
    try {
        // Stops the workers and managers now, in their order; the clients' closes are awaited.
        QCoro::Task<> stopping = window.session().disconnect();
        const std::uint64_t generation = window.session().generation();
        co_await std::move(stopping);
        // A connect, disconnect or close that came meanwhile shows its own form.
        if (!alive || !window.session().is_current(generation))
            co_return;
        window.state->is_connected = false;
        window.spot_state->is_connected = false;
        window.header().show_not_connected();
        set_trading_panels_enabled(window, false);
        LOG_INFO("已断开连接");
    } catch (...) {
        if (alive)
            LOG_ERROR("断开连接失败: {}", log_detail::error_text(std::current_exception()));
    }
}

// The two loads are twins; each logs under its own name, so they share only the step after the reply.
QCoro::Task<> ConnectionFlow::load_instruments()
{
    const QPointer<MainWindow> alive(&_window);
    MainWindow& window = _window;
    try {
        const std::uint64_t generation = window.session().generation();
        const auto client = window.session().okx_client();
        if (!client)
            throw std::runtime_error("合约客户端未连接");
        QCoro::Task<api::Json> request
            = client->_request("GET", "/api/v5/public/instruments", { { "instType", "SWAP" } });
        const api::Json reply = co_await std::move(request);
        // A list of a connection that has ended is not shown.
        if (!alive || !window.session().is_current(generation))
            co_return;
        LOG_INFO("加载了 {} 个 USDT 永续合约", show_list(MarketMode::swap, reply));
    } catch (...) {
        if (alive)
            LOG_ERROR("加载合约币种列表失败: {}", log_detail::error_text(std::current_exception()));
    }
}

QCoro::Task<> ConnectionFlow::load_spot_instruments()
{
    const QPointer<MainWindow> alive(&_window);
    MainWindow& window = _window;
    try {
        const std::uint64_t generation = window.session().generation();
        const auto client = window.session().spot_client();
        if (!client)
            throw std::runtime_error("现货客户端未连接");
        QCoro::Task<api::Json> request = client->get_instruments();
        const api::Json reply = co_await std::move(request);
        if (!alive || !window.session().is_current(generation))
            co_return;
        LOG_INFO("加载了 {} 个 USDT 现货交易对", show_list(MarketMode::spot, reply));
    } catch (...) {
        if (alive)
            LOG_ERROR("加载现货币种列表失败: {}", log_detail::error_text(std::current_exception()));
    }
}

qsizetype ConnectionFlow::show_list(MarketMode mode, const api::Json& reply)
{
    QStringList ids = quoted_ids(reply, mode == MarketMode::spot ? "-USDT" : "-USDT-SWAP");
    const qsizetype count = ids.size();
    _window.switcher().show_loaded_instruments(mode, std::move(ids));
    return count;
}

} // namespace corvane
