#pragma once
// What the main window's tests share: a window built on a temporary preferences file, a credential store in
// memory, a host that records boxes and answers dialogs, the captured log, and a reading of the window's state
// by key for the tables.

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>

#include "core/stored_credentials.h"
#include "support/counting_credential_store.h"
#include "support/log_capture.h"
#include "ui/main_window.h"
#include "ui/shell/window_host.h"

namespace corvane::test {

class RecordingHost : public WindowHost {
public:
    struct Box {
        QString kind; // "warning" or "critical"
        QString title;
        QString text;
    };

    void show_status(const QString& message, int timeout_ms) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_critical(QWidget* parent, const QString& title, const QString& text) override;
    QWidget* dialog_parent() override { return nullptr; }
    // Hands the dialog to `answer` (rejects it without one) and returns what it returned.
    int run_dialog(QDialog& dialog) override;

    QStringList statuses; // "text|timeout"
    std::vector<Box> boxes;
    std::function<int(QDialog&)> answer;
    QStringList dialogs; // class names of the dialogs run
};

// Records each call of the window's slots that are not built yet, as "name(arg,arg)".
class ProbeWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    QCoro::Task<> connect_api() override;
    QCoro::Task<> disconnect_api() override;
    QCoro::Task<> place_order(QString side, QString pos_side) override;
    QCoro::Task<> cancel_last_order() override;
    QCoro::Task<> cancel_all_orders() override;
    QCoro::Task<> execute_strategy(QString strategy_type, double high, double low) override;
    QCoro::Task<> spot_execute_strategy(QString strategy_type, double high, double low) override;
    QCoro::Task<> spot_buy() override;
    QCoro::Task<> spot_sell() override;
    QCoro::Task<> spot_buy_all() override;
    QCoro::Task<> spot_sell_all() override;
    QCoro::Task<> spot_cancel_last_order() override;
    QCoro::Task<> spot_cancel_all_orders() override;
    void on_margin_mode_clicked() override;
    void on_leverage_clicked() override;
    void show_favorite_instruments_dialog() override;
    void on_hedge_execute(const QString& direction, int ratio) override;
    void _on_close_long_clicked() override;
    void _on_close_short_clicked() override;

    QStringList calls;
};

struct WindowFixture {
    WindowFixture();

    QString prefs_path() const { return dir.filePath(QStringLiteral("config/user_prefs.json")); }
    QString backup_path() const { return prefs_path() + QStringLiteral(".bad"); }
    void write_prefs(const QByteArray& bytes) const;
    // The file's bytes, or "<none>".
    QByteArray read_prefs() const;
    // Stores a credential record the way the window's adapter does.
    void store_record(const char* api_key, const char* secret_key, const char* passphrase);
    MainWindowOptions options();

    template<class Window = MainWindow> std::unique_ptr<Window> make_window()
    {
        return std::make_unique<Window>(options());
    }

    // How many captured messages equal `message`.
    int count(const QString& message) const;

    QTemporaryDir dir;
    CountingCredentialStore store;
    RecordingHost host;
    LogCapture log;
};

// The window's state under one key, as text, for tables of "key=value" expectations.  Keys: mode, tab,
// swap_inst, spot_inst, shown_inst, combo (the context panel's entries, "|" between), ratio, spot_buy, spot_sell,
// hedge ("long/100"), badge, badge_style, indicator_style, fixed_size, margin, user_margin, panel_margin,
// simulated, api_key, secret_key, passphrase, swap_favorites, spot_favorites, hotkey_modes, strategy (the swap
// panel's mode/sym/upper/lower/type), spot_strategy, status, file (the preferences file's JSON, compact),
// file:<member> (that member, compact), file_swap_inst and file_spot_inst (the states' stored instruments), bad (the
// kept copy of an unreadable file).
QString observe(MainWindow& window, const WindowFixture& fixture, const QString& key);

// The first "key=value" of `expected` that the window does not show, as "key: expected ..., got ...", or an empty
// text when it shows them all.
QString first_mismatch(MainWindow& window, const WindowFixture& fixture, const QStringList& expected);

} // namespace corvane::test
