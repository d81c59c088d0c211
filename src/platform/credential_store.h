#pragma once
// A small store of secrets by name: the API credentials never stand in a settings file in clear text.
//
// Every operation is bounded by the store's time-out and either succeeds or throws CredentialStoreError, so a
// caller can tell "no such entry" (read gives nothing) from a store that failed, refused or did not answer.

#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane {

class CredentialStoreError : public std::runtime_error {
public:
    enum class Kind {
        Timeout, // the store did not answer within its time-out
        Unavailable, // no store on this desktop (no Secret Service, no backend)
        AccessDenied, // the store or the user refused access
        Failed, // anything else the store reported
    };

    CredentialStoreError(Kind kind, const std::string& what)
        : std::runtime_error(what)
        , _kind(kind)
    {
    }

    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret stored under name, or nothing when there is no such entry.
    virtual std::optional<QString> read(const QString& name) = 0;
    // Creates the entry or replaces its secret.
    virtual void write(const QString& name, const QString& secret) = 0;
    // Removes the entry; removing an entry that does not exist is no error.
    virtual void remove(const QString& name) = 0;
};

// The store of the running program: the desktop's protected credential store (Secret Service, Windows
// Credential Manager).  Created on first use, lives as long as the process.
CredentialStore& default_credential_store();

} // namespace corvane
