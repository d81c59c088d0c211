#pragma once
// A credential store in memory that counts its reads and writes and can be told to fail either kind alone:
// for tests of what reaches the store and when.

#include "platform/memory_credential_store.h"

namespace corvane::test {

class CountingCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& name) override
    {
        ++reads;
        if (fail_reads)
            throw CredentialStoreError(CredentialStoreError::Kind::Unavailable, "credential store unavailable");
        return inner.read(name);
    }
    void write(const QString& name, const QString& secret) override
    {
        ++writes;
        if (fail_writes)
            throw CredentialStoreError(CredentialStoreError::Kind::Timeout, "credential store did not answer");
        inner.write(name, secret);
    }
    void remove(const QString& name) override { inner.remove(name); }

    MemoryCredentialStore inner;
    int reads = 0;
    int writes = 0;
    bool fail_reads = false;
    bool fail_writes = false;
};

} // namespace corvane::test
