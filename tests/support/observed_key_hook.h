#pragma once
// The desktop's X11 key hook, telling a test when a hotkey worker's install has returned (keys pressed before
// that would not be seen).

#include <atomic>

#include "platform/key_hook_x11.h"

namespace corvane::test {

class ObservedHook : public KeyHook {
public:
    void install(KeyCallback callback) override
    {
        _hook.install(std::move(callback));
        installed = true;
    }
    void remove_all() override
    {
        _hook.remove_all();
        installed = false;
    }
    std::atomic<bool> installed { false };

private:
    X11KeyHook _hook;
};

} // namespace corvane::test
