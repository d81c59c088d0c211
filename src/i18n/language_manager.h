#pragma once
// The process-wide source of display texts, looked up by dotted key ("buttons.connect").

#include <memory>
#include <stdexcept>
#include <string>

#include <QString>
#include <nlohmann/json.hpp>

namespace corvane {

// Raised when nothing exists at the language file's path.
class FileNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LanguageManager {
public:
    // Loads the whole file; errors of opening, decoding or parsing reach the caller.
    explicit LanguageManager(const std::string& config_file);

    // First successful call keeps the instance; later calls return it and ignore the path.
    static LanguageManager& initialize(const std::string& config_file);
    // Loads from an already-parsed document (the copy compiled into the program); same keep-first rule.
    static LanguageManager& initialize_from(nlohmann::ordered_json config);
    // Throws std::runtime_error "LanguageManager not initialized. Call initialize() first." before that.
    static LanguageManager& get_instance();
    static bool is_initialized();

    std::string get_text(const std::string& key, const std::string& default_text = "") const;
    std::string get_color(const std::string& key, const std::string& default_color = "#000000") const;
    nlohmann::ordered_json get_config() const;

    // Qt conveniences for widgets.
    QString text(const char* key, const char* default_text = "") const;

    // Looks the key up in the process-wide instance, or gives the default when none is initialised.
    static QString tr_text(const char* key, const char* default_text = "");

private:
    // Tagged so that a path given as a C string never picks this overload.
    struct FromConfig { };
    LanguageManager(FromConfig, nlohmann::ordered_json config);
    std::string lookup(const char* section, const std::string& key, const std::string& default_value) const;

    static std::unique_ptr<LanguageManager>& instance_slot();

    nlohmann::ordered_json _config;
};

// Replaces each "{name}" literally; the text is never used as a format string.
QString fill_placeholder(QString text, const QString& name, const QString& value);

} // namespace corvane
