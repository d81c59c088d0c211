#pragma once
// The application settings model (全局设置) and its two files in the config folder: "settings.json" with the
// sections app, trading, risk_control and ui, and "api_keys.json" with the exchange connection.  The API
// credentials go to the credential store, never into the files; a key file that still holds them is read.
//
// The running program keeps what the trader sets in its preferences file; this model is not on that road.

#include "platform/credential_store.h"
#include "utils/config.h"
#include "utils/paths.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace corvane {

// A settings file that cannot be read or written, or credentials the store gave back unreadable.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 应用配置
struct AppConfig {
    std::string name = "Corvane";
    std::string version = "0.1.0";
    std::string log_level = "INFO"; // 日志级别

    static AppConfig from_map(const Json& fields);
    Json to_map() const;
    bool operator==(const AppConfig&) const = default;
};

// 交易配置
struct TradingConfig {
    std::string default_instrument = "BTC-USDT-SWAP"; // 默认交易对
    int default_leverage = 10; // 默认杠杆, 1 to 125
    int default_order_size = 1; // 默认下单数量, at least 1

    static TradingConfig from_map(const Json& fields);
    Json to_map() const;
    bool operator==(const TradingConfig&) const = default;
};

// 风控配置
struct RiskControlConfig {
    double max_order_size = 100; // 单笔最大下单量
    double max_daily_loss = 1000; // 日最大亏损限制
    double max_position_size = 500; // 最大持仓量
    bool enable_confirmation = false; // 是否启用订单确认

    static RiskControlConfig from_map(const Json& fields);
    Json to_map() const;
    bool operator==(const RiskControlConfig&) const = default;
};

// UI配置
struct UIConfig {
    std::string theme = "dark"; // 主题
    std::string language = "zh_CN"; // 语言
    int update_interval_ms = 100; // UI更新间隔(毫秒)

    static UIConfig from_map(const Json& fields);
    Json to_map() const;
    bool operator==(const UIConfig&) const = default;
};

// 全局设置
class Settings {
public:
    AppConfig app;
    TradingConfig trading;
    RiskControlConfig risk_control;
    UIConfig ui;
    OKXConfig okx;

    static Settings from_map(const Json& fields);
    Json to_map() const;

    // Reads both files of config_folder; a missing folder or file leaves its part at the defaults.  The
    // credentials a key file does not hold come from the store.  Writes nothing.  Throws SettingsError,
    // ValidationError or CredentialStoreError.
    static Settings load_from_files(
        const QString& config_folder = config_dir(), CredentialStore& store = default_credential_store());

    // Writes "settings.json", then the credentials to the store, then "api_keys.json" without them; each file
    // is replaced atomically and the folder is not created.  When the store fails, "api_keys.json" and the
    // entries already written are left as they were, so no credential is lost.  Throws SettingsError or
    // CredentialStoreError; refuses to save defaults that stand in for files that could not be loaded.
    void save(const QString& config_folder = config_dir(), CredentialStore& store = default_credential_store()) const;

    // All defaults, in place of settings files that failed to load: save() refuses to write over them.
    static Settings stand_in();
    bool is_stand_in() const { return _stand_in; }

    bool operator==(const Settings& other) const
    {
        return app == other.app && trading == other.trading && risk_control == other.risk_control && ui == other.ui
            && okx == other.okx;
    }

private:
    bool _stand_in = false;
};

// The process-wide settings, loaded from the program's config folder on first use; when that load fails, the
// stand-in defaults, until reload_settings().  Not locked: call from one thread.
std::shared_ptr<Settings> get_settings();
// Drops the process-wide instance and loads a new one; instances handed out earlier stay as they were.
std::shared_ptr<Settings> reload_settings();

} // namespace corvane
