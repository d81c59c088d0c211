#pragma once
// Global hotkeys: a thread that keeps a system-wide key hook installed and turns two-key chords of the current
// mode into action names.  It only reports: the main window turns each action name into a button press.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

#include "platform/key_hook.h"
#include "utils/stop_signal.h"

namespace corvane {

// The hotkey table in use until the preferences hold one: mode ("swap", "spot") -> action -> chord, a list of
// two key names.  The function keys F13 to F21 are named "f13" to "f21".
extern const nlohmann::ordered_json DEFAULT_HOTKEYS;

class KeyboardWorker : public QThread {
    Q_OBJECT

public:
    // Uses the hook of the platform (chosen when the thread starts) and the default table.
    explicit KeyboardWorker(QObject* parent = nullptr);
    // Uses the given hook instead, for tests.
    explicit KeyboardWorker(std::shared_ptr<KeyHook> hook, QObject* parent = nullptr);
    // Ends the thread first if it still runs: a running QThread must not be destroyed.
    ~KeyboardWorker() override;

    // Replaces the lookup table with `hotkeys` (the form of DEFAULT_HOTKEYS) and emits one load message.
    // Entries of the wrong shape are skipped.  Throws std::invalid_argument for a table that is not an object
    // (the lookup table is then empty) or a key name that is not text (the entries before it stay loaded).
    void load_hotkeys(const nlohmann::ordered_json& hotkeys);
    // Makes `mode` current when the table has it; otherwise warns and keeps the current mode.
    void set_mode(const QString& mode);

    // Action -> sorted key names, for the current mode (empty when the table lacks it).
    nlohmann::ordered_json get_current_mode_hotkeys() const;
    // The whole table as loaded: skipped entries gone, names in lower case and sorted, one action per chord.
    nlohmann::ordered_json get_hotkeys() const;

    // Asks the thread to end and waits for it at most 2000 ms.  A stop before the thread began is kept.
    void stop();

signals:
    void action_triggered(const QString& action);
    // level: "INFO", "WARNING" or "ERROR"
    void log_message(const QString& message, const QString& level);

protected:
    void run() override;

private:
    // A chord is the set of its lower-case key names, so order and repeats of the listed names do not matter.
    using ChordKey = std::set<std::string>;
    struct ModeMap {
        std::vector<std::pair<ChordKey, std::string>> chords; // chord -> action, in table order
        std::map<ChordKey, std::size_t> index; // chord -> position in `chords`
    };
    using HotkeyMaps = std::vector<std::pair<std::string, ModeMap>>; // modes in table order

    // The table and the current mode, copied together under the lock.
    std::pair<std::shared_ptr<const HotkeyMaps>, std::string> live_table() const;
    static const ModeMap* find_mode(const HotkeyMaps& maps, const std::string& mode);
    static nlohmann::ordered_json mode_table(const ModeMap& map);

    // The hook's callback, on the hook's thread.
    void _on_keyboard_event(const KeyEvent& event) noexcept;
    void fire_if_chord();

    std::shared_ptr<KeyHook> _hook; // null: the platform's hook

    // Written by the GUI thread, read by the hook's thread.  The table is swapped in whole, never edited.
    mutable std::mutex _maps_mutex;
    std::shared_ptr<const HotkeyMaps> _hotkey_maps;
    std::string _current_mode = "swap";

    // The hook's thread only; the worker's thread resets them while no callback can run.
    ChordKey _pressed_keys;
    bool _triggered = false;

    StopSignal _stop;
};

} // namespace corvane
