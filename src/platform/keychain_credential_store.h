#pragma once
// The desktop's protected credential store through QtKeychain (Secret Service on Linux, Credential Manager on
// Windows), under the service name "Corvane", never with QtKeychain's plain-text fallback.
//
// QtKeychain's jobs are asynchronous and need an event loop; some never finish (with DISPLAY set and no session
// bus, D-Bus autolaunch waits forever).  So the jobs run on one thread of their own, shared by every store, and
// each call waits for its job at most the time-out, then fails with CredentialStoreError::Kind::Timeout.  The
// caller's thread needs no event loop and is never re-entered.  Every QtKeychain job of the program goes
// through this class.

#include "platform/credential_store.h"

#include <chrono>

namespace corvane {

class KeychainCredentialStore final : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds default_timeout { 5000 };

    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = default_timeout);

    KeychainCredentialStore(const KeychainCredentialStore&) = delete;
    KeychainCredentialStore& operator=(const KeychainCredentialStore&) = delete;

    std::optional<QString> read(const QString& name) override;
    void write(const QString& name, const QString& secret) override;
    void remove(const QString& name) override;

private:
    enum class Operation { Read, Write, Remove };
    struct Outcome;

    Outcome run(Operation operation, const QString& name, const QString& secret);

    std::chrono::milliseconds _timeout;
};

} // namespace corvane
