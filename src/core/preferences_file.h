#pragma once
// The preferences file ("user_prefs.json"): the record the window keeps there and its exact text form.
//
// Reading is lenient per member: a member of the wrong JSON type counts as absent and its name is noted, so a
// file edited by hand never stops the window.  A file that cannot be read at all (no access, not UTF-8, a
// byte-order mark, not JSON, a top level that is not an object) is kept: the next write first copies it to
// "user_prefs.json.bad".
//
// Text form: UTF-8, 2 spaces of indent per level, one member or element per line, ": " after a key, non-ASCII
// characters as they are, integers without a point and other numbers in the shortest form that reads back
// (2.0 stays "2.0"), the platform's line ending, no line break after the closing brace.  The three bracket ratios
// are whole percents and are written as integers.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace corvane {

// A preferences file that cannot be read or written.  The text never quotes the file's content.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HedgePreferences {
    std::string last_direction = "long";
    int last_ratio = 100;

    bool operator==(const HedgePreferences&) const = default;
};

// Clear-text credentials that files of an earlier form keep under "api"; each is taken when it is text.
struct LegacyCredentials {
    std::optional<std::string> api_key;
    std::optional<std::string> secret_key;
    std::optional<std::string> passphrase;

    bool any() const { return api_key || secret_key || passphrase; }
};

struct Preferences {
    std::optional<bool> simulated; // "api" "simulated"
    LegacyCredentials legacy_credentials; // "api" of an earlier form
    nlohmann::ordered_json trading = nlohmann::ordered_json::object(); // TradeState's dictionary form
    nlohmann::ordered_json spot_trading = nlohmann::ordered_json::object(); // SpotTradeState's
    std::optional<std::vector<std::string>> favorite_instruments;
    std::optional<std::vector<std::string>> spot_favorite_instruments;
    std::optional<nlohmann::ordered_json> hotkeys; // mode -> action -> list of key names
    std::optional<std::string> current_mode; // as stored; only "SWAP" and "SPOT" are modes
    // Read: present only when "hedge" is a non-empty object whose ratio reads as a whole number.
    std::optional<HedgePreferences> hedge;

    // Read: the members that were present with the wrong type ("hotkeys", "api.simulated", ...), in file order.
    std::vector<std::string> ignored;

    // Throws std::invalid_argument when `document` is not an object.
    static Preferences from_json(const nlohmann::ordered_json& document);
    // Members in the file's order: "api", "trading", "spot_trading", "favorite_instruments",
    // "spot_favorite_instruments", "hotkeys", "current_mode", "hedge"; absent optionals are left out.
    nlohmann::ordered_json to_json() const;
};

// A hotkey table of the right shape: an object of modes, each an object of actions, each a list of key names.
bool is_hotkey_table(const nlohmann::ordered_json& table);

class PreferencesFile {
public:
    explicit PreferencesFile(QString path);

    const QString& path() const { return _path; }
    // Where an unreadable file is kept: the path with ".bad" appended.
    QString backup_path() const { return _path + QStringLiteral(".bad"); }
    bool exists() const;

    // Reads and parses the file; throws PreferencesError when it cannot be read, and remembers that, so the next
    // write keeps a copy first.
    Preferences read();
    // Creates the folder when missing and replaces the file atomically.  After a failed read it first copies the
    // file to backup_path() (replacing an older copy, with a warning line); when that copy fails nothing is
    // written.  Throws PreferencesError.
    void write(const Preferences& preferences);

    // The document in the text form above.
    static std::string text_of(const nlohmann::ordered_json& document);
    // Parses a whole file; throws PreferencesError.
    static nlohmann::ordered_json parse(const QByteArray& bytes);

private:
    QString _path;
    bool _backup_pending = false;
};

} // namespace corvane
