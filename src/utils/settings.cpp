#include "utils/settings.h"

#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <utility>
#include <vector>

namespace corvane {

namespace {

const QString settings_file_name = QStringLiteral("settings.json");
const QString keys_file_name = QStringLiteral("api_keys.json");

constexpr const char* credential_names[] = { "api_key", "secret_key", "passphrase" };

// Credential store entries: one for the current credentials, one per saved key by its place in the list.  Each
// holds the three credentials as one small JSON object.
QString current_credentials_entry()
{
    return QStringLiteral("settings/okx");
}

QString saved_key_credentials_entry(std::size_t index)
{
    return QStringLiteral("settings/okx/api_keys/%1").arg(index);
}

QString credentials_text(const std::string& api_key, const std::string& secret_key, const std::string& passphrase)
{
    const Json entry { { "api_key", api_key }, { "secret_key", secret_key }, { "passphrase", passphrase } };
    return QString::fromStdString(entry.dump());
}

// The parsed file, or nothing when it does not exist.  Error texts never quote the file: an older key file
// holds credentials.
std::optional<Json> read_json_file(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SettingsError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        throw SettingsError(path.toStdString() + " is not UTF-8 JSON (byte " + std::to_string(error.byte) + ")");
    } catch (const Json::exception&) {
        // A number beyond the range of a double; the parser's own text would quote the file.
        throw SettingsError(path.toStdString() + " holds a number out of range");
    }
}

// Indented by two, characters outside ASCII written as themselves.
std::string file_text(const Json& content)
{
    return content.dump(2, ' ', false) + "\n";
}

void write_text_file(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw SettingsError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// How the older key layout reads a switch: set unless false, null, zero, empty text, list or map.
bool counts_as_set(const Json& value)
{
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string() || value.is_array() || value.is_object())
        return !value.empty();
    return true;
}

// The older layout held one key's credentials directly in "okx": they become its one saved key and stay the
// current ones.
void migrate_single_key(Json& okx)
{
    if (!okx.is_object() || okx.contains("api_keys"))
        return;
    Json key {
        { "name", "导入的密钥" },
        { "api_key", okx.value("api_key", Json("")) },
        { "secret_key", okx.value("secret_key", Json("")) },
        { "passphrase", okx.value("passphrase", Json("")) },
        { "key_type", !okx.contains("simulated") || counts_as_set(okx["simulated"]) ? "demo" : "live" },
        { "broker_id", okx.value("broker_id", Json("9999")) },
    };
    try {
        okx["api_keys"] = Json::array({ OKXAPIKey::from_map(key).to_map() });
    } catch (const ValidationError& error) {
        throw error.within("okx.api_keys.0");
    }
}

// Fills the credentials a record's map lacks from its store entry; what the file holds wins.
void fill_credentials(Json& record_map, const QString& entry_name, CredentialStore& store)
{
    if (!record_map.is_object())
        return;
    bool lacks_one = false;
    for (const char* name : credential_names)
        lacks_one = lacks_one || !record_map.contains(name);
    if (!lacks_one)
        return;
    const std::optional<QString> secret = store.read(entry_name);
    if (!secret)
        return;
    const std::string text = secret->toStdString();
    const Json entry = Json::parse(text, nullptr, false);
    if (!entry.is_object())
        throw SettingsError("credential store entry " + entry_name.toStdString() + " is not readable");
    for (const char* name : credential_names) {
        if (record_map.contains(name) || !entry.contains(name))
            continue;
        if (!entry[name].is_string())
            throw SettingsError("credential store entry " + entry_name.toStdString() + " is not readable");
        record_map[name] = entry[name];
    }
}

void fill_all_credentials(Json& okx, CredentialStore& store)
{
    if (!okx.is_object())
        return;
    fill_credentials(okx, current_credentials_entry(), store);
    auto keys = okx.find("api_keys");
    if (keys == okx.end() || !keys->is_array())
        return;
    for (std::size_t i = 0; i < keys->size(); ++i)
        fill_credentials((*keys)[i], saved_key_credentials_entry(i), store);
}

void strip_credentials(Json& record_map)
{
    for (const char* name : credential_names)
        record_map.erase(name);
}

// Store changes that are undone unless committed: a save that fails halfway leaves the entries as the key
// file on disk expects them.
class CredentialBatch {
public:
    explicit CredentialBatch(CredentialStore& store)
        : _store(store)
    {
    }
    CredentialBatch(const CredentialBatch&) = delete;
    CredentialBatch& operator=(const CredentialBatch&) = delete;

    ~CredentialBatch()
    {
        if (_committed)
            return;
        for (auto change = _previous.rbegin(); change != _previous.rend(); ++change) {
            try {
                if (change->second)
                    _store.write(change->first, *change->second);
                else
                    _store.remove(change->first);
            } catch (const std::exception& error) {
                LOG_ERROR("凭据恢复失败 | {} | {}", change->first.toStdString(), error.what());
            } catch (...) {
                // A destructor must not let anything out: the next entries still get restored.
                LOG_ERROR("凭据恢复失败 | {} | unknown error", change->first.toStdString());
            }
        }
    }

    // The previous value is noted before the change: a change that timed out may still land, and the restore,
    // queued behind it, then undoes it.
    void write(const QString& name, const QString& secret)
    {
        std::optional<QString> previous = _store.read(name);
        if (previous == secret)
            return;
        _previous.emplace_back(name, std::move(previous));
        _store.write(name, secret);
    }

    // Removes the entry; false when there was none.
    bool remove_if_present(const QString& name)
    {
        std::optional<QString> previous = _store.read(name);
        if (!previous)
            return false;
        _previous.emplace_back(name, std::move(previous));
        _store.remove(name);
        return true;
    }

    void commit() { _committed = true; }

private:
    CredentialStore& _store;
    std::vector<std::pair<QString, std::optional<QString>>> _previous;
    bool _committed = false;
};

std::shared_ptr<Settings> process_settings;

} // namespace

AppConfig AppConfig::from_map(const Json& fields)
{
    record::require_map(fields);
    AppConfig config;
    config.name = record::text(fields, "name", config.name);
    config.version = record::text(fields, "version", config.version);
    config.log_level = record::text(fields, "log_level", config.log_level);
    return config;
}

Json AppConfig::to_map() const
{
    return Json { { "name", name }, { "version", version }, { "log_level", log_level } };
}

TradingConfig TradingConfig::from_map(const Json& fields)
{
    record::require_map(fields);
    TradingConfig config;
    config.default_instrument = record::text(fields, "default_instrument", config.default_instrument);
    config.default_leverage = record::integer(fields, "default_leverage", config.default_leverage, 1, 125);
    config.default_order_size = record::integer(fields, "default_order_size", config.default_order_size, 1);
    return config;
}

Json TradingConfig::to_map() const
{
    return Json {
        { "default_instrument", default_instrument },
        { "default_leverage", default_leverage },
        { "default_order_size", default_order_size },
    };
}

RiskControlConfig RiskControlConfig::from_map(const Json& fields)
{
    record::require_map(fields);
    RiskControlConfig config;
    config.max_order_size = record::number(fields, "max_order_size", config.max_order_size);
    config.max_daily_loss = record::number(fields, "max_daily_loss", config.max_daily_loss);
    config.max_position_size = record::number(fields, "max_position_size", config.max_position_size);
    config.enable_confirmation = record::boolean(fields, "enable_confirmation", config.enable_confirmation);
    return config;
}

Json RiskControlConfig::to_map() const
{
    return Json {
        { "max_order_size", max_order_size },
        { "max_daily_loss", max_daily_loss },
        { "max_position_size", max_position_size },
        { "enable_confirmation", enable_confirmation },
    };
}

UIConfig UIConfig::from_map(const Json& fields)
{
    record::require_map(fields);
    UIConfig config;
    config.theme = record::text(fields, "theme", config.theme);
    config.language = record::text(fields, "language", config.language);
    config.update_interval_ms = record::integer(fields, "update_interval_ms", config.update_interval_ms);
    return config;
}

Json UIConfig::to_map() const
{
    return Json { { "theme", theme }, { "language", language }, { "update_interval_ms", update_interval_ms } };
}

Settings Settings::from_map(const Json& fields)
{
    record::require_map(fields);
    Settings settings;
    settings.app = record::nested<AppConfig>(fields, "app");
    settings.trading = record::nested<TradingConfig>(fields, "trading");
    settings.risk_control = record::nested<RiskControlConfig>(fields, "risk_control");
    settings.ui = record::nested<UIConfig>(fields, "ui");
    settings.okx = record::nested<OKXConfig>(fields, "okx");
    return settings;
}

Json Settings::to_map() const
{
    return Json {
        { "app", app.to_map() },
        { "trading", trading.to_map() },
        { "risk_control", risk_control.to_map() },
        { "ui", ui.to_map() },
        { "okx", okx.to_map() },
    };
}

Settings Settings::stand_in()
{
    Settings settings;
    settings._stand_in = true;
    return settings;
}

Settings Settings::load_from_files(const QString& config_folder, CredentialStore& store)
{
    const QDir folder(config_folder);
    Json sections = Json::object();
    if (std::optional<Json> parsed = read_json_file(folder.filePath(settings_file_name))) {
        if (!parsed->is_object())
            throw SettingsError(settings_file_name.toStdString() + " does not hold a JSON object");
        sections = std::move(*parsed);
    }
    if (std::optional<Json> parsed = read_json_file(folder.filePath(keys_file_name))) {
        if (!parsed->is_object())
            throw SettingsError(keys_file_name.toStdString() + " does not hold a JSON object");
        if (parsed->contains("okx")) {
            Json okx = std::move((*parsed)["okx"]);
            migrate_single_key(okx);
            sections["okx"] = std::move(okx);
        }
    }
    // Only a connection that came from a file has credentials in the store; all defaults stay all defaults.
    if (sections.contains("okx"))
        fill_all_credentials(sections["okx"], store);
    return from_map(sections);
}

void Settings::save(const QString& config_folder, CredentialStore& store) const
{
    if (_stand_in)
        throw SettingsError("the settings files could not be loaded; their stand-in defaults are not saved over them");

    // Everything is put into text first, so that a text that is not UTF-8 fails the save before anything
    // is written.
    std::string settings_text;
    std::string keys_text;
    std::vector<std::pair<QString, QString>> entries;
    try {
        // The connection goes to the key file; the other sections stay in the settings file.
        Json sections = to_map();
        Json okx_map = std::move(sections["okx"]);
        sections.erase("okx");
        settings_text = file_text(sections);
        strip_credentials(okx_map);
        for (Json& key_map : okx_map["api_keys"])
            strip_credentials(key_map);
        keys_text = file_text(Json { { "okx", std::move(okx_map) } });
        entries.emplace_back(
            current_credentials_entry(), credentials_text(okx.api_key, okx.secret_key, okx.passphrase));
        for (std::size_t i = 0; i < okx.api_keys.size(); ++i) {
            const OKXAPIKey& key = okx.api_keys[i];
            entries.emplace_back(
                saved_key_credentials_entry(i), credentials_text(key.api_key, key.secret_key, key.passphrase));
        }
    } catch (const Json::type_error&) {
        throw SettingsError("settings hold text that is not UTF-8");
    }

    const QDir folder(config_folder);
    write_text_file(folder.filePath(settings_file_name), settings_text);

    CredentialBatch batch(store);
    for (const auto& [name, secret] : entries)
        batch.write(name, secret);
    // Entries of keys that are no longer in the list.
    for (std::size_t i = okx.api_keys.size(); batch.remove_if_present(saved_key_credentials_entry(i)); ++i) { }

    write_text_file(folder.filePath(keys_file_name), keys_text);
    batch.commit();
}

std::shared_ptr<Settings> get_settings()
{
    if (!process_settings) {
        try {
            process_settings = std::make_shared<Settings>(Settings::load_from_files());
        } catch (...) {
            process_settings = std::make_shared<Settings>(Settings::stand_in());
        }
    }
    return process_settings;
}

std::shared_ptr<Settings> reload_settings()
{
    process_settings.reset();
    return get_settings();
}

} // namespace corvane
