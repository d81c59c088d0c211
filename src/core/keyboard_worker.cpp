/*
 * Watches the keyboard for two-key chords and announces the action bound to each in the current
 * mode. load_hotkeys() builds a lookup table and publishes it whole; run() installs the key hook
 * and then sleeps until a stop, while the hook's own thread delivers key events that update the
 * set of held keys and look up the chord. The table pointer and the mode are shared between
 * threads under a mutex, and a published table is not changed again. The held keys have no lock:
 * run() touches them only before the hook is installed and after it is removed.
 */
#include "core/keyboard_worker.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "utils/last_resort.h"

namespace corvane {

using nlohmann::ordered_json;

// Chords need to be unique only within a mode: f13+f14 is "open_long" in swap and "buy" in spot.
// Each entry must name exactly two keys, or load_hotkeys() skips it. This table gives 10 + 9 = 19
// chords in 2 modes.
const ordered_json DEFAULT_HOTKEYS = {
    { "swap",
        {
            { "open_long", ordered_json::array({ "f13", "f14" }) },
            { "open_short", ordered_json::array({ "f13", "f15" }) },
            { "close_long", ordered_json::array({ "f14", "f15" }) },
            { "close_short", ordered_json::array({ "f14", "f16" }) },
            { "cancel_last", ordered_json::array({ "f15", "f16" }) },
            { "cancel_all", ordered_json::array({ "f16", "f17" }) },
            { "execute_combo", ordered_json::array({ "f13", "f17" }) },
            { "switch_instrument", ordered_json::array({ "f14", "f17" }) },
            { "hedge", ordered_json::array({ "f17", "f18" }) },
            { "disconnect", ordered_json::array({ "f15", "f17" }) },
        } },
    { "spot",
        {
            { "buy", ordered_json::array({ "f13", "f14" }) },
            { "sell", ordered_json::array({ "f14", "f15" }) },
            { "sell_all", ordered_json::array({ "f19", "f20" }) },
            { "buy_all", ordered_json::array({ "f19", "f21" }) },
            { "cancel_last", ordered_json::array({ "f15", "f16" }) },
            { "cancel_all", ordered_json::array({ "f16", "f17" }) },
            { "execute_combo", ordered_json::array({ "f13", "f17" }) },
            { "switch_instrument", ordered_json::array({ "f14", "f17" }) },
            { "disconnect", ordered_json::array({ "f15", "f17" }) },
        } },
};

namespace {

const QString info_level = QStringLiteral("INFO");

// Key names compare in lower case on both sides.  Platform names are ASCII, so that path allocates nothing
// beyond the short string itself; anything else goes through Qt's Unicode case mapping.
std::string lower_key_name(std::string_view name)
{
    std::string lowered(name);
    for (char& c : lowered) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
        // negative and pass as ASCII. The fallback starts again from `name`, so letters already
        // lowered do not matter.
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// A null hook tells run() to create the platform's own.
KeyboardWorker::KeyboardWorker(QObject* parent)
    : KeyboardWorker(nullptr, parent)
{
}

KeyboardWorker::KeyboardWorker(std::shared_ptr<KeyHook> hook, QObject* parent)
    : QThread(parent)
    , _hook(std::move(hook))
    , _hotkey_maps(std::make_shared<const HotkeyMaps>())
{
    // Nothing can be connected to the signals yet, so the log message of this first load reaches
    // no receiver.
    load_hotkeys(DEFAULT_HOTKEYS);
}

KeyboardWorker::~KeyboardWorker()
{
    // Unlike stop(), this waits without a limit, because the hook's callback holds a plain pointer
    // to this object.
    _stop.request();
    wait();
}

void KeyboardWorker::load_hotkeys(const ordered_json& hotkeys)
{
    // The table is filled privately. A reader that already holds the old pointer keeps that table
    // alive until it is done with it.
    auto maps = std::make_shared<HotkeyMaps>();
    // The hook's thread reads the table while this runs: it sees the old table or the new one, never a part.
    auto publish = [this, &maps] {
        std::lock_guard lock(_maps_mutex);
        _hotkey_maps = maps;
    };
    if (!hotkeys.is_object()) {
        // An unusable argument still replaces the table, here with an empty one, so no earlier
        // hotkey stays active after the exception.
        publish();
        throw std::invalid_argument("hotkey table is not an object");
    }
    try {
        for (const auto& [mode, actions] : hotkeys.items()) {
            if (!actions.is_object())
                continue;
            // The mode is entered before its chords are read, so a mode without one valid chord
            // still counts as known to set_mode().
            ModeMap& map = maps->emplace_back(mode, ModeMap {}).second;
            for (const auto& [action, chord] : actions.items()) {
                // A chord of the wrong shape is passed over silently, whereas a key name that is
                // not text ends the whole load.
                if (!chord.is_array() || chord.size() != 2)
                    continue;
                // The key is a sorted set, so ["F14", "f13"] and ["f13", "f14"] are the same
                // chord. A name given twice collapses to one element and can never match two held
                // keys.
                ChordKey key;
                for (const auto& name : chord) {
                    if (!name.is_string())
                        throw std::invalid_argument("hotkey key name is not text: " + mode + "." + action);
                    key.insert(lower_key_name(name.get_ref<const std::string&>()));
                }
                // A later action with the same chord replaces the earlier one and keeps its place.
                if (auto found = map.index.find(key); found != map.index.end()) {
                    // If "buy" and then "sell" both use f13+f14, only "sell" remains, in the
                    // position "buy" had, and the pair counts as one chord.
                    map.chords[found->second].second = action;
                } else {
                    // The index stores the position the next line will fill, so it must be written
                    // before `chords` grows. It also copies the key, which has to happen before
                    // the key is moved away.
                    map.index.emplace(key, map.chords.size());
                    map.chords.emplace_back(std::move(key), action);
                }
            }
        }
    } catch (...) {
        // What was read before the error goes live: if the third action is bad, the first two
        // chords work and everything after them is absent.
        publish();
        throw;
    }
    publish();

    // Reading `maps` without the lock is fine here, since the table is no longer modified once
    // published. The current mode is left alone; if the new table lacks it, no chord fires until
    // set_mode() picks a known one.
    std::size_t chords = 0;
    for (const auto& entry : *maps)
        chords += entry.second.chords.size();
    emit log_message(QStringLiteral("⌨️ 已加载 ") + QString::number(chords) + QStringLiteral(" 个热键配置 (")
            + QString::number(maps->size()) + QStringLiteral(" 个模式)"),
        info_level);
}

void KeyboardWorker::set_mode(const QString& mode)
{
    const std::string wanted = mode.toStdString();
    std::string previous;
    bool known = false;
    {
        std::lock_guard lock(_maps_mutex);
        // An unknown mode leaves the current one in force. The messages are emitted after the lock
        // is released, so a directly connected receiver can call back into this object.
        if (find_mode(*_hotkey_maps, wanted) != nullptr) {
            known = true;
            previous = std::exchange(_current_mode, wanted);
        }
    }
    if (known)
        emit log_message(
            QStringLiteral("⌨️ 热键模式切换: ") + to_qstring(previous) + QStringLiteral(" → ") + mode,
            info_level);
    else
        emit log_message(QStringLiteral("⚠️ 无效的热键模式: ") + mode, QStringLiteral("WARNING"));
}

// The result points into `maps`, so the caller must keep that table alive while using it.
const KeyboardWorker::ModeMap* KeyboardWorker::find_mode(const HotkeyMaps& maps, const std::string& mode)
{
    for (const auto& entry : maps)
        if (entry.first == mode)
            return &entry.second;
    return nullptr;
}

ordered_json KeyboardWorker::mode_table(const ModeMap& map)
{
    ordered_json table = ordered_json::object();
    // The result shows the table as matched, not as supplied: names are in lower case and sorted,
    // and an action whose chord was taken over by a later one is missing.
    for (const auto& [chord, action] : map.chords)
        table[action] = ordered_json(chord); // a std::set gives its names sorted
    return table;
}

std::pair<std::shared_ptr<const KeyboardWorker::HotkeyMaps>, std::string> KeyboardWorker::live_table() const
{
    // One lock covers both, so the mode and the table belong to the same moment; the shared
    // pointer then lets the caller search without the lock.
    std::lock_guard lock(_maps_mutex);
    return { _hotkey_maps, _current_mode };
}

ordered_json KeyboardWorker::get_current_mode_hotkeys() const
{
    const auto [maps, mode] = live_table();
    const ModeMap* map = find_mode(*maps, mode);
    return map != nullptr ? mode_table(*map) : ordered_json::object();
}

ordered_json KeyboardWorker::get_hotkeys() const
{
    std::shared_ptr<const HotkeyMaps> maps;
    {
        std::lock_guard lock(_maps_mutex);
        maps = _hotkey_maps;
    }
    ordered_json table = ordered_json::object();
    for (const auto& [mode, map] : *maps)
        table[mode] = mode_table(map);
    return table;
}

void KeyboardWorker::stop()
{
    // Kept until the thread body has waited on it: a stop that comes before the body begins still ends it.
    _stop.request();
    // The wait is limited to two seconds and its outcome is not reported, so the thread may still
    // be running when this returns.
    wait(2000);
}

void KeyboardWorker::run()
{
    // Nothing may leave the thread body, and the hook must be gone before it ends: its callback uses this object.
    const QString error_level = QStringLiteral("ERROR");
    // Declared outside the try block so that the cleanup below reaches the hook however the body
    // ends, including when install() throws partway.
    std::shared_ptr<KeyHook> hook;
    try {
        // This must come before install(), after which the hook's thread may change both members
        // at any time.
        _pressed_keys.clear();
        _triggered = false;
        emit log_message(QStringLiteral("⌨️ 键盘监听线程启动"), info_level);

        bool installed = false;
        try {
            hook = _hook ? _hook : std::shared_ptr<KeyHook>(make_platform_key_hook());
            hook->install([this](const KeyEvent& event) { _on_keyboard_event(event); });
            installed = true;
        } catch (const std::exception& error) {
            // A failed installation is not retried: the wait is skipped and the thread goes
            // straight to its cleanup and ends.
            emit log_message(QStringLiteral("❌ 键盘钩子安装失败: ") + QString::fromUtf8(error.what()), error_level);
        }

        // The hook's own thread reports the keys; this one only waits for the stop.
        if (installed)
            _stop.wait();
    } catch (const std::exception& error) {
        try {
            // Emitting can itself throw, for instance when building the text runs out of memory,
            // hence the inner guard.
            emit log_message(QStringLiteral("键盘监听线程错误: ") + QString::fromUtf8(error.what()), error_level);
        } catch (...) {
            report_unhandled("keyboard worker thread: reporting its error");
        }
    } catch (...) {
        report_unhandled("keyboard worker thread");
    }

    try {
        if (hook)
            hook->remove_all();
    } catch (...) {
        report_unhandled("keyboard worker: removing the key hook");
    }
    // Once remove_all has returned no callback runs, so the held keys are this thread's to reset.
    _pressed_keys.clear();
    // The stop that ended this run is spent; a stop that comes before a later start is kept again.
    _stop.reset();
    try {
        emit log_message(QStringLiteral("⌨️ 键盘监听线程停止"), info_level);
    } catch (...) {
        report_unhandled("keyboard worker: reporting its stop");
    }
}

// Runs on the hook's thread. Being noexcept, it would end the program if an exception got out, so
// even the error reports are guarded.
void KeyboardWorker::_on_keyboard_event(const KeyEvent& event) noexcept
{
    try {
        // A key without a name is known by its scan code: code 57 becomes "scan_57", and a hotkey
        // table can use that text as a key name.
        std::string name = event.name.empty() ? "scan_" + std::to_string(event.scan_code) : lower_key_name(event.name);
        if (event.direction == "down") {
            _pressed_keys.insert(std::move(name));
            // Exactly two keys must be held. After f13+f14 fires, releasing f14 and pressing f15
            // gives two keys again but fires nothing until all keys are up. Auto-repeat adds
            // nothing to the set, so it cannot fire the chord again.
            if (_pressed_keys.size() == 2 && !_triggered)
                fire_if_chord();
        } else if (event.direction == "up") {
            // Releases only remove keys; going from three held keys down to two does not test for
            // a chord. A key pressed before the hook was installed is not in the set, and its
            // release changes nothing.
            _pressed_keys.erase(name);
            if (_pressed_keys.empty())
                _triggered = false;
        }
    } catch (const std::exception& error) {
        try {
            emit log_message(
                QStringLiteral("键盘事件处理错误: ") + QString::fromUtf8(error.what()), QStringLiteral("ERROR"));
        } catch (...) {
            report_unhandled("keyboard worker: reporting a key event's error");
        }
    } catch (...) {
        try {
            emit log_message(QStringLiteral("键盘事件处理错误: unknown error"), QStringLiteral("ERROR"));
        } catch (...) {
            report_unhandled("keyboard worker: reporting a key event's error");
        }
    }
}

void KeyboardWorker::fire_if_chord()
{
    const auto [maps, mode] = live_table();
    const ModeMap* map = find_mode(*maps, mode);
    if (map == nullptr)
        return;
    const auto found = map->index.find(_pressed_keys);
    // A pair without an action leaves the trigger armed: with f13 held, a wrong second key can be
    // released and the right one pressed.
    if (found == map->index.end())
        return;
    // Set before the signal goes out, so the chord counts as used even if a receiver throws.
    _triggered = true;
    const QString action = to_qstring(map->chords[found->second].second);
    emit action_triggered(action);

    // The only place key names reach the log: the chord that fired.
    QString keys;
    // The names come out in the set's sorted order, not in the order they were pressed.
    for (const auto& key : _pressed_keys) {
        if (!keys.isEmpty())
            keys += QStringLiteral(" + ");
        keys += to_qstring(key);
    }
    emit log_message(QStringLiteral("🎯 热键触发 [") + to_qstring(mode) + QStringLiteral("]: ") + keys
            + QStringLiteral(" → ") + action,
        info_level);
}

} // namespace corvane
