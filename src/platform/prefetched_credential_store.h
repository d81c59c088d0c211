#pragma once
// A credential store that begins reading one entry at once, on a thread of its own, and hands that read to the
// first caller who asks for the entry.  The desktop's store answers over D-Bus, and its first answer takes
// longer than building the whole window: the window starts the read of its credentials first and builds its
// widgets meanwhile.
//
// Everything else goes to the wrapped store as it comes; a write or a removal first waits for the read that is
// still out, so that operations reach the store in the order they were asked for.

#include <future>
#include <optional>

#include <QString>

#include "platform/credential_store.h"

namespace corvane {

class PrefetchedCredentialStore final : public CredentialStore {
public:
    // `store` must be safe to use from another thread and must outlive this object.
    PrefetchedCredentialStore(CredentialStore& store, const QString& name);
    // Waits for a read still out (bounded by the wrapped store's own time-out).
    ~PrefetchedCredentialStore() override;

    PrefetchedCredentialStore(const PrefetchedCredentialStore&) = delete;
    PrefetchedCredentialStore& operator=(const PrefetchedCredentialStore&) = delete;

    // The first read of the prefetched name gives what that read found, or throws what it threw.
    std::optional<QString> read(const QString& name) override;
    void write(const QString& name, const QString& secret) override;
    void remove(const QString& name) override;

private:
    // Waits for the read still out and drops its outcome.
    void settle() noexcept;

    CredentialStore& _store;
    QString _name;
    std::future<std::optional<QString>> _pending;
};

} // namespace corvane
