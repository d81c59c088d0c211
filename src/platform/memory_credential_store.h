#pragma once
// A credential store held in memory: for tests, and able to be told to fail like a real store does.

#include "platform/credential_store.h"

#include <QMap>

#include <mutex>

namespace corvane {

class MemoryCredentialStore final : public CredentialStore {
public:
    using Kind = CredentialStoreError::Kind;

    std::optional<QString> read(const QString& name) override;
    void write(const QString& name, const QString& secret) override;
    void remove(const QString& name) override;

    // Every operation throws this kind of error until fail_with(std::nullopt).
    void fail_with(std::optional<Kind> kind);
    // Lets writes_before more writes succeed, fails the next one with this kind, then works again:
    // a store that breaks in the middle of a batch.
    void fail_one_write(int writes_before, Kind kind);

    // The whole content, for tests that check what was stored.
    QMap<QString, QString> entries() const;

private:
    mutable std::mutex _mutex;
    QMap<QString, QString> _entries;
    std::optional<Kind> _failure;
    int _writes_before_failure = -1; // -1: no single write is set to fail
    Kind _write_failure = Kind::Failed;
};

} // namespace corvane
