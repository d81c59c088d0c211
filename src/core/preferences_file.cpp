/*
 * Turns the settings record into JSON text and back, and replaces the file on disk. Loading goes
 * from the raw bytes through parse(), which checks encoding and syntax, to
 * Preferences::from_json(), which takes each known key by its type. Saving goes the other way:
 * to_json() fixes the member order, text_of() lays out the text and write() stores it. The two
 * directions share one flag, _backup_pending: a failed read() sets it, and the next write() copies
 * the old file aside before replacing it.
 */
#include "core/preferences_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "utils/logger.h"

namespace corvane {

using Json = nlohmann::ordered_json;

namespace {

// The bracket ratios are whole percents (the panels' sliders), stored by the states as doubles.
constexpr const char* whole_ratio_keys[] = { "symmetric_ratio", "upper_ratio", "lower_ratio" };

// Works on its own copy, so the record keeps its doubles and only the JSON to be written changes:
// 50.0 becomes 50, while 33.5 stays as it is.
Json with_whole_ratios(Json state)
{
    if (!state.is_object())
        return state;
    for (const char* key : whole_ratio_keys) {
        const auto it = state.find(key);
        if (it == state.end() || !it->is_number_float())
            continue;
        const double value = it->get<double>();
        // Below 2^53 a whole double is exact and fits std::int64_t, so the cast loses nothing. NaN
        // and infinities have no integer form and are left alone.
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
            *it = static_cast<std::int64_t>(value);
    }
    return state;
}

// One element that is not text rejects the whole list. An empty array is a valid empty list,
// distinct from nullopt.
std::optional<std::vector<std::string>> string_list(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// A whole number as the hedge ratio is read: a JSON number (a fraction cut off) or the text of an integer.
std::optional<int> whole_number(const Json& value)
{
    double number = 0.0;
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        // Text must be an integer: " 80 " gives 80 and "80.5" is refused, although the JSON number
        // 80.5 gives 80.
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qlonglong parsed = text.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        number = static_cast<double>(parsed);
    } else {
        return std::nullopt;
    }
    // NaN would pass through std::clamp, and converting it to int is undefined.
    if (!std::isfinite(number))
        return std::nullopt;
    // The limits are applied while the value is still a double, since casting one outside int's
    // range is undefined: 3000000000 becomes 2147483647.
    const double clamped = std::clamp(std::trunc(number), static_cast<double>(std::numeric_limits<int>::min()),
        static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(clamped);
}

// The ratio decides whether there is a result. Missing, it keeps the default of 100; unreadable,
// it drops the direction too. A direction of the wrong type just leaves the default "long".
std::optional<HedgePreferences> hedge_of(const Json& value)
{
    if (!value.is_object() || value.empty())
        return std::nullopt;
    HedgePreferences hedge;
    const auto direction = value.find("last_direction");
    if (direction != value.end() && direction->is_string())
        hedge.last_direction = direction->get<std::string>();
    const auto ratio = value.find("last_ratio");
    if (ratio != value.end()) {
        const std::optional<int> whole = whole_number(*ratio);
        if (!whole)
            return std::nullopt;
        hedge.last_ratio = *whole;
    }
    return hedge;
}

void read_api(const Json& api, Preferences& out)
{
    if (!api.is_object()) {
        out.ignored.emplace_back("api");
        return;
    }
    const auto simulated = api.find("simulated");
    if (simulated != api.end()) {
        if (simulated->is_boolean())
            out.simulated = simulated->get<bool>();
        else
            out.ignored.emplace_back("api.simulated");
    }
    // Each name is paired with a pointer into `out`, so one loop can fill the three fields. A
    // missing name leaves its field empty, and only a wrong type is noted.
    const std::pair<const char*, std::optional<std::string>*> legacy[] = {
        { "api_key", &out.legacy_credentials.api_key },
        { "secret_key", &out.legacy_credentials.secret_key },
        { "passphrase", &out.legacy_credentials.passphrase },
    };
    for (const auto& [name, field] : legacy) {
        const auto it = api.find(name);
        if (it == api.end())
            continue;
        if (it->is_string())
            *field = it->get<std::string>();
        else
            out.ignored.push_back(std::string("api.") + name);
    }
}

bool valid_utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily: the work is done when its result becomes a QString, so hasError()
    // means something only after this line. The Stateless flag makes a sequence cut off at the end
    // count as an error too.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// Empty objects and empty key lists pass; one bad entry at any depth refuses the whole table.
bool is_hotkey_table(const Json& table)
{
    if (!table.is_object())
        return false;
    for (const auto& [mode, actions] : table.items()) {
        if (!actions.is_object())
            return false;
        for (const auto& [action, chord] : actions.items()) {
            if (!string_list(chord))
                return false;
        }
    }
    return true;
}

Preferences Preferences::from_json(const Json& document)
{
    if (!document.is_object())
        throw std::invalid_argument("preferences: the document is not an object");
    Preferences out;
    // ordered_json iterates in insertion order, which gives `ignored` its file order. An unknown
    // key is passed over without a note, and so is a "hedge" that hedge_of() refuses.
    for (const auto& [key, value] : document.items()) {
        if (key == "api") {
            read_api(value, out);
        } else if (key == "trading" || key == "spot_trading") {
            if (value.is_object())
                (key == "trading" ? out.trading : out.spot_trading) = value;
            else
                out.ignored.push_back(key);
        } else if (key == "favorite_instruments" || key == "spot_favorite_instruments") {
            auto list = string_list(value);
            if (list)
                (key == "favorite_instruments" ? out.favorite_instruments : out.spot_favorite_instruments)
                    = std::move(list);
            else
                out.ignored.push_back(key);
        } else if (key == "hotkeys") {
            if (is_hotkey_table(value))
                out.hotkeys = value;
            else
                out.ignored.push_back(key);
        } else if (key == "current_mode") {
            if (value.is_string())
                out.current_mode = value.get<std::string>();
            else
                out.ignored.push_back(key);
        } else if (key == "hedge") {
            out.hedge = hedge_of(value);
        }
    }
    return out;
}

Json Preferences::to_json() const
{
    Json api = Json::object();
    // A record that never had the setting is written as simulated, so the member is present after
    // each save.
    api["simulated"] = simulated.value_or(true);
    if (legacy_credentials.api_key)
        api["api_key"] = *legacy_credentials.api_key;
    if (legacy_credentials.secret_key)
        api["secret_key"] = *legacy_credentials.secret_key;
    if (legacy_credentials.passphrase)
        api["passphrase"] = *legacy_credentials.passphrase;

    // ordered_json keeps the order of insertion, so the order of these assignments is the order in
    // the file.
    Json document = Json::object();
    document["api"] = std::move(api);
    document["trading"] = with_whole_ratios(trading);
    document["spot_trading"] = with_whole_ratios(spot_trading);
    if (favorite_instruments)
        document["favorite_instruments"] = *favorite_instruments;
    if (spot_favorite_instruments)
        document["spot_favorite_instruments"] = *spot_favorite_instruments;
    if (hotkeys)
        document["hotkeys"] = *hotkeys;
    if (current_mode)
        document["current_mode"] = *current_mode;
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    if (hedge)
        document["hedge"] = Json { { "last_direction", hedge->last_direction }, { "last_ratio", hedge->last_ratio } };
    return document;
}

PreferencesFile::PreferencesFile(QString path)
    : _path(std::move(path))
{
}

bool PreferencesFile::exists() const
{
    return QFileInfo::exists(_path);
}

std::string PreferencesFile::text_of(const Json& document)
{
    // nlohmann writes the shortest text that reads back for doubles, keeps ".0" on whole ones and writes
    // integers bare: the form the file keeps.
    std::string text = document.dump(2, ' ', /*ensure_ascii=*/false);
#ifdef Q_OS_WIN
    // Line breaks inside JSON strings are written as the escape \n, so a raw '\n' here comes from
    // the layout alone and can be expanded without changing a value.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    text = std::move(crlf);
#endif
    return text;
}

Json PreferencesFile::parse(const QByteArray& bytes)
{
    // Tested before the UTF-8 check, which the mark would pass as valid UTF-8. It gets its own
    // message this way.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw PreferencesError("偏好文件以字节顺序标记开头");
    if (!valid_utf8(bytes))
        throw PreferencesError("偏好文件不是 UTF-8 文本");
    Json document;
    try {
        // An empty file ends in the parse_error branch as well, since no text is not a JSON value.
        document = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        // Only the position: the file may hold credentials of an earlier form.
        throw PreferencesError("偏好文件不是有效的 JSON（第 " + std::to_string(error.byte) + " 字节）");
    }
    if (!document.is_object())
        throw PreferencesError("偏好文件的顶层不是对象");
    return document;
}

Preferences PreferencesFile::read()
{
    try {
        QFile file(_path);
        if (!file.open(QIODevice::ReadOnly))
            throw PreferencesError("无法读取偏好文件: " + file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw PreferencesError("无法读取偏好文件: " + file.errorString().toStdString());
        return Preferences::from_json(parse(bytes));
    } catch (...) {
        // Set for every failure, a missing file included; write() tests for existence before it
        // copies. Only write() clears the flag.
        _backup_pending = true;
        throw;
    }
}

void PreferencesFile::write(const Preferences& preferences)
{
    // The text is complete before the disk is touched, so an exception while building it leaves
    // the folder and the old file as they were.
    const std::string text = text_of(preferences.to_json());
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw PreferencesError("无法创建偏好文件夹: " + QDir::toNativeSeparators(folder).toStdString());

    if (_backup_pending && QFileInfo::exists(_path)) {
        const QString backup = backup_path();
        // QFile::copy() does not overwrite, so an older backup has to go first.
        if (QFileInfo::exists(backup))
            QFile::remove(backup);
        if (!QFile::copy(_path, backup))
            throw PreferencesError("无法保留无法读取的偏好文件: " + QDir::toNativeSeparators(backup).toStdString());
        LOG_WARNING("偏好文件无法读取，原文件已另存为: {}", QDir::toNativeSeparators(backup).toStdString());
    }
    // Reached only when the copy succeeded or there was nothing to copy; a failed copy throws
    // above and leaves the flag set for the next try. Without the reset, the next save would
    // replace the backup with a readable file.
    _backup_pending = false;

    // QSaveFile writes to a temporary file and renames it on commit(), so leaving early by an
    // exception keeps the old file. It is opened without the Text flag because text_of() has
    // already set the line endings.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly))
        throw PreferencesError("无法写入偏好文件: " + file.errorString().toStdString());
    const auto size = static_cast<qint64>(text.size());
    // A short write skips commit(), so a truncated text never replaces the file.
    if (file.write(text.data(), size) != size || !file.commit())
        throw PreferencesError("无法写入偏好文件: " + file.errorString().toStdString());
}

} // namespace corvane
