#pragma once
// The main window: a narrow, fixed-size window that starts pinned above the other windows.
//
// The window is the surface the rest of the program names: its methods keep their names and most of them hand the
// work to a helper of one job (the connection in Session, the preferences in PreferencesBinder, mode and
// instruments in InstrumentSwitcher, the header forms in WindowHeader).  Message boxes, status texts and dialogs go
// through WindowHost, which the window implements and tests replace.

#include <memory>

#include <QCoroTask>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/api_config.h"
#include "core/data_snapshot.h"
#include "core/market_mode.h"
#include "core/session.h"
#include "ui/shell/window_host.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace corvane {

class ClosePositionPanel;
class ContextPanel;
class ConnectionFlow;
class CredentialStore;
class PrefetchedCredentialStore;
class ExecutionPanel;
class HedgePanel;
class HotkeyDispatcher;
class InstrumentSwitcher;
class MarginLeverage;
class MarketDisplay;
class OpenPositionPanel;
class PreferencesBinder;
class SizingPanel;
class SpotActions;
class SpotExecutionPanel;
class SpotPage;
class SpotSizingPanel;
class SpotStrategyPanel;
class SpotTradeState;
class StrategyPanel;
class SwapOrderActions;
class SwapPage;
class SwapPositionActions;
class TradeState;
class WindowHeader;

// What the program takes by default and a test gives instead.
struct MainWindowOptions {
    QString prefs_file; // empty: MainWindow::prefs_file()
    CredentialStore* credential_store = nullptr; // null: the desktop's store (default_credential_store())
    KeyHookFactory key_hook_factory; // empty: the platform's global key hook
    WindowHost* host = nullptr; // null: the window itself
    bool configure_logging = true; // false: keep the log sinks the caller set up
};

class MainWindow : public QMainWindow, public WindowHost {
    Q_OBJECT
public:
    // The program's window: start-up in its fixed order, from the path report to the automatic connect.
    MainWindow();
    explicit MainWindow(MainWindowOptions options);
    ~MainWindow() override;

    // The preferences file: <application folder>/config/user_prefs.json.
    static QString prefs_file();
    // The five places the language file may lie, in the order they are tried.
    static QStringList language_file_candidates(const QString& app_dir);
    // Logs every candidate and initialises the language manager with the first that exists.  With none, or one
    // that does not load, it falls back to `builtin` (the copy compiled into the program); when that fails too the
    // manager stays uninitialised and every look-up gives its default.  Returns the file used, or an empty text.
    static QString init_language(
        const QStringList& candidates, const QString& builtin = QStringLiteral(":/i18n/config/en_US.json"));

    void show_status_message(const QString& message, int timeout = 3000);

    // --- state the rest of the program reads ---
    MarketMode current_mode() const;
    const ApiConfig& api_config() const { return _api_config; }
    const nlohmann::ordered_json& hotkeys() const { return _hotkeys; }
    const QStringList& favorite_instruments() const;
    const QStringList& spot_favorite_instruments() const;
    const QStringList& all_instruments() const;
    const QStringList& all_spot_instruments() const;
    Session& session() { return *_session; }
    WindowHost& host() { return *_host; }
    WindowHeader& header() { return *_header; }
    InstrumentSwitcher& switcher() { return *_switcher; }
    const MarketDisplay& market() const { return *_market; }
    const SwapPositionActions& swap_positions() const { return *_swap_positions; }
    bool is_loading_prefs() const;

    // --- WindowHost ---
    void show_status(const QString& message, int timeout_ms) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_critical(QWidget* parent, const QString& title, const QString& text) override;
    QWidget* dialog_parent() override { return this; }
    int run_dialog(QDialog& dialog) override;

    // --- trading states and widgets (owned by the window) ---
    std::shared_ptr<TradeState> state;
    std::shared_ptr<SpotTradeState> spot_state;

    QLabel* status_indicator = nullptr;
    QLabel* env_label = nullptr;
    QPushButton* connect_btn = nullptr;
    QPushButton* disconnect_btn = nullptr;
    QPushButton* pin_btn = nullptr;
    QPushButton* settings_btn = nullptr;
    ContextPanel* context_panel = nullptr;
    QTabWidget* mode_tab = nullptr;
    SwapPage* swap_panel = nullptr;
    SizingPanel* sizing_panel = nullptr;
    OpenPositionPanel* open_position_panel = nullptr;
    HedgePanel* hedge_panel = nullptr;
    ClosePositionPanel* close_position_panel = nullptr;
    ExecutionPanel* execution_panel = nullptr;
    StrategyPanel* strategy_panel = nullptr;
    SpotPage* spot_panel = nullptr;
    SpotSizingPanel* spot_sizing_panel = nullptr;
    SpotExecutionPanel* spot_execution_panel = nullptr;
    SpotStrategyPanel* spot_strategy_panel = nullptr;

    // --- connection and instrument lists (ConnectionFlow) ---
    virtual QCoro::Task<> connect_api();
    virtual QCoro::Task<> disconnect_api();
    virtual QCoro::Task<> load_instruments();
    virtual QCoro::Task<> load_spot_instruments();

    // --- trading actions, each started from a panel signal (virtual so that a test can see each signal reach it) ---
    virtual QCoro::Task<> place_order(QString side, QString pos_side);
    virtual QCoro::Task<> cancel_last_order();
    virtual QCoro::Task<> cancel_all_orders();
    virtual QCoro::Task<> execute_strategy(QString strategy_type, double high, double low);
    virtual QCoro::Task<> spot_execute_strategy(QString strategy_type, double high, double low);
    virtual QCoro::Task<> close_position_by_ratio(QString pos_side, int ratio);
    virtual QCoro::Task<> close_all_positions(QString pos_side);
    virtual QCoro::Task<> spot_buy();
    virtual QCoro::Task<> spot_sell();
    virtual QCoro::Task<> spot_buy_all();
    virtual QCoro::Task<> spot_sell_all();
    virtual QCoro::Task<> spot_cancel_last_order();
    virtual QCoro::Task<> spot_cancel_all_orders();

    // Sets the leverage of `inst_id` on the exchange (the instrument the leverage dialog was opened for).
    virtual QCoro::Task<> _set_leverage(QString margin_mode, int lever_long, int lever_short, QString inst_id);

public slots:
    void toggle_always_on_top(bool checked);
    void load_preferences();
    void save_preferences();
    void show_settings();
    void on_combo_log(const QString& message, const QString& level);
    void on_inst_changed(const QString& inst_id);
    void on_sizing_changed();
    void on_spot_sizing_changed();
    void on_mode_tab_changed(int index);

    // Slots of the connection, the hotkeys and the trading actions.  These and the tasks above are virtual so that
    // a test can see each signal reach its slot.
    virtual void on_hotkey_action(const QString& action_name);
    virtual void on_margin_mode_clicked();
    virtual void on_leverage_clicked();
    virtual void switch_to_next_favorite();
    virtual void show_favorite_instruments_dialog();
    virtual void on_data_refreshed(const corvane::SwapSnapshot& data);
    virtual void on_spot_data_refreshed(const corvane::SpotSnapshot& data);
    virtual void on_hedge_execute(const QString& direction, int ratio);
    virtual void _on_close_long_clicked();
    virtual void _on_close_short_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

    virtual QCoro::Task<> _execute_hedge_async(QString direction, int ratio);

    void _update_target_size();
    void _update_instruments_for_mode();

private:
    void log_path_report();
    void init_ui();
    // Every connection of the window's widgets, in the order of the window's wiring table.
    void wire();
    void apply_styles();
    // The close panel's ratio decides: 100 closes the whole side, less a share of it.
    void start_close(const QString& pos_side);

    // Expires first when the window is destroyed: an action that resumes afterwards reports to the log only.
    std::shared_ptr<const bool> _life = std::make_shared<const bool>(true);
    MainWindowOptions _options;
    WindowHost* _host = nullptr;
    std::unique_ptr<Session> _session;
    ApiConfig _api_config;
    nlohmann::ordered_json _hotkeys;
    WindowHeader* _header = nullptr;
    std::unique_ptr<InstrumentSwitcher> _switcher;
    // Reading the stored credentials from the moment the window is made; outlives what uses it.
    std::unique_ptr<PrefetchedCredentialStore> _credential_store;
    std::unique_ptr<PreferencesBinder> _prefs;
    std::unique_ptr<MarketDisplay> _market;
    std::unique_ptr<SwapPositionActions> _swap_positions;
    std::unique_ptr<SwapOrderActions> _swap_orders;
    std::unique_ptr<SpotActions> _spot_actions;
    std::unique_ptr<ConnectionFlow> _connection;
    std::unique_ptr<HotkeyDispatcher> _hotkey_dispatcher;
    std::unique_ptr<MarginLeverage> _margin_leverage;
};

} // namespace corvane
