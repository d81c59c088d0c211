#pragma once
// The whole window against the fake exchange: every client and worker a connect builds reaches it through
// CORVANE_REST_URL, the credential store holds the fake's credentials (so the window connects by itself, as the
// program does with a stored key), and each hotkey worker gets a scripted key hook that the test drives.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/scripted_key_hook.h"
#include "support/fake_okx.h"
#include "window_fixture.h"

namespace corvane::test {

struct ExchangeFixture : WindowFixture {
    // `stored`: the credentials in the store (the fake's by default); none: the window has no API key.
    explicit ExchangeFixture(std::optional<FakeCredentials> stored = FakeCredentials {});
    ~ExchangeFixture();

    MainWindowOptions options();
    template<class Window = MainWindow> std::unique_ptr<Window> make_window()
    {
        return std::make_unique<Window>(options());
    }

    // Waits (seconds, however busy the machine) until `condition` holds.
    static bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000);
    // Waits until `message` has been logged `times` times.
    bool wait_for_log(const QString& message, int times = 1) const;
    // The requests of the window's asynchronous clients (they send "x-broker-id"; the data-refresh worker does
    // not) and the unsigned instrument lists, in the order the fake received them, as "METHOD path?query".
    QStringList client_requests() const;

    FakeOkx fake;
    // The hooks of the hotkey workers, in the order the workers were made (GUI thread).
    std::shared_ptr<std::vector<std::shared_ptr<ScriptedKeyHook>>> hooks
        = std::make_shared<std::vector<std::shared_ptr<ScriptedKeyHook>>>();
};

} // namespace corvane::test
