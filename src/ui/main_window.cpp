#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/keyboard_worker.h"
#include "core/spot_trade_state.h"
#include "core/stored_credentials.h"
#include "core/trade_state.h"
#include "i18n/language_manager.h"
#include "platform/credential_store.h"
#include "platform/prefetched_credential_store.h"
#include "ui/settings_dialog.h"
#include "ui/shell/connection_flow.h"
#include "ui/shell/hotkey_dispatcher.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/shell/margin_leverage.h"
#include "ui/shell/market_display.h"
#include "ui/shell/preferences_binder.h"
#include "ui/shell/scrollable_page.h"
#include "ui/shell/separator.h"
#include "ui/shell/spawn.h"
#include "ui/shell/spot_actions.h"
#include "ui/shell/spot_page.h"
#include "ui/shell/swap_order_actions.h"
#include "ui/shell/swap_page.h"
#include "ui/shell/swap_position_actions.h"
#include "ui/shell/window_header.h"
#include "ui/shell/window_styles.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/last_resort.h"
#include "utils/logger.h"
#include "utils/paths.h"

namespace corvane {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

} // namespace

MainWindow::MainWindow()
    : MainWindow(MainWindowOptions {})
{
}

MainWindow::MainWindow(MainWindowOptions options)
    : _options(std::move(options))
{
    if (_options.prefs_file.isEmpty())
        _options.prefs_file = prefs_file();
    _host = _options.host ? _options.host : this;
    // The store answers while the widgets are built; the preferences take its answer below.
    _credential_store = std::make_unique<PrefetchedCredentialStore>(
        _options.credential_store ? *_options.credential_store : default_credential_store(),
        StoredCredentials::entry_name());

    log_path_report();

    setWindowTitle(QStringLiteral("Corvane"));
    setFixedSize(380, 980);
    setWindowFlags(Qt::WindowStaysOnTopHint);

    if (_options.configure_logging)
        setup_logger("DEBUG", /*log_to_file=*/false);

    init_language(language_file_candidates(application_dir()));

    // The window's own state; the mode, favourites and instrument lists live in the switcher built with the
    // panels, and no connection object exists until a connect.
    state = std::make_shared<TradeState>();
    spot_state = std::make_shared<SpotTradeState>();
    _session = std::make_unique<Session>(_options.key_hook_factory);
    _hotkeys = DEFAULT_HOTKEYS;

    // The window style comes before the widgets: the panels are then polished once, under it, instead of again
    // when the style arrives (bench_window_build: build and first frame about 50 ms instead of 70).
    apply_styles();
    init_ui();
    load_preferences();

    // Started on a later turn of the loop, never inside the constructor.
    if (!_api_config.credentials.api_key.empty())
        spawn(this, "connect_api", [this] { return connect_api(); });
}

MainWindow::~MainWindow()
{
    // Before anything goes: an action that resumes from now on touches nothing of the window.
    _life.reset();
    // Then the connection ends, while everything it reports to still exists; a task that resumes later finds the
    // session closing.
    _session->shutdown();
    // The helpers go before the widgets: whatever the widgets emit while they are deleted must not reach a slot.
    const QObject* senders[] = { connect_btn, disconnect_btn, pin_btn, settings_btn, context_panel, mode_tab,
        sizing_panel, open_position_panel, hedge_panel, close_position_panel, execution_panel, strategy_panel,
        spot_sizing_panel, spot_execution_panel, spot_strategy_panel };
    for (const QObject* sender : senders)
        if (sender)
            sender->disconnect(this);
}

QString MainWindow::prefs_file()
{
    return QDir(config_dir()).filePath(QStringLiteral("user_prefs.json"));
}

void MainWindow::log_path_report()
{
    const std::string rule(60, '=');
    const QString& prefs = _options.prefs_file;
    LOG_INFO("{}", rule);
    LOG_INFO("路径调试信息");
    // The program always runs as its built executable.
    LOG_INFO("sys.frozen: {}", yes_no(true));
    LOG_INFO("sys.executable: {}", native(QCoreApplication::applicationFilePath()).toStdString());
    LOG_INFO("PROJECT_ROOT: {}", native(application_dir()).toStdString());
    LOG_INFO("PREFS_FILE: {}", native(prefs).toStdString());
    LOG_INFO("PREFS_FILE exists: {}", yes_no(QFileInfo::exists(prefs)));
    LOG_INFO("{}", rule);
}

QStringList MainWindow::language_file_candidates(const QString& app_dir)
{
    // This module lies in src/ui under the application folder, so the folder two levels above it is "src" and
    // three levels above is the application folder: the last three candidates name one file.
    const QString module_dir = app_dir + QStringLiteral("/src/ui");
    const QString src_dir = QFileInfo(module_dir).path();
    const QString root_dir = QFileInfo(src_dir).path();
    const QString tail = QStringLiteral("/i18n/config/en_US.json");
    return {
        native(app_dir + tail),
        native(app_dir + QStringLiteral("/..") + tail),
        native(app_dir + QStringLiteral("/src") + tail),
        native(src_dir + tail),
        native(root_dir + QStringLiteral("/src") + tail),
    };
}

QString MainWindow::init_language(const QStringList& candidates, const QString& builtin)
{
    LOG_INFO("语言配置文件路径检测:");
    QString chosen;
    for (int i = 0; i < candidates.size(); ++i) {
        const bool exists = QFileInfo::exists(candidates[i]);
        LOG_INFO("  [{}] {} -> {}", i + 1, candidates[i].toStdString(), exists ? "EXISTS" : "NOT FOUND");
        if (exists && chosen.isEmpty())
            chosen = candidates[i];
    }
    if (!chosen.isEmpty()) {
        try {
            LanguageManager::initialize(chosen.toStdString());
            return chosen;
        } catch (const std::exception& e) {
            LOG_ERROR("语言配置文件加载失败: {} | {}", chosen.toStdString(), e.what());
        }
    }
    LOG_WARNING("语言配置文件未找到，使用默认文本");
    // The window must still start: use the copy of the shipped file that is compiled into the program.
    QFile file(builtin);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("内置语言配置不可用: {}", builtin.toStdString());
        return {};
    }
    const QByteArray data = file.readAll();
    try {
        LanguageManager::initialize_from(nlohmann::ordered_json::parse(data.begin(), data.end()));
    } catch (const std::exception& e) {
        LOG_ERROR("内置语言配置不可用: {} | {}", builtin.toStdString(), e.what());
        return {};
    }
    return builtin;
}

void MainWindow::apply_styles()
{
    setStyleSheet(window_styles::main_window());
}

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(15, 12, 15, 15);
    layout->setSpacing(12);

    show_status_message(QStringLiteral("就绪"), 2000);

    _header = new WindowHeader(central);
    status_indicator = _header->status_indicator;
    env_label = _header->env_label;
    connect_btn = _header->connect_btn;
    disconnect_btn = _header->disconnect_btn;
    pin_btn = _header->pin_btn;
    settings_btn = _header->settings_btn;
    layout->addWidget(_header);
    layout->addWidget(make_separator(central)); // line1

    context_panel = new ContextPanel(central);
    layout->addWidget(context_panel);

    // Top down: the styled tab widget and its two empty pages first, then the panels inside them.
    mode_tab = new QTabWidget(central);
    mode_tab->setStyleSheet(window_styles::mode_tab());
    swap_panel = new SwapPage;
    spot_panel = new SpotPage;
    mode_tab->addTab(scrollable_page(swap_panel), LanguageManager::tr_text("tabs.swap"));
    mode_tab->addTab(scrollable_page(spot_panel), LanguageManager::tr_text("tabs.spot"));
    layout->addWidget(mode_tab);
    layout->addStretch();

    swap_panel->init_ui();
    sizing_panel = swap_panel->sizing_panel;
    open_position_panel = swap_panel->open_position_panel;
    hedge_panel = swap_panel->hedge_panel;
    close_position_panel = swap_panel->close_position_panel;
    execution_panel = swap_panel->execution_panel;
    strategy_panel = swap_panel->strategy_panel;
    spot_panel->init_ui();
    spot_sizing_panel = spot_panel->spot_sizing_panel;
    spot_execution_panel = spot_panel->spot_execution_panel;
    spot_strategy_panel = spot_panel->spot_strategy_panel;

    // The six panels that act on the exchange wait for a connection; sizing, hedge and context stay usable.
    set_trading_panels_enabled(*this, false);

    _switcher = std::make_unique<InstrumentSwitcher>(
        *context_panel, *mode_tab, *state, *spot_state, *_session, [this] { save_preferences(); });
    _market = std::make_unique<MarketDisplay>(MarketDisplay::Parts { *state, *spot_state, *context_panel, *sizing_panel,
        *strategy_panel, *spot_sizing_panel, *spot_strategy_panel, *_switcher, *_session });
    const ActionServices services { _life, *_session, *_host };
    _swap_positions = std::make_unique<SwapPositionActions>(services, *state, *_market);
    _swap_orders = std::make_unique<SwapOrderActions>(services, *state, *_market);
    _spot_actions = std::make_unique<SpotActions>(services, *spot_state, *_market);
    _prefs = std::make_unique<PreferencesBinder>(
        PreferencesBinder::Parts { *state, *spot_state, *context_panel, *sizing_panel, *strategy_panel,
            *spot_sizing_panel, *spot_strategy_panel, hedge_panel, *_switcher, *_header, _api_config, _hotkeys },
        _options.prefs_file, *_credential_store);
    _connection = std::make_unique<ConnectionFlow>(*this);
    _hotkey_dispatcher = std::make_unique<HotkeyDispatcher>(*this);
    _margin_leverage = std::make_unique<MarginLeverage>(*this);

    wire();
    // The first page became current while the tab widget was filled, before the wiring: the switch runs once
    // for it here, as it would have when that page was added to a wired tab widget.
    on_mode_tab_changed(mode_tab->currentIndex());
}

void MainWindow::wire()
{
    // A slot that starts `make_task` as a task on a later turn of the loop: connecting and disconnecting build
    // and tear down what sent the signal.
    const auto schedules = [this](const char* name, auto make_task) {
        return [this, name, make_task] { spawn(this, name, make_task); };
    };
    // A slot that starts a trading action at once: its request leaves before the click returns.
    const auto starts
        = [](const char* name, auto make_task) { return [name, make_task] { start_task(name, make_task); }; };

    connect(connect_btn, &QPushButton::clicked, this, schedules("connect_api", [this] { return connect_api(); }));
    connect(
        disconnect_btn, &QPushButton::clicked, this, schedules("disconnect_api", [this] { return disconnect_api(); }));
    connect(pin_btn, &QPushButton::toggled, this, &MainWindow::toggle_always_on_top);
    connect(settings_btn, &QPushButton::clicked, this, &MainWindow::show_settings);
    connect(context_panel, &ContextPanel::inst_changed, this, &MainWindow::on_inst_changed);
    connect(context_panel, &ContextPanel::favorite_btn_clicked, this, &MainWindow::show_favorite_instruments_dialog);
    connect(context_panel, &ContextPanel::margin_mode_clicked, this, &MainWindow::on_margin_mode_clicked);
    connect(context_panel, &ContextPanel::leverage_clicked, this, &MainWindow::on_leverage_clicked);
    connect(mode_tab, &QTabWidget::currentChanged, this, &MainWindow::on_mode_tab_changed);
    connect(sizing_panel, &SizingPanel::value_changed, this, &MainWindow::on_sizing_changed);
    connect(open_position_panel, &OpenPositionPanel::open_long, this,
        starts("place_order", [this] { return place_order(QStringLiteral("buy"), QStringLiteral("long")); }));
    connect(open_position_panel, &OpenPositionPanel::open_short, this,
        starts("place_order", [this] { return place_order(QStringLiteral("sell"), QStringLiteral("short")); }));
    connect(hedge_panel, &HedgePanel::execute_hedge, this, &MainWindow::on_hedge_execute);
    connect(close_position_panel, &ClosePositionPanel::close_long_ratio, this, &MainWindow::_on_close_long_clicked);
    connect(close_position_panel, &ClosePositionPanel::close_short_ratio, this, &MainWindow::_on_close_short_clicked);
    connect(execution_panel, &ExecutionPanel::cancel_last, this,
        starts("cancel_last_order", [this] { return cancel_last_order(); }));
    connect(execution_panel, &ExecutionPanel::cancel_all, this,
        starts("cancel_all_orders", [this] { return cancel_all_orders(); }));
    connect(strategy_panel, &StrategyPanel::execute_strategy, this,
        [this](const QString& strategy_type, double high, double low) {
            start_task("execute_strategy",
                [this, strategy_type, high, low] { return execute_strategy(strategy_type, high, low); });
        });
    connect(strategy_panel, &StrategyPanel::params_changed, this, &MainWindow::save_preferences);
    connect(spot_sizing_panel, &SpotSizingPanel::value_changed, this, &MainWindow::on_spot_sizing_changed);
    connect(spot_execution_panel, &SpotExecutionPanel::buy, this, starts("spot_buy", [this] { return spot_buy(); }));
    connect(spot_execution_panel, &SpotExecutionPanel::sell, this, starts("spot_sell", [this] { return spot_sell(); }));
    connect(spot_execution_panel, &SpotExecutionPanel::buy_all, this,
        starts("spot_buy_all", [this] { return spot_buy_all(); }));
    connect(spot_execution_panel, &SpotExecutionPanel::sell_all, this,
        starts("spot_sell_all", [this] { return spot_sell_all(); }));
    connect(spot_execution_panel, &SpotExecutionPanel::cancel_last, this,
        starts("spot_cancel_last_order", [this] { return spot_cancel_last_order(); }));
    connect(spot_execution_panel, &SpotExecutionPanel::cancel_all, this,
        starts("spot_cancel_all_orders", [this] { return spot_cancel_all_orders(); }));
    connect(spot_strategy_panel, &SpotStrategyPanel::execute_strategy, this,
        [this](const QString& strategy_type, double high, double low) {
            start_task("spot_execute_strategy",
                [this, strategy_type, high, low] { return spot_execute_strategy(strategy_type, high, low); });
        });
    connect(spot_strategy_panel, &SpotStrategyPanel::params_changed, this, &MainWindow::save_preferences);
}

void MainWindow::show_status_message(const QString& message, int timeout)
{
    statusBar()->showMessage(message, timeout);
}

void MainWindow::toggle_always_on_top(bool checked)
{
    if (checked) {
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
        LOG_INFO("窗口已置顶");
    } else {
        setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
        LOG_INFO("取消窗口置顶");
    }
    // New flags hide a visible top-level window.
    show();
}

MarketMode MainWindow::current_mode() const
{
    return _switcher->current_mode();
}

const QStringList& MainWindow::favorite_instruments() const
{
    return _switcher->favorites(MarketMode::swap);
}

const QStringList& MainWindow::spot_favorite_instruments() const
{
    return _switcher->favorites(MarketMode::spot);
}

const QStringList& MainWindow::all_instruments() const
{
    return _switcher->instruments(MarketMode::swap);
}

const QStringList& MainWindow::all_spot_instruments() const
{
    return _switcher->instruments(MarketMode::spot);
}

bool MainWindow::is_loading_prefs() const
{
    return _prefs && _prefs->is_loading();
}

void MainWindow::show_status(const QString& message, int timeout_ms)
{
    show_status_message(message, timeout_ms);
}

void MainWindow::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent ? parent : this, title, text);
}

void MainWindow::show_critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent ? parent : this, title, text);
}

int MainWindow::run_dialog(QDialog& dialog)
{
    return dialog.exec();
}

void MainWindow::load_preferences()
{
    _prefs->load_preferences();
}

void MainWindow::save_preferences()
{
    _prefs->save_preferences();
}

void MainWindow::show_settings()
{
    const QPointer<MainWindow> self(this);
    const QPointer<SettingsDialog> dialog = new SettingsDialog(_api_config, _host->dialog_parent(), _host);
    const int result = _host->run_dialog(*dialog);
    if (!self || !dialog)
        return;
    const ApiConfig edited = dialog->get_config();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return;
    if (edited.credentials != _api_config.credentials)
        _prefs->note_credentials_entered();
    // Replaced whole: a running connection keeps the record it was built from until the next connect.
    _api_config = edited;
    save_preferences();
    // While connected the badge keeps the running connection's environment; the new one shows from the next
    // connect.
    if (!_session->is_connected())
        _header->show_environment(_api_config.simulated);
}

void MainWindow::on_combo_log(const QString& message, const QString& level)
{
    try {
        const std::string text = message.toStdString();
        const QString upper = level.toUpper();
        if (upper == QLatin1String("DEBUG"))
            LOG_DEBUG("{}", text);
        else if (upper == QLatin1String("INFO"))
            LOG_INFO("{}", text);
        else if (upper == QLatin1String("WARNING"))
            LOG_WARNING("{}", text);
        else if (upper == QLatin1String("ERROR"))
            LOG_ERROR("{}", text);
        else
            LOG_INFO("[{}] {}", level.toStdString(), text);
    } catch (...) {
        // A message that cannot be written is dropped, and said so.
        report_unhandled("combo order log message");
    }
}

void MainWindow::on_inst_changed(const QString& inst_id)
{
    _switcher->on_inst_changed(inst_id);
}

void MainWindow::on_sizing_changed()
{
    _update_target_size();
    save_preferences();
}

void MainWindow::_update_target_size()
{
    _market->_update_target_size();
}

void MainWindow::on_spot_sizing_changed()
{
    _market->update_spot_amounts();
    save_preferences();
}

void MainWindow::on_mode_tab_changed(int index)
{
    _switcher->on_mode_tab_changed(index);
}

void MainWindow::_update_instruments_for_mode()
{
    _switcher->_update_instruments_for_mode();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Saved first, while every panel and state still holds the trader's last values.
    save_preferences();
    _session->shutdown();
    event->accept();
}

} // namespace corvane
