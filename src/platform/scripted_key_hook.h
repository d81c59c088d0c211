#pragma once
// A key hook driven by its caller, for tests and benchmarks: the calling thread plays the hook's thread and
// hands key events to the installed callback.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_hook.h"

namespace corvane {

class ScriptedKeyHook : public KeyHook {
public:
    void install(KeyCallback callback) override;
    void remove_all() override;

    // The next install throws KeyHookError with this text.
    void fail_next_install(std::string reason);

    bool is_installed() const;
    int install_count() const;

    // Hands one event to the callback and returns true; returns false (and calls nothing) when no hook is
    // installed.  An exception of the callback is swallowed, as a platform hook does.
    bool send(std::string_view name, int scan_code, std::string_view direction);
    bool press(std::string_view name, int scan_code = 0) { return send(name, scan_code, "down"); }
    bool release(std::string_view name, int scan_code = 0) { return send(name, scan_code, "up"); }

private:
    mutable std::mutex _mutex;
    std::condition_variable _idle;
    KeyCallback _callback;
    bool _installed = false;
    int _install_count = 0;
    int _in_flight = 0; // callbacks running now; remove_all waits for them
    std::optional<std::string> _install_failure;
};

} // namespace corvane
