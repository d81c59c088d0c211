/*
 * Plays key events into one installed callback on the thread that sends them. A mutex guards the
 * shared state, and a count of running callbacks lets installing and removing wait until none
 * runs. The callback itself runs unlocked, so it may query the hook, but it must not install or
 * remove: that would wait for itself.
 */
#include "platform/scripted_key_hook.h"

#include <utility>

#include "utils/last_resort.h"

namespace corvane {

void ScriptedKeyHook::install(KeyCallback callback)
{
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _in_flight == 0; });
    if (_install_failure) {
        // The exchange clears the failure, so one request fails one install; the earlier callback
        // and count stay as they were.
        const std::string reason = std::exchange(_install_failure, std::nullopt).value();
        throw KeyHookError(reason);
    }
    _callback = std::move(callback);
    _installed = true;
    ++_install_count;
}

void ScriptedKeyHook::remove_all()
{
    std::unique_lock lock(_mutex);
    // Cleared before the wait, so that no new send can start while the running ones finish.
    _installed = false;
    // Like a platform hook: once removed, no callback is running any more.
    _idle.wait(lock, [this] { return _in_flight == 0; });
    _callback = nullptr;
}

void ScriptedKeyHook::fail_next_install(std::string reason)
{
    std::lock_guard lock(_mutex);
    _install_failure = std::move(reason);
}

bool ScriptedKeyHook::is_installed() const
{
    std::lock_guard lock(_mutex);
    return _installed;
}

int ScriptedKeyHook::install_count() const
{
    std::lock_guard lock(_mutex);
    return _install_count;
}

bool ScriptedKeyHook::send(std::string_view name, int scan_code, std::string_view direction)
{
    KeyCallback* callback = nullptr;
    {
        std::lock_guard lock(_mutex);
        if (!_installed)
            return false;
        ++_in_flight;
        callback = &_callback; // stays valid: remove_all resets it only once nothing is in flight
    }
    try {
        (*callback)(KeyEvent { name, scan_code, direction });
    } catch (...) {
        report_unhandled("scripted key hook: the key callback");
    }
    {
        std::lock_guard lock(_mutex);
        --_in_flight;
    }
    _idle.notify_all();
    return true;
}

} // namespace corvane
