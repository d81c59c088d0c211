/*
 * Loads a JSON document once and answers dotted-key lookups in its "texts" and "colors" sections,
 * giving the caller's default when a key leads to no string. One instance, filled by whichever
 * initialiser succeeds first, serves the process. Asking for that instance earlier throws, while
 * the static text shortcut falls back to its default. Lookups only read the document, so the
 * references handed out stay valid as long as the slot keeps its instance.
 */
#include "i18n/language_manager.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/paths.h"

namespace corvane {

LanguageManager::LanguageManager(const std::string& config_file)
{
    namespace fs = std::filesystem;
    const fs::path path = path_from_utf8(config_file);
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw FileNotFoundError("Language config file not found: " + config_file);
    // A folder opens as a stream on some systems and then reads as empty text: name the real fault.
    if (fs::is_directory(path, ec))
        throw std::runtime_error("Language config path is a directory: " + config_file);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open language config file: " + config_file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Cannot read language config file: " + config_file);
    // nlohmann rejects invalid UTF-8 and, like the reader this format was made for, a leading byte-order mark.
    const std::string text = buffer.str();
    // A reverse search from position 0 can match only at the very start, so the rest of the text
    // is not scanned.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        throw std::runtime_error("Invalid language config file (byte-order mark): " + config_file);
    _config = nlohmann::ordered_json::parse(text);
}

LanguageManager::LanguageManager(FromConfig, nlohmann::ordered_json config)
    : _config(std::move(config))
{
}

std::unique_ptr<LanguageManager>& LanguageManager::instance_slot()
{
    // Built on the first call, so the slot exists whichever static function is used first.
    static std::unique_ptr<LanguageManager> slot;
    return slot;
}

LanguageManager& LanguageManager::initialize(const std::string& config_file)
{
    auto& slot = instance_slot();
    // A constructor that throws leaves the slot empty, so a later call can try again.
    if (!slot)
        slot.reset(new LanguageManager(config_file));
    return *slot;
}

LanguageManager& LanguageManager::initialize_from(nlohmann::ordered_json config)
{
    auto& slot = instance_slot();
    if (!slot)
        slot.reset(new LanguageManager(FromConfig {}, std::move(config)));
    return *slot;
}

LanguageManager& LanguageManager::get_instance()
{
    auto& slot = instance_slot();
    if (!slot)
        throw std::runtime_error("LanguageManager not initialized. Call initialize() first.");
    return *slot;
}

bool LanguageManager::is_initialized()
{
    return static_cast<bool>(instance_slot());
}

// Walks one segment per pass: "buttons.connect" gives "buttons" (dot at 7), then restarts at 8 and
// takes "connect" as the last. A missing section leaves the walk on the empty object, where the
// first find misses.
std::string LanguageManager::lookup(const char* section, const std::string& key, const std::string& default_value) const
{
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    const nlohmann::ordered_json* current = &empty;
    if (_config.is_object()) {
        auto it = _config.find(section);
        if (it != _config.end())
            current = &*it;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string segment = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!current->is_object())
            return default_value;
        auto it = current->find(segment);
        if (it == current->end())
            return default_value;
        current = &*it;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // A key that stops at an object or a number gives the default; a stored empty string is
    // returned as it is.
    return current->is_string() ? current->get<std::string>() : default_value;
}

std::string LanguageManager::get_text(const std::string& key, const std::string& default_text) const
{
    return lookup("texts", key, default_text);
}

std::string LanguageManager::get_color(const std::string& key, const std::string& default_color) const
{
    return lookup("colors", key, default_color);
}

nlohmann::ordered_json LanguageManager::get_config() const
{
    return _config;
}

QString LanguageManager::text(const char* key, const char* default_text) const
{
    return QString::fromStdString(get_text(key, default_text));
}

QString LanguageManager::tr_text(const char* key, const char* default_text)
{
    // Tested first because get_instance() would throw here.
    if (!is_initialized())
        return QString::fromUtf8(default_text);
    return get_instance().text(key, default_text);
}

QString fill_placeholder(QString text, const QString& name, const QString& value)
{
    // Inserted values are not scanned again, so a value that itself contains "{name}" stays as
    // written.
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

} // namespace corvane
