#pragma once
// The API credentials of the preferences in the credential store: one entry holding the three strings.
//
// The adapter remembers what it last read or wrote, so that a save (one per slider step) reaches the store only
// when the credentials changed.  It never writes before a read has succeeded (the record it could not read may be
// the trader's), and it does not try again values whose write just failed: no save waits on a store that fails.
// Values the trader enters in the settings dialog are written at the next save whatever came before.

#include <optional>

#include <QString>

#include "core/api_config.h"
#include "platform/credential_store.h"

namespace corvane {

class StoredCredentials {
public:
    // The store entry: a JSON object with "api_key", "secret_key" and "passphrase".
    static QString entry_name() { return QStringLiteral("user_prefs/api"); }

    explicit StoredCredentials(CredentialStore& store);

    // The stored record, or nothing when none is stored.  Throws CredentialStoreError, or std::runtime_error for
    // an entry that is not such a record (its content is never quoted).
    std::optional<ApiCredentials> load_credentials();
    // Stores the record as one entry when the rules above ask for it.  Throws CredentialStoreError.
    void save_credentials(const ApiCredentials& credentials);

    // The trader entered these values: the next save writes them.
    void note_entered();
    // Whether the store is known to hold exactly these credentials (read or written during this run).
    bool holds(const ApiCredentials& credentials) const;

private:
    CredentialStore& _store;
    bool _known = false; // a read or write succeeded, so _stored is what the store holds
    std::optional<ApiCredentials> _stored; // nothing: no record
    std::optional<ApiCredentials> _failed_write;
    bool _entered = false;
};

} // namespace corvane
